/*
 * Supplies the system time and makes increasing numeric ids from it, with next and reserve sharing
 * the last id under one mutex.
 */
#include "engine/clock.h"

#include <algorithm>
#include <chrono>

namespace pelidorn {

namespace {
class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 nowMicros() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};
} // namespace

const Clock &systemClock() {
    static const SystemClock clock;
    return clock;
}

QString IdSource::next() {
    const qint64 now = m_clock->nowMicros();
    QMutexLocker lock(&m_mutex);
    // With m_last at 1000, a clock at 990 gives 1001 and a clock at 1005 gives 1005.
    m_last = std::max(now, m_last + 1);
    return QString::number(m_last);
}

void IdSource::reserve(const QString &id) {
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (!ok)
        return;
    QMutexLocker lock(&m_mutex);
    // Only ever raises m_last, so reserving an older id changes nothing.
    m_last = std::max(m_last, value);
}

IdSource &appIdSource() {
    static IdSource source;
    return source;
}

} // namespace pelidorn
