#pragma once
// The one boundary of a background job: a failure inside the job is logged with its text and
// the job answers with its documented fallback, so that it never ends the program through the
// event loop that receives the answer. Failures that input can cause are typed exceptions (or
// values) further in; programming errors are asserts and are not caught here.

#include "engine/logging.h"

#include <QString>

#include <exception>
#include <utility>

namespace pelidorn {

template <typename T, typename Body>
T runJobWithFallback(const QString &job, Body &&body, T fallback) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("Background job failed: ") + job, QString::fromUtf8(e.what()));
        return fallback;
    }
}

} // namespace pelidorn
