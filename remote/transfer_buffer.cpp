#include "remote/transfer_buffer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace pelidorn {

namespace {
// Below this the faults do not matter and a huge page would mostly sit empty.
constexpr qint64 kHugePageWorthwhile = 4 * 1024 * 1024;
} // namespace

void reserveTransferBuffer(QByteArray &buffer, qint64 bytes) {
    bytes = std::clamp<qint64>(bytes, 0, std::numeric_limits<int>::max() - 64);
    if (bytes <= buffer.capacity())
        return;
    buffer.reserve(int(bytes));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (buffer.capacity() >= kHugePageWorthwhile) {
        // Only the whole pages inside the buffer; a refusal (huge pages off) changes nothing.
        constexpr std::uintptr_t page = 4096;
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
        const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
        const std::uintptr_t last = (begin + std::uintptr_t(buffer.capacity())) & ~(page - 1);
        if (last > first)
            ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

void growTransferBuffer(QByteArray &buffer, qint64 more, qint64 limit) {
    const qint64 needed = qint64(buffer.size()) + more;
    if (needed <= buffer.capacity())
        return;
    const qint64 doubled = std::max<qint64>(qint64(buffer.capacity()) * 2, 64 * 1024);
    reserveTransferBuffer(buffer, std::max(needed, std::min(doubled, limit)));
}

} // namespace pelidorn
