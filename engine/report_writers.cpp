#include "engine/report_writers.h"

#include "engine/logging.h"
#include "engine/text_decoding.h"
#include "engine/write_guard.h"

#include <algorithm>
#include <cstring>

namespace pelidorn {

namespace {
constexpr int kContextRows = 3;

QString numberOrEmpty(const std::optional<int> &n) { return n ? QString::number(*n) : QString(); }

// A same row is context only when it stands for one line of each side that a patch can take
// as it is: a row of one side (a blank or comment line the semantic comparison passed over),
// and a semantic row whose two lines are written differently, are changes of the text.
bool writtenAsContext(const DiffLine &r) {
    if (r.status != DiffStatus::same)
        return false;
    if (!r.leftLine || !r.rightLine)
        return false;
    return !r.groupId || r.leftText == r.rightText;
}

} // namespace

QList<HunkRange> groupHunks(const DiffRows &rows) {
    QList<HunkRange> runs;
    const int n = rows.size();
    int i = 0;
    while (i < n) {
        if (writtenAsContext(rows[i])) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < n && !writtenAsContext(rows[i]))
            ++i;
        runs.append(HunkRange{start, i});
    }
    return runs;
}

void writeUnifiedDiff(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                      const UnifiedDiffSink &sink, LinesWithoutBreak withoutBreak) {
    const QChar nl(QLatin1Char('\n'));
    const QString noBreak = QStringLiteral("\\ No newline at end of file\n");
    auto endsLeft = [&](const DiffLine &r) { return withoutBreak.left > 0 && r.leftLine == withoutBreak.left; };
    auto endsRight = [&](const DiffLine &r) { return withoutBreak.right > 0 && r.rightLine == withoutBreak.right; };
    // A name is printed with its control characters escaped: a line break in it would forge a
    // line, an escape sequence would reach the terminal.
    sink(QStringLiteral("--- ") + escapeControlCharacters(leftPath) + nl);
    sink(QStringLiteral("+++ ") + escapeControlCharacters(rightPath) + nl);
    const QList<HunkRange> runs = groupHunks(rows);
    if (runs.isEmpty())
        return;
    const int n = rows.size();
    // Widen each run by the context rows, then merge hunks that overlap or touch; both ends are
    // inclusive from here on.
    QList<HunkRange> hunks;
    for (const HunkRange &run : runs) {
        HunkRange h{std::clamp(run.start - kContextRows, 0, n - 1), std::clamp(run.end + kContextRows - 1, 0, n - 1)};
        if (!hunks.isEmpty() && hunks.last().end + 1 >= h.start)
            hunks.last().end = std::max(hunks.last().end, h.end);
        else
            hunks.append(h);
    }
    for (const HunkRange &h : hunks) {
        int leftStart = 0, leftCount = 0, rightStart = 0, rightCount = 0;
        for (int i = h.start; i <= h.end; ++i) {
            const DiffLine &r = rows[i];
            if (r.leftLine) {
                if (leftCount++ == 0)
                    leftStart = *r.leftLine;
            }
            if (r.rightLine) {
                if (rightCount++ == 0)
                    rightStart = *r.rightLine;
            }
        }
        sink(QStringLiteral("@@ -%1,%2 +%3,%4 @@").arg(leftStart).arg(leftCount).arg(rightStart).arg(rightCount) + nl);
        for (int i = h.start; i <= h.end; ++i) {
            const DiffLine &r = rows[i];
            const QString left = r.leftText.value_or(QString());
            const QString right = r.rightText.value_or(QString());
            switch (writtenAsContext(r) ? DiffStatus::same : r.status == DiffStatus::same ? DiffStatus::modified : r.status) {
            case DiffStatus::same:
                sink(QLatin1Char(' ') + left + nl);
                // A context line is the last of both files or of neither (the caller makes it so).
                if (endsLeft(r) || endsRight(r))
                    sink(noBreak);
                break;
            case DiffStatus::added:
                sink(QLatin1Char('+') + right + nl);
                if (endsRight(r))
                    sink(noBreak);
                break;
            case DiffStatus::removed:
                sink(QLatin1Char('-') + left + nl);
                if (endsLeft(r))
                    sink(noBreak);
                break;
            case DiffStatus::modified:
            case DiffStatus::moved:
                if (r.leftText) {
                    sink(QLatin1Char('-') + left + nl);
                    if (endsLeft(r))
                        sink(noBreak);
                }
                if (r.rightText) {
                    sink(QLatin1Char('+') + right + nl);
                    if (endsRight(r))
                        sink(noBreak);
                }
                break;
            }
        }
    }
}

void writeUnifiedDiff(const DiffRows &rows, const QString &leftPath, const QString &rightPath, QIODevice &out) {
    writeUnifiedDiff(rows, leftPath, rightPath, [&out](const QString &line) { out.write(encodeUtf8(line)); });
}

