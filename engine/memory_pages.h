#pragma once
// Large buffers that are about to be written whole: their pages made present in one request
// instead of one page fault per page as they are first written. On a virtual machine a page
// fault is costly (tens of microseconds), and a large file's bytes, decoded lines and merged
// rows touch thousands of fresh pages.

#include "engine/cancel_token.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pelidorn {

// Asks the system to make the whole pages inside [begin, begin + bytes) present and writable
// (and, for a large buffer, to back them with huge pages). Only a hint: a system without it
// faults the pages in as before. Below a megabyte nothing is done. Polls the job's cancel token
// (engine/cancel_token.h) between slices of a few megabytes.
void populatePages(void *begin, size_t bytes);

// Makes `v` hold `count` zeros, a few megabytes at a time with a look at a cancelled job in
// between: the first write to tens of megabytes of fresh pages takes long on a virtual machine,
// too long to hold a closed page's core without a look.
template <typename T> void assignZeroed(std::vector<T> &v, size_t count) {
    constexpr size_t kSlice = (size_t(4) << 20) / sizeof(T);
    v.clear();
    v.reserve(count);
    while (v.size() < count) {
        pollCancellation();
        v.insert(v.end(), std::min(kSlice, count - v.size()), T{});
    }
}

} // namespace pelidorn
