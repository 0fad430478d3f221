#pragma once
// The memory of one parse. A parse makes thousands of small records and tree nodes that live
// and die together; taking them from a few large blocks instead of one heap allocation each
// makes both the parse and the release of its tree cheaper.
//
// A parse entry installs an arena for its thread (ParseArenaScope); while it is installed,
// makeShared takes the memory of the shared object (with its reference count) from it, and
// elsewhere it is std::make_shared. Each object holds a reference on its arena, so the arena
// lives until the last object made in it is gone, wherever that happens: a tree may outlive
// the parse, be handed to another thread, and be kept in parts.

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace pelidorn::semantic {

class ParseArena {
public:
    ParseArena(const ParseArena &) = delete;
    ParseArena &operator=(const ParseArena &) = delete;

    // The arena installed on this thread, or null.
    static ParseArena *current();

    // Memory for one object; only the thread that installed the arena allocates from it.
    void *allocate(std::size_t size, std::size_t align);
    void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Frees the arena with its last reference (from any thread).
    void release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    static constexpr std::size_t kBlockSize = 64 * 1024;

private:
    friend class ParseArenaScope;
    ParseArena() = default;
    ~ParseArena();

    std::atomic<long> refs_{1};
    std::vector<char *> blocks_;    // of kBlockSize
    std::vector<char *> ownBlocks_; // of one large object each
    char *next_ = nullptr;
    char *end_ = nullptr;
};

// Installs a fresh arena on this thread for its lifetime (the one before it comes back after).
class ParseArenaScope {
public:
    ParseArenaScope();
    ~ParseArenaScope();
    ParseArenaScope(const ParseArenaScope &) = delete;
    ParseArenaScope &operator=(const ParseArenaScope &) = delete;

private:
    ParseArena *arena_;
    ParseArena *previous_;
};

// The allocator of the shared objects made in an arena: each allocation holds a reference on
// the arena; giving the memory back drops it (the memory itself goes with the arena).
template <class T> class ArenaAllocator {
public:
    using value_type = T;
    explicit ArenaAllocator(ParseArena *arena) : arena_(arena) {}
    template <class U> ArenaAllocator(const ArenaAllocator<U> &other) : arena_(other.arena()) {} // NOLINT
    T *allocate(std::size_t n) {
        void *p = arena_->allocate(n * sizeof(T), alignof(T));
        arena_->retain();
        return static_cast<T *>(p);
    }
    void deallocate(T *, std::size_t) { arena_->release(); }
    ParseArena *arena() const { return arena_; }
    template <class U> bool operator==(const ArenaAllocator<U> &other) const { return arena_ == other.arena(); }
    template <class U> bool operator!=(const ArenaAllocator<U> &other) const { return arena_ != other.arena(); }

private:
    ParseArena *arena_;
};

// std::make_shared, from this thread's arena when one is installed.
template <class T, class... A> std::shared_ptr<T> makeShared(A &&...args) {
    if (ParseArena *arena = ParseArena::current())
        return std::allocate_shared<T>(ArenaAllocator<char>(arena), std::forward<A>(args)...);
    return std::make_shared<T>(std::forward<A>(args)...);
}

} // namespace pelidorn::semantic
