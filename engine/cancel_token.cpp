/*
 * Keeps one current token pointer per thread, which scopes set and restore and the polls read.
 */
#include "engine/cancel_token.h"

namespace pelidorn {

namespace {
thread_local const JobCancelToken *t_current = nullptr;
} // namespace

// Only the address is kept, so the token must outlive the scope.
CancellationScope::CancellationScope(const JobCancelToken &token) : m_previous(t_current) { t_current = &token; }

CancellationScope::~CancellationScope() { t_current = m_previous; }

const JobCancelToken *currentJobCancelToken() { return t_current; }

bool cancellationRequested() { return t_current && t_current->isCancelled(); }

void pollCancellation() {
    if (!t_current)
        return;
    JobCancelToken::State &state = *t_current->m_state;
    // fetch_add returns the count before this look, hence the + 1: with cancelAt 3, the third look
    // cancels and throws.
    const long long n = state.polls.fetch_add(1, std::memory_order_relaxed) + 1;
    const long long at = state.cancelAt.load(std::memory_order_relaxed);
    if (at > 0 && n >= at)
        t_current->cancel();
    if (t_current->isCancelled())
        throw JobCancelled();
}

} // namespace pelidorn
