#pragma once
// Writers that turn the rows of a finished comparison into text: a unified diff (printed by the
// command line, or returned as the text of a patch export) and a self-contained HTML page showing
// both sides next to each other. They print the rows as they come and never compare anything.

#include "engine/diff_types.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelidorn {

// A run of changed rows: start = first changed row, end = index after the last changed row.
struct HunkRange {
    int start = 0;
    int end = 0;
    bool operator==(const HunkRange &) const = default;
};

// Runs of rows whose status is not same (moved rows count as changed); runs never touch.
QList<HunkRange> groupHunks(const DiffRows &rows);

// Receives the unified diff one line at a time, each line with its "\n".
using UnifiedDiffSink = std::function<void(const QString &line)>;

// The line of each file that ends the file without a line break (0: none), so that the unified
// diff can mark it with "\ No newline at end of file" as patch expects.
struct LinesWithoutBreak {
    int left = 0;
    int right = 0;
};

// "--- left", "+++ right", then hunks with 3 rows of context; paths are printed as given.
void writeUnifiedDiff(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                      const UnifiedDiffSink &sink, LinesWithoutBreak withoutBreak = {});
// The same, written to a device as UTF-8 (the command line's standard output).
void writeUnifiedDiff(const DiffRows &rows, const QString &leftPath, const QString &rightPath, QIODevice &out);
// The same unified diff as one text, for the patch export.
QString writeUnifiedPatch(const DiffRows &rows, const QString &leftPath, const QString &rightPath);

// Replaces &, <, > and " (apostrophes stay).
QString escapeHtml(const QString &text);

// The HTML page; the footer carries the given local time as yyyy-MM-dd HH:mm.
QString writeHtmlReport(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                        const QDateTime &generatedAt = QDateTime::currentDateTime());

} // namespace pelidorn
