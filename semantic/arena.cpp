#include "semantic/arena.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace pelidorn::semantic {

namespace {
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
    // Takes back the blocks of one arena, under one lock; those beyond the pool's size go
    // back to the heap.
    void give(char *const *blocks, std::size_t count) {
        std::size_t kept = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (kept < count && count_ < kPooledBlocks)
                blocks_[count_++] = blocks[kept++];
        }
        for (; kept < count; ++kept)
            ::operator delete(blocks[kept]);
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

ParseArena::~ParseArena() {
    for (char *block : ownBlocks_)
        ::operator delete(block);
    blockPool().give(blocks_.data(), blocks_.size());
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

ParseArenaScope::ParseArenaScope() : arena_(new ParseArena), previous_(ParseArena::installed) {
    // Enough for the blocks of a large file, so that the list does not grow block by block.
    arena_->blocks_.reserve(32);
    ParseArena::installed = arena_;
}

ParseArenaScope::~ParseArenaScope() {
    ParseArena::installed = previous_;
    // The credit goes back and the objects' references come in: what is left counts the
    // objects still alive, and none alive frees the arena here.
    arena_->drop(ParseArena::kScopeCredit - arena_->objects_);
}

} // namespace pelidorn::semantic
