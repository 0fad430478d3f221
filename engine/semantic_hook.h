#pragma once
// The line diff hands a semantic request to the semantic diff, which lives in a higher layer.
// That layer installs its entry here at start-up (installSemanticDiff); without it, a semantic
// request gets no result and the line diff falls back to Myers.

#include "engine/diff_types.h"

#include <functional>
#include <optional>

namespace pelidorn {

// Rows for the two line lists, or none when the semantic diff cannot compare them.
using SemanticDiffFunction = std::function<std::optional<DiffRows>(
    const QStringList &left, const QStringList &right, const QString &language, const DiffOptions &options)>;

void setSemanticDiffFunction(SemanticDiffFunction fn);

// Calls the installed semantic diff; none when nothing is installed.
std::optional<DiffRows> trySemanticDiff(const QStringList &left, const QStringList &right, const QString &language,
                                        const DiffOptions &options);

} // namespace pelidorn
