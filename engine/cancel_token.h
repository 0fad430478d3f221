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
    JobCancelToken() : m_state(std::make_shared<State>()) {}
    // Copies share one state: the owner keeps one copy, the job gets another.
    void cancel() const { m_state->cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_state->cancelled.load(std::memory_order_relaxed); }

    // How many times the jobs under this token looked whether it was cancelled (pollCancellation).
    long long polls() const { return m_state->polls.load(std::memory_order_relaxed); }
    // Cancels the token at the job's n-th look (n >= 1), from inside the job: a test ends a job
    // at any chosen moment of its run, the last one included, without racing its threads.
    void cancelAtPoll(long long n) const { m_state->cancelAt.store(n, std::memory_order_relaxed); }

private:
    friend void pollCancellation();
    struct State {
        std::atomic_bool cancelled{false};
        std::atomic<long long> polls{0};
        std::atomic<long long> cancelAt{0}; // 0: never
    };
    std::shared_ptr<State> m_state;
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
