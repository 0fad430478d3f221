#pragma once
// The question every "an edit must show" test asks of a pair of sources.

#include "engine/diff_types.h"
#include "semantic/matcher.h"

#include <QStringList>

namespace pelidorn::semantic::testing {

// True when the semantic diff gives rows and every row is unchanged. No rows means the line diff
// runs, which shows any edit.
inline bool comparesAsIdentical(const QString &language, const QString &left, const QString &right) {
    DiffOptions options;
    options.language = language;
    const auto rows = pelidorn::semantic::trySemanticDiff(left.split(QLatin1Char('\n')), right.split(QLatin1Char('\n')), language, options);
    if (!rows)
        return false;
    for (const DiffLine &row : *rows)
        if (row.status != DiffStatus::same)
            return false;
    return true;
}

} // namespace pelidorn::semantic::testing
