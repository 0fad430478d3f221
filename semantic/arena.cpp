#include "semantic/arena.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace pelidorn::semantic {

namespace {
thread_local ParseArena *currentArena = nullptr;
} // namespace

ParseArena *ParseArena::current() { return currentArena; }

ParseArena::~ParseArena() {
    for (char *block : blocks_)
        ::operator delete(block);
}

void *ParseArena::allocate(std::size_t size, std::size_t align) {
    auto aligned = [&](char *p) {
        return reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(p) + align - 1) & ~(std::uintptr_t(align) - 1));
    };
    char *p = next_ ? aligned(next_) : nullptr;
    if (!p || p + size > end_) {
        // A large object gets a block of its own; the current block stays open for small ones.
        if (size + align > kBlockSize / 4) {
            char *own = static_cast<char *>(::operator new(size + align));
            blocks_.push_back(own);
            return aligned(own);
        }
        char *block = static_cast<char *>(::operator new(kBlockSize));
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
    arena_->release();
}

} // namespace pelidorn::semantic
