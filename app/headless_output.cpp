#include "app/headless_output.h"

#include "engine/logging.h"
#include "engine/report_writers.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace pelidorn {

using Json = nlohmann::ordered_json;

namespace {
constexpr qsizetype kFlushAt = 1 << 16;

enum class Format { unified, json, summary };
Format formatOf(const QString &format) {
    if (format == QLatin1String("json"))
        return Format::json;
    if (format == QLatin1String("summary"))
        return Format::summary;
    return Format::unified;
}

Json textOrNull(const std::optional<QString> &s) { return s ? Json(s->toStdString()) : Json(nullptr); }
Json numberOrNull(const std::optional<int> &n) { return n ? Json(*n) : Json(nullptr); }
Json bytesOrNull(const std::optional<QByteArray> &bytes) {
    if (!bytes)
        return nullptr;
    Json list = Json::array();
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

void OutputSink::writeLine(const QString &line) {
    m_buffer += line.toUtf8();
    m_buffer += '\n';
    if (m_buffer.size() >= kFlushAt)
        flush();
}

void OutputSink::flush() {
    if (m_buffer.isEmpty())
        return;
    if (!m_target(m_buffer))
        m_failed = true;
    m_buffer.clear();
}

QString textSummary(const DiffRows &rows, qint64 omittedSame) {
    TextRowCounts counts;
    counts.same = omittedSame;
    for (const DiffLine &row : rows)
        counts.count(row.status);
    return textSummary(counts);
}

QString textSummary(const TextRowCounts &counts) {
    QString line = QStringLiteral("+%1  -%2  ~%3  =%4").arg(counts.added).arg(counts.removed).arg(counts.modified).arg(counts.same);
    if (counts.moved > 0)
        line += QStringLiteral("  \u2195") + QString::number(counts.moved);
    return line;
}

ReportedLines reportedLines(QStringList decoded) {
    ReportedLines out;
    if (!decoded.isEmpty() && decoded.last().isEmpty())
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
        Json list = Json::array();
        for (const DiffLine &row : rows)
            list.push_back(Json{{"status", status(row.status).toStdString()},
                                {"leftLine", numberOrNull(row.leftLine)},
                                {"rightLine", numberOrNull(row.rightLine)},
                                {"leftContent", textOrNull(row.leftText)},
                                {"rightContent", textOrNull(row.rightText)}});
        writeJson(list, sink);
        return;
    }
    case Format::summary:
        sink.writeLine(textSummary(rows));
        return;
    }
}

BinaryResultWriter::BinaryResultWriter(QString leftPath, QString rightPath, const QString &format, OutputSink &sink)
    : m_left(std::move(leftPath)), m_right(std::move(rightPath)), m_format(int(formatOf(format))), m_sink(sink) {}

void BinaryResultWriter::add(const QList<HexRowDiff> &rows) {
    for (const HexRowDiff &row : rows) {
        (row.status == DiffStatus::same ? m_same : m_differing)++;
        if (Format(m_format) != Format::json)
            continue;
        const std::optional<qint64> offset = row.leftOffset ? row.leftOffset : row.rightOffset;
        const Json object{{"offset", offset ? Json(*offset) : Json(nullptr)},
                          {"status", status(row.status).toStdString()},
                          {"leftBytes", bytesOrNull(row.leftBytes)},
                          {"rightBytes", bytesOrNull(row.rightBytes)}};
        // The objects of the list, one level in: the same text as dumping the whole list at once.
        const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace);
        QByteArray indented = m_rows == 0 ? QByteArray("[\n  ") : QByteArray(",\n  ");
        indented.reserve(indented.size() + qsizetype(text.size()) * 2);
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
        m_sink.writeLine(QStringLiteral("Binary files ") + m_left + QStringLiteral(" and ") + m_right +
                         (identical() ? QStringLiteral(" are identical") : QStringLiteral(" differ")));
        return;
    case Format::json:
        m_sink.write(m_rows == 0 ? QByteArray("[]\n") : QByteArray("\n]\n"));
        return;
    case Format::summary:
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
    return std::all_of(entries.begin(), entries.end(),
                       [](const FolderDifference &e) { return e.status == DiffStatus::same; });
}


} // namespace pelidorn
