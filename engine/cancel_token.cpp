#include "engine/cancel_token.h"

namespace pelidorn {

namespace {
thread_local const JobCancelToken *t_current = nullptr;
} // namespace

CancellationScope::CancellationScope(const JobCancelToken &token) : m_previous(t_current) { t_current = &token; }

CancellationScope::~CancellationScope() { t_current = m_previous; }

const JobCancelToken *currentJobCancelToken() { return t_current; }

bool cancellationRequested() { return t_current && t_current->isCancelled(); }

void pollCancellation() {
    if (cancellationRequested())
        throw JobCancelled();
}

} // namespace pelidorn
