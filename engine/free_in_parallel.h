#pragma once
// Letting go of several large values at once. A large comparison's rows and lines are millions of
// small blocks each, and freeing them takes a noticeable time: each value goes on a worker of its
// own (the first one on the calling thread), and the call returns once all of them are freed, so
// a closed page's job gives its cores back sooner than by freeing them one after another.

#include <QtConcurrent/QtConcurrentRun>

#include <QFuture>

#include <utility>
#include <vector>

namespace pelidorn {

template <typename First, typename... Rest> void freeInParallel(First first, Rest... rest) {
    std::vector<QFuture<void>> freeing;
    // Each value is moved to the heap and freed there by its worker (a copy of a value whose
    // worker had already freed its own would make the last reference this thread's).
    (freeing.push_back(QtConcurrent::run([held = new Rest(std::move(rest))] { delete held; })), ...);
    { const First gone = std::move(first); }
    for (QFuture<void> &f : freeing)
        f.waitForFinished();
}

} // namespace pelidorn
