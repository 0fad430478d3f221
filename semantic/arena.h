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
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelidorn::semantic {

class ParseArena {
public:
    ParseArena(const ParseArena &) = delete;
    ParseArena &operator=(const ParseArena &) = delete;

    // The arena installed on this thread, or null.
    static ParseArena *current() { return installed; }

    // Memory for one object, which holds a reference on the arena until it gives the memory
    // back with release(); only the thread that installed the arena allocates from it.
    void *allocate(std::size_t size, std::size_t align) {
        ++objects_;
        // The usual case, inline: the object fits in the current block.
        const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(next_) + align - 1) & ~(std::uintptr_t(align) - 1);
        if (next_ && at + size <= reinterpret_cast<std::uintptr_t>(end_)) {
            next_ = reinterpret_cast<char *>(at + size);
            return reinterpret_cast<void *>(at);
        }
        return allocateMemory(size, align);
    }
    // Memory for a part of an object made in this arena, which lives exactly as long as that
    // object: it takes no reference of its own (the object's keeps the arena).
    void *allocateHeld(std::size_t size, std::size_t align) {
        const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(next_) + align - 1) & ~(std::uintptr_t(align) - 1);
        if (next_ && at + size <= reinterpret_cast<std::uintptr_t>(end_)) {
            next_ = reinterpret_cast<char *>(at + size);
            return reinterpret_cast<void *>(at);
        }
        return allocateMemory(size, align);
    }
    // Drops one reference (from any thread); the last one frees the arena.
    void release() { drop(1); }

    static constexpr std::size_t kBlockSize = 64 * 1024;

private:
    friend class ParseArenaScope;
    ParseArena() = default;
    ~ParseArena();

    void *allocateMemory(std::size_t size, std::size_t align);
    void drop(long long count) {
        if (refs_.fetch_sub(count, std::memory_order_acq_rel) == count)
            delete this;
    }

    // While its scope is installed, the arena's count starts from a credit larger than any
    // number of objects, so that objects released during the parse never bring it to zero; the
    // references its objects took are added up when the scope ends (one atomic step instead of
    // one per object), and the credit is given back.
    static constexpr long long kScopeCredit = 1LL << 50;
    // Read inline: every record and node made asks for it.
    static inline thread_local ParseArena *installed = nullptr;
    std::atomic<long long> refs_{kScopeCredit};
    long long objects_ = 0; // made so far: only the installing thread counts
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
        return static_cast<T *>(arena_->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T *, std::size_t) { arena_->release(); }
    ParseArena *arena() const { return arena_; }
    template <class U> bool operator==(const ArenaAllocator<U> &other) const { return arena_ == other.arena(); }
    template <class U> bool operator!=(const ArenaAllocator<U> &other) const { return arena_ != other.arena(); }

private:
    ParseArena *arena_;
};

// The allocator of the lists inside records (a block's statements, a class's members): a list
// made while an arena is installed takes its memory from that arena, each allocation holding a
// reference on it (so a list lives as long as whatever holds it, like the records), and a list
// made elsewhere takes it from the heap. The records are immutable once their parse is over,
// so a list made in an arena grows only on the thread that installed the arena while it is
// installed. A copy takes the allocator of where it is made.
template <class T> class ListAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    ListAllocator() noexcept : arena_(ParseArena::current()) {}
    explicit ListAllocator(ParseArena *arena) noexcept : arena_(arena) {}
    template <class U> ListAllocator(const ListAllocator<U> &other) noexcept : arena_(other.arena()) {} // NOLINT

    T *allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        if (arena_)
            return static_cast<T *>(arena_->allocate(n * sizeof(T), alignof(T)));
        return static_cast<T *>(::operator new(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t) noexcept {
        if (arena_)
            arena_->release();
        else
            ::operator delete(p);
    }
    ListAllocator select_on_container_copy_construction() const { return ListAllocator(); }

    ParseArena *arena() const { return arena_; }
    template <class U> bool operator==(const ListAllocator<U> &other) const { return arena_ == other.arena(); }
    template <class U> bool operator!=(const ListAllocator<U> &other) const { return arena_ != other.arena(); }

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
