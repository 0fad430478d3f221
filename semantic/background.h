#pragma once
// The semantic comparison of the text page, run in a short-lived background worker.

#include "engine/diff_types.h"

#include <QFuture>

namespace pelidorn::semantic {

// Everything the worker needs, copied in.
struct SemanticDiffJob {
    QStringList leftLines;
    QStringList rightLines;
    QString leftLanguage;
    QString rightLanguage;
    DiffOptions options;
};

// Parses both sides (a failed side ends with none) and matches the trees.
std::optional<DiffRows> semanticDiffJobMain(const SemanticDiffJob &job);

// None at once, without a worker, for an unsupported language; otherwise the worker's result.
// Every failure gives none; the caller then runs the histogram line diff.
QFuture<std::optional<DiffRows>> runSemanticDiffInBackground(const QStringList &leftLines,
                                                             const QStringList &rightLines,
                                                             const std::optional<QString> &language,
                                                             const DiffOptions &options);

} // namespace pelidorn::semantic