QString writeUnifiedPatch(const DiffRows &rows, const QString &leftPath, const QString &rightPath) {
    QString text;
    writeUnifiedDiff(rows, leftPath, rightPath, [&text](const QString &line) { text += line; });
    return text;
}

PatchLines::PatchLines(QByteArray bytes, std::vector<qsizetype> lineStarts)
    : m_bytes(std::move(bytes)), m_lineStarts(std::move(lineStarts)) {
    const char *data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    for (qsizetype at = 0; at < size;) {
        const void *feed = std::memchr(data + at, '\n', size_t(size - at));
        at = feed ? qsizetype(static_cast<const char *>(feed) - data) + 1 : size;
        m_pieceEnds.push_back(at);
    }
    // Most files (UTF-8 or 8-bit, lines cut at line feeds) have one piece per line: then the
    // pieces of a line are found without a search.
    m_piecePerLine = m_lineStarts.size() > m_pieceEnds.size();
    for (size_t i = 0; m_piecePerLine && i < m_pieceEnds.size(); ++i)
        m_piecePerLine = m_lineStarts[i + 1] == m_pieceEnds[i];
}

int PatchLines::firstPiece(int line) const {
    if (line < 0 || m_lineStarts.empty())
        return 0;
    if (size_t(line) + 1 >= m_lineStarts.size())
        return int(m_pieceEnds.size());
    if (m_piecePerLine)
        return std::min(line, int(m_pieceEnds.size()));
    // The first piece whose last byte is at or after the line's start.
    const qsizetype start = m_lineStarts[size_t(line)];
    return int(std::upper_bound(m_pieceEnds.begin(), m_pieceEnds.end(), start) - m_pieceEnds.begin());
}

const char *PatchLines::lineData(int line) const {
    const int first = firstPiece(line);
    return m_bytes.constData() + (first == 0 ? 0 : m_pieceEnds[size_t(first) - 1]);
}

qsizetype PatchLines::lineSize(int line) const {
    const int first = firstPiece(line), end = firstPiece(line + 1);
    if (end <= first)
        return 0;
    return m_pieceEnds[size_t(end) - 1] - (first == 0 ? 0 : m_pieceEnds[size_t(first) - 1]);
}

bool PatchLines::sameBytes(int line, const PatchLines &other, int otherLine) const {
    const qsizetype n = lineSize(line);
    return n == other.lineSize(otherLine) && std::memcmp(lineData(line), other.lineData(otherLine), size_t(n)) == 0;
}

void writeUnifiedDiffBytes(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                           const PatchLines &left, const PatchLines &right,
                           const std::function<void(const QByteArray &)> &sink) {
    sink(encodeUtf8(QStringLiteral("--- ") + leftPath + QLatin1Char('\n')));
    sink(encodeUtf8(QStringLiteral("+++ ") + rightPath + QLatin1Char('\n')));
    const QList<HunkRange> runs = groupHunks(rows);
    if (runs.isEmpty())
        return;
    const int n = rows.size();
    QList<HunkRange> hunks;
    for (const HunkRange &run : runs) {
        HunkRange h{std::clamp(run.start - kContextRows, 0, n - 1), std::clamp(run.end + kContextRows - 1, 0, n - 1)};
        if (!hunks.isEmpty() && hunks.last().end + 1 >= h.start)
            hunks.last().end = std::max(hunks.last().end, h.end);
        else
            hunks.append(h);
    }
    // Each piece of a line on its own output line, after the prefix; a piece that ends the file
    // without a line feed gets one and the marker patch reads as "no line feed here".
    auto writeLine = [&sink](char prefix, const PatchLines &file, int line) {
        const char *data = file.lineData(line);
        const qsizetype size = file.lineSize(line);
        QByteArray out;
        out.reserve(size + 8);
        for (qsizetype at = 0; at < size;) {
            const void *feed = std::memchr(data + at, '\n', size_t(size - at));
            const qsizetype end = feed ? qsizetype(static_cast<const char *>(feed) - data) + 1 : size;
            out += prefix;
            out.append(data + at, end - at);
            if (!feed)
                out += "\n\\ No newline at end of file\n";
            at = end;
        }
        sink(out);
    };
    for (const HunkRange &h : hunks) {
        int leftStart = -1, leftCount = 0, rightStart = -1, rightCount = 0;
        for (int i = h.start; i <= h.end; ++i) {
            const DiffLine &r = rows[i];
            if (r.leftLine) {
                if (leftStart < 0)
                    leftStart = left.firstPiece(*r.leftLine - 1) + 1;
                leftCount += left.pieceCount(*r.leftLine - 1);
            }
            if (r.rightLine) {
                if (rightStart < 0)
                    rightStart = right.firstPiece(*r.rightLine - 1) + 1;
                rightCount += right.pieceCount(*r.rightLine - 1);
            }
        }
        // A side with no line in the hunk: patch reads the start as the line before it.
        if (leftCount == 0)
            leftStart = std::max(0, leftStart - 1);
        if (rightCount == 0)
            rightStart = std::max(0, rightStart - 1);
        sink(QStringLiteral("@@ -%1,%2 +%3,%4 @@\n").arg(leftStart).arg(leftCount).arg(rightStart).arg(rightCount).toLatin1());
        for (int i = h.start; i <= h.end; ++i) {
            const DiffLine &r = rows[i];
            // A row shown same that holds one side only, or two texts (equal code written two
            // ways), is a change of the bytes like any other.
            if (writtenAsContext(r)) {
                writeLine(' ', left, *r.leftLine - 1);
                continue;
            }
            if (r.leftLine)
                writeLine('-', left, *r.leftLine - 1);
            if (r.rightLine)
                writeLine('+', right, *r.rightLine - 1);
        }
    }
}

