#pragma once
// The time as the program reads it, behind an interface so that tests can set it, and the one
// source of ids for tabs and profiles.

#include <QDateTime>
#include <QMutex>
#include <QString>

namespace pelidorn {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local time.
    virtual QDateTime now() const = 0;
    // Microseconds since the epoch.
    virtual qint64 nowMicros() const = 0;
};

// The real clock (QDateTime and the system clock).
const Clock &systemClock();

// A clock that shows a set time until it is moved; for tests and replays.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime time) : m_time(std::move(time)) {}
    QDateTime now() const override { return m_time; }
    qint64 nowMicros() const override { return m_time.toMSecsSinceEpoch() * 1000 + m_extraMicros; }
    void set(QDateTime time) { m_time = std::move(time); m_extraMicros = 0; }
    void advanceMs(qint64 ms) { m_time = m_time.addMSecs(ms); }
    void advanceMicros(qint64 us) { m_extraMicros += us; }

private:
    QDateTime m_time;
    qint64 m_extraMicros = 0;
};

// Ids are the clock's microseconds as decimal text, moved on by one whenever the clock has not
// passed the previous id, so ids never repeat within a run even when many are made in the same
// microsecond or the clock steps back. Thread-safe.
class IdSource {
public:
    explicit IdSource(const Clock &clock = systemClock()) : m_clock(&clock) {}
    QString next();
    // Ids of another origin (a restored session) are never handed out again.
    void reserve(const QString &id);

private:
    const Clock *m_clock;
    QMutex m_mutex;
    qint64 m_last = 0;
};

// The id source of tabs and profiles.
IdSource &appIdSource();

} // namespace pelidorn
