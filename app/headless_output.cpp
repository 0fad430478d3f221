/*
 * Turns finished comparison results into the bytes the console prints and, for text pairs and
 * folders, answers whether the two sides count as identical. Each result writer picks its layout
 * through formatOf and sends its output to an OutputSink, which gathers bytes and passes them to
 * its target in blocks. Text rows and binary rows go through writer objects when they become JSON:
 * add is called for the rows in order, then finish once to close the list. A failed write stops
 * none of them; the sink only remembers it, so a caller flushes first and then asks failed().
 */
#include "app/headless_output.h"

#include "engine/logging.h"
#include "engine/report_writers.h"
#include "engine/text_decoding.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace pelidorn {

using Json = nlohmann::ordered_json;

namespace {
// A threshold of 65536 bytes, not a limit: it is tested after appending, so one large write goes
// on whole in a single, larger block.
constexpr qsizetype kFlushAt = 1 << 16;

enum class Format { unified, json, summary };
// The match is exact and case-sensitive, so "JSON" gives unified just as an empty text does.
Format formatOf(const QString &format) {
    if (format == QLatin1String("json"))
        return Format::json;
    if (format == QLatin1String("summary"))
        return Format::summary;
    return Format::unified;
}

// Keeps absent and empty apart: no value becomes null, a value of no bytes becomes [].
Json bytesOrNull(const std::optional<QByteArray> &bytes) {
    if (!bytes)
        return nullptr;
    Json list = Json::array();
    // The step through unsigned char keeps bytes above 0x7F positive where char is signed: 0xFF is
    // listed as 255, not -1.
    for (char c : *bytes)
        list.push_back(int(static_cast<unsigned char>(c)));
    return list;
}

// Two-space indentation, ": " between name and value, one line break after the whole text. Text
// that is not valid Unicode (a lone surrogate from a UTF-16 file) is replaced rather than
// aborting the output.
void writeJson(const Json &json, OutputSink &sink) {
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    sink.write(QByteArray(text.data(), qsizetype(text.size())));
    sink.write(QByteArray("\n"));
}

QString status(DiffStatus s) { return enumName(s); }
} // namespace

OutputSink::OutputSink(std::function<bool(const QByteArray &)> target) : m_target(std::move(target)) {}

// Calls the target one last time, so whatever the target uses must still exist here. A failure in
// this flush can no longer be read from failed(); flush explicitly when the result matters.
OutputSink::~OutputSink() { flush(); }

void OutputSink::write(const QString &text) { write(text.toUtf8()); }

void OutputSink::write(const QByteArray &utf8) {
    m_buffer += utf8;
    if (m_buffer.size() >= kFlushAt)
        flush();
}

void OutputSink::write(const char *utf8, qsizetype size) {
    m_buffer.append(utf8, size);
    if (m_buffer.size() >= kFlushAt)
        flush();
}

void OutputSink::write(char c) {
    m_buffer += c;
    if (m_buffer.size() >= kFlushAt)
        flush();
}

// Line and break are both appended before the size is tested, so they reach the target in the same
// block.
void OutputSink::writeLine(const QString &line) {
    m_buffer += line.toUtf8();
    m_buffer += '\n';
    if (m_buffer.size() >= kFlushAt)
        flush();
}

// With nothing buffered the target is not called at all, so repeated flushes cost nothing.
void OutputSink::flush() {
    if (m_buffer.isEmpty())
        return;
    // The flag is set but never reset, so one failure stays visible even when later blocks are
    // written.
    if (!m_target(m_buffer))
        m_failed = true;
    // Cleared after a failure too: the block is dropped rather than sent again, and the buffer
    // cannot grow without end while the target keeps failing.
    m_buffer.clear();
}

// The omitted rows are the starting value of the same count: one modified and two same rows with
// omittedSame 10 give "+0  -0  ~1  =12".
QString textSummary(const DiffRows &rows, qint64 omittedSame) {
    TextRowCounts counts;
    counts.same = omittedSame;
    for (const DiffLine &row : rows)
        counts.count(row.status);
    return textSummary(counts);
}

QString textSummary(const TextRowCounts &counts) {
    // A modified row counts once under ~, not as one added and one removed. Moved rows are in none
    // of these four numbers, so they get their own part when there are any.
    QString line = QStringLiteral("+%1  -%2  ~%3  =%4").arg(counts.added).arg(counts.removed).arg(counts.modified).arg(counts.same);
    if (counts.moved > 0)
        line += QStringLiteral("  \u2195") + QString::number(counts.moved);
    return line;
}