QString escapeHtml(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

QString writeHtmlReport(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                        const QDateTime &generatedAt) {
    const QString l = escapeHtml(leftPath);
    const QString r = escapeHtml(rightPath);
    QString out;
    auto line = [&out](const QString &s) {
        out += s;
        out += QLatin1Char('\n');
    };
    line(QStringLiteral("<!DOCTYPE html>"));
    line(QStringLiteral("<html lang=\"en\">"));
    line(QStringLiteral("<head>"));
    line(QStringLiteral("<meta charset=\"utf-8\">"));
    line(QStringLiteral("<title>Diff: ") + l + QStringLiteral(" \u2194 ") + r + QStringLiteral("</title>"));
    line(QStringLiteral("<style>"));
    line(QStringLiteral("*{box-sizing:border-box;margin:0;padding:0}"));
    line(QStringLiteral("body{font-family:system-ui,sans-serif;font-size:13px;background:#EDEEF1;color:#2C2D3A}"));
    line(QStringLiteral(
        "h1{font-size:14px;font-weight:600;padding:12px 16px;background:#fff;border-bottom:1px solid #D1D1D8}"));
    line(QStringLiteral(".meta{font-size:11px;color:#6C6E7E;padding:6px 16px 10px;background:#fff;border-bottom:1px "
                        "solid #D1D1D8}"));
    line(QStringLiteral("table{width:100%;border-collapse:collapse;font-family:monospace;font-size:12px}"));
    line(QStringLiteral("td{padding:1px 6px;vertical-align:top;white-space:pre-wrap;word-break:break-all}"));
    line(QStringLiteral("td.ln{width:48px;text-align:right;color:#A0A3B1;background:#E4E5E9;user-select:none;border-"
                        "right:1px solid #D1D1D8;white-space:nowrap}"));
    line(QStringLiteral("tr.same td.ct{background:#fff}"));
    line(QStringLiteral("tr.modified td.ct,tr.added td.ct,tr.removed td.ct{background:#FEF3C7;color:#B45309}"));
    line(QStringLiteral("tr.moved td.ct{background:#E2E8F0;color:#334155}"));
    line(QStringLiteral(".footer{font-size:10px;color:#A0A3B1;text-align:right;padding:8px 16px;border-top:1px solid "
                        "#D1D1D8;background:#fff}"));
    line(QStringLiteral("</style>"));
    line(QStringLiteral("</head>"));
    line(QStringLiteral("<body>"));
    line(QStringLiteral("<h1>Diff Report</h1>"));
    line(QStringLiteral("<div class=\"meta\">Left: ") + l + QStringLiteral("<br>Right: ") + r + QStringLiteral("</div>"));
    line(QStringLiteral("<table>"));
    line(QStringLiteral("<colgroup><col style=\"width:48px\"><col><col style=\"width:48px\"><col></colgroup>"));
    line(QStringLiteral("<tbody>"));
    for (const DiffLine &row : rows) {
        line(QStringLiteral("<tr class=\"") + enumName(row.status) + QStringLiteral("\"><td class=\"ln\">") +
             numberOrEmpty(row.leftLine) + QStringLiteral("</td><td class=\"ct\">") +
             escapeHtml(row.leftText.value_or(QString())) + QStringLiteral("</td><td class=\"ln\">") +
             numberOrEmpty(row.rightLine) + QStringLiteral("</td><td class=\"ct\">") +
             escapeHtml(row.rightText.value_or(QString())) + QStringLiteral("</td></tr>"));
    }
    line(QStringLiteral("</tbody>"));
    line(QStringLiteral("</table>"));
    line(QStringLiteral("<div class=\"footer\">Generated ") + generatedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
         QStringLiteral(" by Pelidorn</div>"));
    line(QStringLiteral("</body>"));
    line(QStringLiteral("</html>"));
    return out;
}

} // namespace pelidorn
