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
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace pelidorn {

enum class JobEnd { done, cancelled, failed };

template <typename T> struct JobOutcome {
    JobEnd end = JobEnd::done;
    std::optional<T> value; // set when done
    QString error;          // the failure's text when failed

    bool done() const { return end == JobEnd::done; }
    bool cancelled() const { return end == JobEnd::cancelled; }

    // The value of a job whose failure has a documented fallback answer: a failed job (logged
    // already) gives the fallback; a cancellation passes on to the enclosing job.
    T valueOr(T fallback) && {
        if (cancelled())
            throw JobCancelled();
        return value ? std::move(*value) : std::move(fallback);
    }
    // The value of a job whose caller reports failures itself: a failure is thrown again with its
    // text, a cancellation passes on.
    T take() && {
        if (cancelled())
            throw JobCancelled();
        if (!value)
            throw std::runtime_error(error.toStdString());
        return std::move(*value);
    }
};

// Runs the body on this thread with the token current. Inside another job, pass that job's token
// (currentJobToken) so that its cancellation reaches the body.
// The value type is the body's unless given.
template <typename T = void, typename Body,
          typename R = std::conditional_t<std::is_void_v<T>, std::decay_t<std::invoke_result_t<Body &>>, T>>
JobOutcome<R> runJob(const QString &job, const JobCancelToken &token, Body &&body) {
    JobOutcome<R> outcome;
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

// The token current on this thread, or a fresh one that nobody cancels.
inline JobCancelToken currentJobToken() {
    const JobCancelToken *current = currentJobCancelToken();
    return current ? *current : JobCancelToken();
}

// Runs part of the current job on a pool worker, with the job's token current there: the future
// answers false when the part ended cancelled (the job notices it on its own thread), true when it
// ran to its end. The part may read the caller's state, so the caller waits for it before leaving.
template <typename Part> QFuture<bool> runPartOnWorker(Part part) {
    return QtConcurrent::run([token = currentJobToken(), part = std::move(part)]() mutable {
        const CancellationScope scope(token);
        try {
            part();
            return true;
        } catch (const JobCancelled &) {
            return false;
        }
    });
}

// A token that is cancelled when the owner is destroyed: the jobs of a closed page stop.
inline JobCancelToken cancelledWithOwner(QObject *owner) {
    JobCancelToken token;
    QObject::connect(owner, &QObject::destroyed, [token] { token.cancel(); });
    return token;
}

// Calls then(future) on the owner's thread once the future has finished, for callers that need
// the future itself (a cancelled or result-less future). The watcher is a child of the owner:
// when the owner goes first, the answer is dropped with it.
template <typename T, typename Then> void whenFinished(QObject *owner, const QFuture<T> &future, Then then) {
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, then = std::move(then)]() mutable {
        watcher->deleteLater();
        then(watcher->future());
    });
    watcher->setFuture(future);
}

// Calls then(result) on the owner's thread once the future has finished.
template <typename T, typename Then> void whenJobFinished(QObject *owner, QFuture<T> future, Then then) {
    whenFinished(owner, future, [then = std::move(then)](const QFuture<T> &done) mutable { then(done.result()); });
}

} // namespace pelidorn
