#include "engine/write_guard.h"

namespace pelidorn {

std::atomic<int> WriteGuard::s_counter{0};

void WriteGuard::enter() {
    int expected = 0;
    // compare-and-swap so that two flows started at once cannot both pass the check
    if (!s_counter.compare_exchange_strong(expected, 1))
        throw StateError(QStringLiteral("WriteGuard.run is not reentrant. A save flow is already in progress."));
}

void assertInsideWriteGuard(const QString &path) {
    if (WriteGuard::isActive())
        return;
    throw StateError(QStringLiteral("User-file write to \"") + path +
                     QStringLiteral("\" attempted outside WriteGuard.run(). All writes to user files must go "
                                    "through an explicit save flow."));
}

} // namespace pelidorn
