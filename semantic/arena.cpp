#include "semantic/arena.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace pelidorn::semantic {

namespace {
thread_local ParseArena *currentArena = nullptr;

// Blocks of finished parses, kept for the next ones. Handing a block of this size back to the
// heap makes the allocator sort all its small free chunks in one pass (and taking one makes
// it do the same), several times per parse; reused blocks spare that, and the next parse's
// small allocations keep their quick path. At most kPooledBlocks are kept (4 MiB).
class BlockPool {
public:
    char *take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_ > 0)
                return blocks_[--count_];
        }
        return static_cast<char *>(::operator new(ParseArena::kBlockSize));
    }
    void give(char *block) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_ < kPooledBlocks) {
                blocks_[count_++] = block;
                return;
            }
        }
        ::operator delete(block);
    }

private:
    static constexpr int kPooledBlocks = 64;
    std::mutex mutex_;
    char *blocks_[kPooledBlocks] = {};
    int count_ = 0;
};

BlockPool &blockPool() {
    // Never destroyed: arenas may be released by threads that outlive static destruction.
    static BlockPool *pool = new BlockPool;
    return *pool;
}

} // namespace

ParseArena *ParseArena::current() { return currentArena; }

ParseArena::~ParseArena() {
    for (char *block : ownBlocks_)
        ::operator delete(block);
    for (char *block : blocks_)
        blockPool().give(block);
}

void *ParseArena::allocateMemory(std::size_t size, std::size_t align) {
    auto aligned = [&](char *p) {
        return reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(p) + align - 1) & ~(std::uintptr_t(align) - 1));
    };
    char *p = next_ ? aligned(next_) : nullptr;
    if (!p || p + size > end_) {
        // A large object gets a block of its own; the current block stays open for small ones.
        if (size + align > kBlockSize / 4) {
            char *own = static_cast<char *>(::operator new(size + align));
            ownBlocks_.push_back(own);
            return aligned(own);
        }
        char *block = blockPool().take();
        blocks_.push_back(block);
        next_ = block;
        end_ = block + kBlockSize;
        p = aligned(next_);
    }
    next_ = p + size;
    return p;
}

ParseArenaScope::ParseArenaScope() : arena_(new ParseArena), previous_(currentArena) { currentArena = arena_; }

ParseArenaScope::~ParseArenaScope() {
    currentArena = previous_;
    // The credit goes back and the objects' references come in: what is left counts the
    // objects still alive, and none alive frees the arena here.
    arena_->drop(ParseArena::kScopeCredit - arena_->objects_);
}

} // namespace pelidorn::semantic