// The list "a", "b" keeps both lines and sets lineWithoutBreak to 2; the list "a", "" loses its
// last element and leaves it at 0. A single empty element without bytes ends as no lines.
ReportedLines reportedLines(QStringList decoded, const QByteArray &bytes) {
    ReportedLines out;
    // Has to come before the next test, which would also match this single empty element and
    // remove it.
    if (decoded.size() == 1 && decoded.first().isEmpty() && !bytes.isEmpty())
        out.lineWithoutBreak = 1;
    else if (!decoded.isEmpty() && decoded.last().isEmpty())
        decoded.removeLast();
    else if (!decoded.isEmpty())
        out.lineWithoutBreak = int(decoded.size());
    out.lines = std::move(decoded);
    return out;
}

void markFinalBreakChanges(DiffRows &rows, LinesWithoutBreak withoutBreak) {
    for (DiffLine &row : rows) {
        if (row.status != DiffStatus::same)
            continue;
        // Line numbers count from 1 and 0 means the file ends with a break, hence the test for
        // above 0. A row without a line on this side compares unequal.
        const bool endsLeft = withoutBreak.left > 0 && row.leftLine == withoutBreak.left;
        const bool endsRight = withoutBreak.right > 0 && row.rightLine == withoutBreak.right;
        if (endsLeft != endsRight)
            row.status = DiffStatus::modified;
    }
}

void writeTextResult(const DiffRows &rows, const QString &leftPath, const QString &rightPath, const QString &format,
                     OutputSink &sink, LinesWithoutBreak withoutBreak) {
    switch (formatOf(format)) {
    case Format::unified:
        // The writer hands over each line with its line break.
        writeUnifiedDiff(rows, leftPath, rightPath, [&](const QString &line) { sink.write(line); }, withoutBreak);
        return;
    case Format::json: {
        TextRowsJsonWriter writer(sink);
        for (const DiffLine &row : rows)
            writer.add(row);
        writer.finish();
        return;
    }
    case Format::summary:
        // Nothing is passed for omitted rows, so the same count is right only when rows holds the
        // whole comparison.
        sink.writeLine(textSummary(rows));
        return;
    }
}

namespace {

// A JSON string as the JSON library writes it without ASCII escaping: quote, backslash and the
// control characters escaped (the short forms where JSON has them), everything else as UTF-8; a
// lone surrogate becomes U+FFFD, as the library's replacing error handler does.
void appendJsonString(QByteArray &out, const QString &text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QChar *s = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        char32_t cp = s[i].unicode();
        // The common case, copied as one byte. 0x7F passes here too, as JSON requires escapes only
        // below 0x20 and for the quote and backslash.
        if (cp >= 0x20 && cp < 0x80 && cp != '"' && cp != '\\') {
            out += char(cp);
            continue;
        }
        if (cp < 0x80) {
            switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[cp >> 4];
                out += hex[cp & 15];
                break;
            }
            continue;
        }
        // A valid pair becomes one code point, and the ++i consumes its low half so the loop does
        // not see it again. The bound test keeps a high surrogate at the very end from reading
        // past the text.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && s[i + 1].isLowSurrogate())
            cp = QChar::surrogateToUcs4(char16_t(cp), s[++i].unicode());
        else if (QChar::isSurrogate(cp))
            cp = 0xFFFD;
        // Each branch writes the lead byte and any middle bytes; the last six bits are written
        // once after the branches. U+00E9 gives 0xC3 here and 0xA9 there; U+20AC gives 0xE2 0x82,
        // then 0xAC.
        if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
        }
        out += char(0x80 | (cp & 0x3F));
    }
    out += '"';
}

void appendJsonNumber(QByteArray &out, const std::optional<int> &n) {
    if (n)
        out += QByteArray::number(*n);
    else
        out += "null";
}

// A side without a line gives null, while an empty line gives "", so a reader of the JSON can tell
// them apart.
void appendJsonText(QByteArray &out, const std::optional<QString> &text) {
    if (text)
        appendJsonString(out, *text);
    else
        out += "null";
}

} // namespace

void TextRowsJsonWriter::add(const DiffLine &row) {
    // The separator goes in front of a row, not behind it, so no row needs to know whether another
    // follows. The first row opens the list instead.
    m_buffer += m_rows == 0 ? "[\n  {\n    \"status\": \"" : ",\n  {\n    \"status\": \"";
    // Goes in without escaping, so status names must stay plain ASCII without quotes or
    // backslashes.
    m_buffer += enumName(row.status).toLatin1();
    m_buffer += "\",\n    \"leftLine\": ";
    appendJsonNumber(m_buffer, row.leftLine);
    m_buffer += ",\n    \"rightLine\": ";
    appendJsonNumber(m_buffer, row.rightLine);
    m_buffer += ",\n    \"leftContent\": ";
    appendJsonText(m_buffer, row.leftText);
    m_buffer += ",\n    \"rightContent\": ";
    appendJsonText(m_buffer, row.rightText);
    m_buffer += "\n  }";
    ++m_rows;
    // Rows wait in this buffer before they reach the sink's own, so anything written straight to
    // the sink between two adds would come out ahead of them.
    if (m_buffer.size() >= kFlushAt) {
        m_sink.write(m_buffer);
        m_buffer.clear();
    }
}

