#pragma once
// Cancelling long work. Whoever starts a job keeps its JobCancelToken and cancels it when the answer
// is no longer wanted (the page closed, or a newer run took its place). The job makes the token
// current on its worker thread for as long as it runs (CancellationScope), and every long loop in
// the engine calls pollCancellation(), which ends the job with JobCancelled once the token is
// cancelled: the loops need no token in their signatures, and a job without a scope is never
// cancelled.

#include <atomic>
#include <memory>

namespace pelidorn {

class JobCancelToken {
public:
    JobCancelToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}
    // Copies share one flag: the owner keeps one copy, the job gets another.
    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

// Thrown by pollCancellation and caught by the job's boundary, which reports "cancelled". It is no
// std::exception on purpose: the handlers inside a job that turn a failure into a fallback (the
// semantic diff's, a parser's) must not turn a cancellation into one.
struct JobCancelled {};

// Makes the token the current one of this thread until the scope ends (scopes nest).
class CancellationScope {
public:
    explicit CancellationScope(const JobCancelToken &token);
    ~CancellationScope();
    CancellationScope(const CancellationScope &) = delete;
    CancellationScope &operator=(const CancellationScope &) = delete;

private:
    const JobCancelToken *m_previous;
};

// The token current on this thread, or none; a helper job started from a job passes it on.
const JobCancelToken *currentJobCancelToken();
// True when this thread's current token was cancelled.
bool cancellationRequested();
// Throws JobCancelled when this thread's current token was cancelled.
void pollCancellation();

} // namespace pelidorn
