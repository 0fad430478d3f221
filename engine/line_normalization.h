#pragma once
// The text a line is compared by. The line diff and the moved-block search both compare lines by
// it, so it sits below both.

#include "engine/diff_types.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace pelidorn {

// The text a line is compared by: ignore patterns, line endings, whitespace and case applied.
QString normalizeLine(const QString &line, const DiffOptions &options);

// normalizeLine for many lines under the same options, with the ignore patterns compiled once.
class DiffLineNormalizer {
public:
    explicit DiffLineNormalizer(const DiffOptions &options);
    QString operator()(const QString &line) const;

private:
    DiffOptions m_options;
    QList<QRegularExpression> m_patterns;
};

// U+0000 "__IGNORED__" U+0000: every line matched by an ignore pattern normalises to it.
QString ignoredLineMarker();

// One expression per non-blank line of the text; invalid ones are logged and skipped.
QList<QRegularExpression> compileIgnorePatterns(const QString &patternText);

} // namespace pelidorn
