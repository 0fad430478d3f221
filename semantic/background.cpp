#include "semantic/background.h"

#include "semantic/front_end.h"
#include "semantic/matcher.h"

#include <QFutureInterface>
#include <QtConcurrent/QtConcurrentRun>

namespace pelidorn::semantic {

std::optional<DiffRows> semanticDiffJobMain(const SemanticDiffJob &job) {
    try {
        UsirNodePtr left = parseToUsir(job.leftLanguage, job.leftLines.join(QLatin1Char('\n')));
        if (!left)
            return std::nullopt;
        UsirNodePtr right = parseToUsir(job.rightLanguage, job.rightLines.join(QLatin1Char('\n')));
        if (!right)
            return std::nullopt;
        return matchUsirTrees(job.leftLines, job.rightLines, job.leftLanguage, left, job.options, job.rightLanguage,
                              right);
    } catch (...) {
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
    try {
        return QtConcurrent::run([job]() { return semanticDiffJobMain(job); });
    } catch (...) {
        return readyNone();
    }
}

} // namespace pelidorn::semantic
