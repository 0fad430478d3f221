#pragma once
// Writers that turn the rows of a finished comparison into text: a unified diff (printed by the
// command line, or returned as the text of a patch export) and a self-contained HTML page showing
// both sides next to each other. They print the rows as they come and never compare anything.

#include "engine/diff_types.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>

#include <QByteArray>

#include <functional>
#include <vector>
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

// One file's bytes cut as `patch` reads them: into pieces that each end after a line feed byte
// (the last may end without one), grouped by the decoded lines they belong to. A decoded line
// owns the pieces whose last byte lies in its bytes, so a UTF-16 file, whose line feed is two
// bytes, and a file with a byte order mark are still cut where patch cuts them.
class PatchLines {
public:
    PatchLines() = default;
    // lineStarts as lineByteStarts gives them for the same bytes.
    PatchLines(QByteArray bytes, std::vector<qsizetype> lineStarts);

    // The bytes of the pieces of decoded line `line` (0-based), one after the other.
    const char *lineData(int line) const;
    qsizetype lineSize(int line) const;
    int firstPiece(int line) const;
    int pieceCount(int line) const { return firstPiece(line + 1) - firstPiece(line); }
    // Whether two lines are the same bytes, pieces and all.
    bool sameBytes(int line, const PatchLines &other, int otherLine) const;
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_lineStarts;
    std::vector<qsizetype> m_pieceEnds;
    bool m_piecePerLine = false; // line i is piece i (pieces end where the next lines start)
};

// The unified diff with every line written as the bytes of its own file (context lines as the
// left file's), and hunk numbers counted in patch's lines, so that `patch` rebuilds the right
// file exactly whatever its encoding, byte order mark and line breaks. Rows carry the files'
// 1-based decoded line numbers. A piece without a final line feed is followed by
// "\ No newline at end of file".
void writeUnifiedDiffBytes(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                           const PatchLines &left, const PatchLines &right,
                           const std::function<void(const QByteArray &)> &sink);

// Replaces &, <, > and " (apostrophes stay).
QString escapeHtml(const QString &text);

// The HTML page; the footer carries the given local time as yyyy-MM-dd HH:mm.
QString writeHtmlReport(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                        const QDateTime &generatedAt = QDateTime::currentDateTime());

} // namespace pelidorn