// Hands over the rows still held here, so without this call they are lost along with the closing
// bracket. The row count is not reset: a second call would write another ending.
void TextRowsJsonWriter::finish() {
    m_buffer += m_rows == 0 ? "[]\n" : "\n]\n";
    m_sink.write(m_buffer);
    m_buffer.clear();
}

bool writeTextComparison(DiffRows rows, const QString &leftPath, const QString &rightPath, const QByteArray &leftBytes,
                         const QByteArray &rightBytes, const QString &format, const DiffOptions &options,
                         OutputSink &sink) {
    // The rows' line numbers index into these, so the rows must come from the same bytes, cut
    // under the same ignoreLineEndings setting.
    const PatchLines left(leftBytes, lineByteStarts(leftBytes, options.ignoreLineEndings));
    const PatchLines right(rightBytes, lineByteStarts(rightBytes, options.ignoreLineEndings));
    // The ignore options and the semantic comparison (which pairs equivalent code) decide what
    // counts as equal; otherwise the bytes do.
    const bool asText = options.ignoreCase || options.ignoreLineEndings || options.ignoreTrailingWhitespace ||
                        options.ignoreWhitespace || !options.ignorePatterns.isEmpty() ||
                        options.algorithm == DiffAlgorithm::semantic;
    // A row that already differs clears both flags; a row equal as text but not as bytes clears
    // only sameBytes. The gap between them is what the encoding note reports.
    bool sameText = true, sameBytes = true;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Read without detaching: the rows are the caller's until a row really changes.
        const DiffLine &row = std::as_const(rows)[i];
        if (row.status != DiffStatus::same) {
            sameText = sameBytes = false;
            continue;
        }
        // Row numbers count from 1 and PatchLines from 0, hence the - 1 on both sides.
        if (!asText && row.leftLine && row.rightLine && !left.sameBytes(*row.leftLine - 1, right, *row.rightLine - 1)) {
            // This access can detach the list and leave row referring to the old copy, so row must
            // not be read after it.
            rows[i].status = DiffStatus::modified;
            sameBytes = false;
        }
    }
    if (!asText && rows.isEmpty() && leftBytes != rightBytes)
        sameBytes = false; // no lines at all on either side, and still not the same bytes
    std::optional<QString> encodingNote;
    // With an ignore option or the semantic algorithm the two flags fall together, so the note
    // cannot appear. Passing all four texts to one arg call keeps a "%2" inside a path from being
    // taken as a place marker.
    if (sameText && !sameBytes)
        encodingNote = QStringLiteral("Only the encoding differs: %1 is %2, %3 is %4")
                           .arg(leftPath, detectedEncodingName(leftBytes), rightPath, detectedEncodingName(rightBytes));
    switch (formatOf(format)) {
    case Format::unified:
        if (encodingNote)
            sink.writeLine(*encodingNote);
        writeUnifiedDiffBytes(rows, leftPath, rightPath, left, right, [&sink](const QByteArray &bytes) { sink.write(bytes); });
        break;
    // A row changed by the byte check shows here as modified although its left and right content
    // can read the same.
    case Format::json:
        // The rows as text; a note would make the output something other than JSON.
        writeTextResult(rows, leftPath, rightPath, format, sink);
        break;
    case Format::summary:
        sink.writeLine(textSummary(rows));
        if (encodingNote)
            sink.writeLine(*encodingNote);
        break;
    }
    // Under the ignore options or the semantic algorithm, true means that no row differs by those
    // rules; the bytes may still differ.
    return sameBytes;
}

// The format is kept as an int because Format is private to this source file and the header cannot
// name it. The sink is held by reference and must outlive the writer.
BinaryResultWriter::BinaryResultWriter(QString leftPath, QString rightPath, const QString &format, OutputSink &sink)
    : m_left(std::move(leftPath)), m_right(std::move(rightPath)), m_format(int(formatOf(format))), m_sink(sink) {}

