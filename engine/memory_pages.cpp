#include "engine/memory_pages.h"

#include "engine/cancel_token.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace pelidorn {

namespace {
constexpr size_t kPopulatedBytes = size_t(1) << 20;
constexpr size_t kHugePageBytes = size_t(8) << 20;
// Pages are asked for this many bytes at a time, with a look at a cancelled job in between: on
// memory the system must first compact into huge pages, one request for a 200 MB buffer can take
// seconds, and a closed page's job would hold its core for all of them.
constexpr size_t kPopulatedSlice = size_t(4) << 20;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14
#endif
} // namespace

void populatePages(void *begin, size_t bytes) {
    if (begin == nullptr || bytes < kPopulatedBytes)
        return;
    static const uintptr_t pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Only the pages that lie wholly inside the buffer: a page it shares with other memory is
    // left as it is.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(pageSize - 1);
    if (to <= from)
        return;
    void *const start = reinterpret_cast<void *>(from);
    if (to - from >= kHugePageBytes)
        ::madvise(start, to - from, MADV_HUGEPAGE);
    for (uintptr_t at = from; at < to; at += kPopulatedSlice) {
        pollCancellation();
        ::madvise(reinterpret_cast<void *>(at), std::min<uintptr_t>(kPopulatedSlice, to - at), MADV_POPULATE_WRITE);
    }
}

} // namespace pelidorn
