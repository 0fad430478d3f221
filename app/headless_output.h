#pragma once
// What the console comparison prints: the rows of a text comparison, the rows of a binary
// comparison and the entries of a folder comparison, each as a unified listing, JSON or a
// one-line summary. A format text other than "json" and "summary" means unified.

#include "engine/diff_types.h"
#include "engine/folder_compare.h"
#include "engine/hex_rows.h"
#include "engine/report_writers.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace pelidorn {

// Buffered UTF-8 text output; hands the bytes on in large chunks (and at flush/destruction). The
// target answers false when it could not take them; failed() then stays true.
class OutputSink {
public:
    explicit OutputSink(std::function<bool(const QByteArray &)> target);
    ~OutputSink();
    OutputSink(const OutputSink &) = delete;
    OutputSink &operator=(const OutputSink &) = delete;

    void write(const QString &text);
    void write(const QByteArray &utf8);
    void write(const char *utf8, qsizetype size);
    void write(char c);
    void writeLine(const QString &line); // the line and "\n"
    void flush();
    bool failed() const { return m_failed; }

private:
    std::function<bool(const QByteArray &)> m_target;
    QByteArray m_buffer;
    bool m_failed = false;
};

// The lines a file really has. The decoder keeps the text after the last line break as one more
// element (empty when the file ends with a break; the window needs it to write the file back as
// it was), but that element is a line only when it holds text, and then it has no break.
struct ReportedLines {
    QStringList lines;
    int lineWithoutBreak = 0; // the last line when the file does not end with a break, else 0
};
// A file of nothing but a byte order mark (a text of no lines) keeps its one empty line, without
// a break, when its bytes are given: those bytes are still something patch has to write.
ReportedLines reportedLines(QStringList decoded, const QByteArray &bytes = {});

// A row paired as the same that ends one file without a line break but not the other is a
// change (the bytes differ, and a context line cannot be both), so it becomes modified.
void markFinalBreakChanges(DiffRows &rows, LinesWithoutBreak withoutBreak);

void writeTextResult(const DiffRows &rows, const QString &leftPath, const QString &rightPath, const QString &format,
                     OutputSink &sink, LinesWithoutBreak withoutBreak = {});
// The rows of a text comparison as the console prints them, from the two files' bytes. Without
// ignore options, a row equal as text but not as bytes (another encoding, a byte order mark, a
// missing final line break) is a change, so files whose bytes differ are never identical; when
// that is all that differs, a line says so (after the summary; before the unified diff, where
// patch skips it). The unified diff writes every line in its own file's bytes. Returns whether
// the files are identical.
bool writeTextComparison(DiffRows rows, const QString &leftPath, const QString &rightPath, const QByteArray &leftBytes,
                         const QByteArray &rightBytes, const QString &format, const DiffOptions &options,
                         OutputSink &sink);

// The JSON list of text rows, written row by row as it goes: the same text as the JSON library
// writes for the whole list, without ever holding it.
class TextRowsJsonWriter {
public:
    explicit TextRowsJsonWriter(OutputSink &sink) : m_sink(sink) {}
    void add(const DiffLine &row);
    void finish();

private:
    OutputSink &m_sink;
    QByteArray m_buffer;
    qint64 m_rows = 0;
};

void writeBinaryResult(const QList<HexRowDiff> &rows, const QString &leftPath, const QString &rightPath,
                       const QString &format, OutputSink &sink);
// The binary result written chunk by chunk (rows in order, then finish), so that a large pair
// never needs all its rows at once; writeBinaryResult is one add of every row.
class BinaryResultWriter {
public:
    BinaryResultWriter(QString leftPath, QString rightPath, const QString &format, OutputSink &sink);
    void add(const QList<HexRowDiff> &rows);
    void finish();
    bool identical() const { return m_differing == 0; }

private:
    QString m_left;
    QString m_right;
    int m_format;
    OutputSink &m_sink;
    qint64 m_rows = 0;
    qint64 m_same = 0;
    qint64 m_differing = 0;
};

// Writes the entries of a whole-tree comparison; returns whether every entry is the same.
bool writeFolderEntries(const QList<FolderDifference> &entries, const QString &leftFolder, const QString &rightFolder,
                        const QString &format, OutputSink &sink);

// "+1  -0  ~2  =5", followed by "  ↕3" when rows moved; omittedSame counts same rows that the
// caller left out of the list.
QString textSummary(const DiffRows &rows, qint64 omittedSame = 0);
// The same line from the counts of each status.
struct TextRowCounts {
    qint64 added = 0;
    qint64 removed = 0;
    qint64 modified = 0;
    qint64 same = 0;
    qint64 moved = 0;

    void count(DiffStatus status) {
        switch (status) {
        case DiffStatus::added: ++added; break;
        case DiffStatus::removed: ++removed; break;
        case DiffStatus::modified: ++modified; break;
        case DiffStatus::same: ++same; break;
        case DiffStatus::moved: ++moved; break;
        }
    }
};
QString textSummary(const TextRowCounts &counts);

} // namespace pelidorn