void BinaryResultWriter::add(const QList<HexRowDiff> &rows) {
    for (const HexRowDiff &row : rows) {
        (row.status == DiffStatus::same ? m_same : m_differing)++;
        // The other formats need only the two counts, so no row text is built for them.
        if (Format(m_format) != Format::json)
            continue;
        // A row that exists only on the right has no left offset and takes the right one.
        const std::optional<qint64> offset = row.leftOffset ? row.leftOffset : row.rightOffset;
        // The ordered JSON type keeps the names in the order written here, where the library's
        // default type would sort them.
        const Json object{{"offset", offset ? Json(*offset) : Json(nullptr)},
                          {"status", status(row.status).toStdString()},
                          {"leftBytes", bytesOrNull(row.leftBytes)},
                          {"rightBytes", bytesOrNull(row.rightBytes)}};
        // The objects of the list, one level in: the same text as dumping the whole list at once.
        const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace);
        QByteArray indented = m_rows == 0 ? QByteArray("[\n  ") : QByteArray(",\n  ");
        indented.reserve(indented.size() + qsizetype(text.size()) * 2);
        // Line breaks inside JSON strings are escaped, so each raw one here belongs to the layout
        // and can take the extra two spaces without changing a value.
        for (char c : text) {
            indented += c;
            if (c == '\n')
                indented += "  ";
        }
        m_sink.write(indented);
        ++m_rows;
    }
}

void BinaryResultWriter::finish() {
    switch (Format(m_format)) {
    case Format::unified:
        // With no rows added nothing differs, so two empty inputs are reported as identical.
        m_sink.writeLine(QStringLiteral("Binary files ") + m_left + QStringLiteral(" and ") + m_right +
                         (identical() ? QStringLiteral(" are identical") : QStringLiteral(" differ")));
        return;
    case Format::json:
        m_sink.write(m_rows == 0 ? QByteArray("[]\n") : QByteArray("\n]\n"));
        return;
    case Format::summary:
        // These numbers count rows, not bytes: a row with several changed bytes adds one.
        m_sink.writeLine(QStringLiteral("~%1  =%2").arg(m_differing).arg(m_same));
        return;
    }
}

void writeBinaryResult(const QList<HexRowDiff> &rows, const QString &leftPath, const QString &rightPath,
                       const QString &format, OutputSink &sink) {
    BinaryResultWriter writer(leftPath, rightPath, format, sink);
    writer.add(rows);
    writer.finish();
}

bool writeFolderEntries(const QList<FolderDifference> &entries, const QString &leftFolder, const QString &rightFolder,
                        const QString &format, OutputSink &sink) {
    switch (formatOf(format)) {
    case Format::unified:
        sink.writeLine(QStringLiteral("--- ") + escapeControlCharacters(leftFolder) + QLatin1Char('/'));
        sink.writeLine(QStringLiteral("+++ ") + escapeControlCharacters(rightFolder) + QLatin1Char('/'));
        for (const FolderDifference &e : entries) {
            const char *marker = e.status == DiffStatus::added      ? "[+] "
                                 : e.status == DiffStatus::removed  ? "[-] "
                                 : e.status == DiffStatus::modified ? "[~] "
                                                                    : "[=] ";
            sink.writeLine(QLatin1String(marker) + escapeControlCharacters(e.path) +
                           (e.isDirectory ? QStringLiteral("/") : QString()));
        }
        break;
    case Format::json: {
        // The whole list is built in memory before it is written, unlike the text and binary rows.
        // Paths go in as they are, since the JSON library does its own escaping.
        Json list = Json::array();
        for (const FolderDifference &e : entries)
            list.push_back(Json{{"status", status(e.status).toStdString()},
                                {"path", e.path.toStdString()},
                                {"isDir", e.isDirectory}});
        writeJson(list, sink);
        break;
    }
    case Format::summary: {
        int added = 0, removed = 0, modified = 0, rest = 0;
        for (const FolderDifference &e : entries) {
            // Folders are left out of the numbers but not out of the return value: a lone added
            // folder prints "+0  -0  ~0  =0" and still answers false.
            if (e.isDirectory)
                continue;
            if (e.status == DiffStatus::added) ++added;
            else if (e.status == DiffStatus::removed) ++removed;
            else if (e.status == DiffStatus::modified) ++modified;
            else ++rest;
        }
        sink.writeLine(QStringLiteral("+%1  -%2  ~%3  =%4").arg(added).arg(removed).arg(modified).arg(rest));
        break;
    }
    }
    // Looks at folders as well as files; an empty list answers true.
    return std::all_of(entries.begin(), entries.end(),
                       [](const FolderDifference &e) { return e.status == DiffStatus::same; });
}


} // namespace pelidorn
