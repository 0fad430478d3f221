#include "semantic/background.h"

#include "semantic/front_end.h"
#include "semantic/matcher.h"

#include <QFutureInterface>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcSemanticJob, "pelidorn.semantic.job")

namespace pelidorn::semantic {

// The boundary of the background job: a failure that input causes was logged and turned into
// null by the parse entry already; anything else is logged here as the fault it is, and the
// line diff runs.
std::optional<DiffRows> semanticDiffJobMain(const SemanticDiffJob &job) {
    try {
        return semanticDiffOfSides(job.leftLines, job.rightLines, job.leftLanguage, job.rightLanguage, job.options);
    } catch (const std::exception &fault) {
        qCCritical(lcSemanticJob, "semantic comparison failed, line comparison instead: %s", fault.what());
        return std::nullopt;
    }
}

namespace {
QFuture<std::optional<DiffRows>> readyNone() {
    QFutureInterface<std::optional<DiffRows>> fi;
    fi.reportStarted();
    fi.reportResult(std::optional<DiffRows>());
    fi.reportFinished();
    return fi.future();
}
} // namespace

QFuture<std::optional<DiffRows>> runSemanticDiffInBackground(const QStringList &leftLines,
                                                             const QStringList &rightLines,
                                                             const std::optional<QString> &language,
                                                             const DiffOptions &options) {
    if (!isSemanticLanguage(language))
        return readyNone();
    SemanticDiffJob job{leftLines, rightLines, *language,
                        isSemanticLanguage(options.secondLanguage) ? *options.secondLanguage : *language, options};
    return QtConcurrent::run([job]() { return semanticDiffJobMain(job); });
}

} // namespace pelidorn::semantic
