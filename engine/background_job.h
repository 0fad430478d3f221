#pragma once
// The one boundary of a background job and the one way to take its answer back to the thread
// that asked. A job runs with its cancel token current (engine/cancel_token.h); it ends done with
// its value, cancelled, or failed with the text of the exception that ended it (logged here).
// Failures that input can cause are typed exceptions (or values) further in; programming errors
// are asserts and are not caught here.

#include "engine/cancel_token.h"
#include "engine/logging.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <utility>

namespace pelidorn {

enum class JobEnd { done, cancelled, failed };

template <typename T> struct JobOutcome {
    JobEnd end = JobEnd::done;
    std::optional<T> value; // set when done
    QString error;          // the failure's text when failed

    bool done() const { return end == JobEnd::done; }
    bool cancelled() const { return end == JobEnd::cancelled; }
};

// Runs the body on this thread with the token current.
template <typename T, typename Body> JobOutcome<T> runJob(const QString &job, const JobCancelToken &token, Body &&body) {
    JobOutcome<T> outcome;
    const CancellationScope scope(token);
    try {
        if (token.isCancelled())
            throw JobCancelled();
        outcome.value = std::forward<Body>(body)();
    } catch (const JobCancelled &) {
        outcome.end = JobEnd::cancelled;
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("Background job failed: ") + job, QString::fromUtf8(e.what()));
        outcome.end = JobEnd::failed;
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}

// Runs the body in a short-lived background worker (the body gets copies, never references to
// the caller's state).
template <typename T, typename Body>
QFuture<JobOutcome<T>> startJob(const QString &job, const JobCancelToken &token, Body body) {
    return QtConcurrent::run([job, token, body = std::move(body)]() mutable { return runJob<T>(job, token, body); });
}

// A job whose failure has a documented fallback answer: the failure is logged and the fallback
// given. A cancellation passes on to the enclosing job.
template <typename T, typename Body> T runJobWithFallback(const QString &job, Body &&body, T fallback) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("Background job failed: ") + job, QString::fromUtf8(e.what()));
        return fallback;
    }
}

// A token that is cancelled when the owner is destroyed: the jobs of a closed page stop.
inline JobCancelToken cancelledWithOwner(QObject *owner) {
    JobCancelToken token;
    QObject::connect(owner, &QObject::destroyed, [token] { token.cancel(); });
    return token;
}

// Calls then(result) on the owner's thread once the future has finished. The watcher is a child
// of the owner: when the owner goes first, the answer is dropped with it.
template <typename T, typename Then> void whenJobFinished(QObject *owner, QFuture<T> future, Then then) {
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, then = std::move(then)]() mutable {
        watcher->deleteLater();
        then(watcher->result());
    });
    watcher->setFuture(future);
}

} // namespace pelidorn
