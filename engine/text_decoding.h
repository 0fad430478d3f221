#pragma once
// Turning a file's bytes into lines, and edited lines back into a file.
//
// Reading detects UTF-8 (strict), then UTF-16 with a byte order mark, and falls back to the
// windows-1252 table (reported as "Latin-1"). The decoders are written here by hand so that
// strictness and replacement are exactly ours and never depend on a codec library's mood.
//
// Writing keeps the file's own encoding (and its byte order mark), replaces the file atomically
// and only works inside a save flow of the WriteGuard. A failed write throws; nothing is silent.

#include "engine/text_lines.h"
#include "engine/write_guard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pelidorn {

class EditedDocuments;

// What a UTF-8 lead byte above 0x7F asks of the bytes after it: how many follow (0 for a byte
// that cannot lead), the range the first of them must lie in (which rules out overlong forms,
// surrogates and code points above U+10FFFF; the others lie in 0x80..0xBF) and the lead byte's
// own bits of the code point.
struct Utf8Lead {
    int need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t bits = 0;
};

inline Utf8Lead utf8Lead(unsigned char b) {
    Utf8Lead lead;
    if (b >= 0xC2 && b <= 0xDF) {
        lead.need = 1;
        lead.bits = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        lead.need = 2;
        lead.bits = b & 0x0F;
        if (b == 0xE0)
            lead.lower = 0xA0;
        else if (b == 0xED)
            lead.upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        lead.need = 3;
        lead.bits = b & 0x07;
        if (b == 0xF0)
            lead.lower = 0x90;
        else if (b == 0xF4)
            lead.upper = 0x8F;
    }
    return lead;
}

// The encoding names the user can force, and the ones detection reports.
inline const QString kEncodingUtf8 = QStringLiteral("UTF-8");
inline const QString kEncodingUtf16Le = QStringLiteral("UTF-16 LE");
inline const QString kEncodingUtf16Be = QStringLiteral("UTF-16 BE");
inline const QString kEncodingLatin1 = QStringLiteral("Latin-1");

// Line-ending kinds: "CRLF", "CR", "LF", "Mixed" and "–" (U+2013) for a text without breaks.
inline const QString kLineEndingNone = QString(QChar(0x2013));

struct DecodedText {
    QString encoding;   // "UTF-8", "UTF-16 LE", "UTF-16 BE" or "Latin-1"
    QString lineEnding; // "CRLF", "CR", "LF", "Mixed" or "–"
    QStringList lines;  // at least one

    bool operator==(const DecodedText &) const = default;

    DecodedText withEncoding(QString v) const { auto c = *this; c.encoding = std::move(v); return c; }
    DecodedText withLineEnding(QString v) const { auto c = *this; c.lineEnding = std::move(v); return c; }
    DecodedText withLines(QStringList v) const { auto c = *this; c.lines = std::move(v); return c; }
};

// Files larger than this are not read as text: their decoded form would not fit one string.
constexpr qint64 kMaxTextFileBytes = qint64(512) * 1024 * 1024;

// Lines already in memory that reading another version of the same file may share instead of
// making its own copies: the three versions of a merge then hold one string for each line they
// have alike, which saves most of their memory and of the time taken to read them. Lines of
// ASCII text are shared (their bytes are their text in UTF-8 and in 8-bit files alike).
class KnownLines {
public:
    explicit KnownLines(const QStringList &lines);
    // The known line whose text is these n ASCII bytes, or null.
    const QString *find(const unsigned char *bytes, int n) const;

private:
    QStringList m_lines;
    std::vector<uint32_t> m_slots; // index + 1 into m_lines, 0 for an empty slot
};

// Reads the whole file and decodes it by detection; none when it cannot be read (missing, not a
// regular file, unreadable, larger than kMaxTextFileBytes). With `known`, a line equal to a
// known line shares its string.
std::optional<DecodedText> readTextFile(const QString &path, bool ignoreLineEndings = false,
                                        const KnownLines *known = nullptr);

// Strict UTF-8 (one leading U+FEFF dropped), else UTF-16 LE/BE after their byte order mark,
// else windows-1252 reported as "Latin-1".
DecodedText detectAndDecodeText(const QByteArray &bytes, bool ignoreLineEndings = false,
                                const KnownLines *known = nullptr);

// detectAndDecodeText's lines (without sharing known ones) kept in one block of units, and
// readTextFile's: the comparison reads them there and makes strings of them only at its end.
struct DecodedTextLines {
    QString encoding;
    QString lineEnding;
    TextLines lines;
};
DecodedTextLines detectAndDecodeTextLines(const QByteArray &bytes, bool ignoreLineEndings = false);
std::optional<DecodedTextLines> readTextFileLines(const QString &path, bool ignoreLineEndings = false);

// Reads the file and decodes it with a forced encoding: "UTF-8" (malformed sequences become
// U+FFFD, a byte order mark stays), "UTF-16 LE", "UTF-16 BE" (from the first byte, a byte order
// mark stays), anything else ISO-8859-1. Only the lines; none when the file cannot be read.
std::optional<QStringList> decodeWithEncoding(const QString &path, const QString &encoding,
                                              bool ignoreLineEndings = false);
// The same lines kept in one block of units.
std::optional<TextLines> decodeLinesWithEncoding(const QString &path, const QString &encoding,
                                                 bool ignoreLineEndings = false);

QString lineEndingKind(const QString &text);

// Splits at every line feed; with ignoreLineEndings, CR LF and then lone CR count as line feeds
// first. Without it a CR before a line feed stays at the end of its line.
QStringList splitDecodedLines(const QString &text, bool ignoreLineEndings = false);

// The decoders behind detection and forcing.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes); // none on any malformed sequence
QString decodeUtf8Lenient(const QByteArray &bytes); // each maximal bad subpart becomes one U+FFFD
QString decodeUtf16(const QByteArray &bytes, bool littleEndian, int from = 0); // a last odd byte is dropped
QString decodeWindows1252(const QByteArray &bytes);
QString decodeIso88591(const QByteArray &bytes);
// UTF-8 without byte order mark; a lone surrogate (which UTF-8 cannot carry) becomes U+FFFD.
QByteArray encodeUtf8(const QString &text);

// Where each line of splitDecodedLines(detected text, ignoreLineEndings) starts in the file's
// bytes, followed by the file's size: line i is bytes [starts[i], starts[i + 1]), its line break
// included; a byte order mark belongs to the first line.
std::vector<qsizetype> lineByteStarts(const QByteArray &bytes, bool ignoreLineEndings = false);

// The encoding detection finds, as a reader would name it: "UTF-8", "UTF-8 with byte order
// mark", "UTF-16 LE", "UTF-16 BE" or "Latin-1".
QString detectedEncodingName(const QByteArray &bytes);

// True when none of the first 8192 bytes is 0; false when the file cannot be read.
bool looksLikeTextFile(const QString &path);

// A write of a user file that did not happen (the file is left as it was).
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// How a text is turned into a file's bytes: one of the four encoding names, and whether a byte
// order mark leads the file.
struct TextFileEncoding {
    QString encoding = kEncodingUtf8;
    bool byteOrderMark = false;
    bool operator==(const TextFileEncoding &) const = default;
};

// The encoding detection finds in an existing file, with its byte order mark; UTF-8 without one
// when the file cannot be read (a new file).
TextFileEncoding encodingOfExistingFile(const QString &path);

// The bytes of the text in the encoding. "Latin-1" writes the windows-1252 table that detection
// reads (and U+0080..U+009F as their own bytes); a character the encoding cannot hold throws
// FileWriteError rather than being replaced, so a save never loses text silently.
QByteArray encodeText(const QString &text, const TextFileEncoding &encoding);

// The one writer of user files: only inside a WriteGuard save flow (StateError otherwise, nothing
// written). Writes the text (UTF-8 without byte order mark unless an encoding is given) to a
// temporary file beside the target and renames it over the target, so a failure never leaves a
// half-written file; throws FileWriteError on failure.
void writeUserTextFile(const QString &path, const QString &text);
void writeUserTextFile(const QString &path, const QString &text, const TextFileEncoding &encoding);
// The save of an edited file: refused with WriteTargetChangedError, nothing written, when the path
// is no longer the file the baseline names; a link is followed only when it was one from the start.
void writeUserTextFile(const QString &path, const QString &text, const TextFileEncoding &encoding,
                       const std::optional<SaveBaseline> &baseline);

// How an existing file breaks its lines: the separator for edited lines is decided from the start
// of its decoded text (CR LF, else CR, else LF; LF when the file cannot be read), and whether the
// file mixes more than one kind of break.
struct LineBreaks {
    QString separator = QStringLiteral("\n");
    bool mixed = false;
    bool operator==(const LineBreaks &) const = default;
};
LineBreaks lineBreaksOfExistingFile(const QString &path);

// Joins edited lines for writing, with no break after the last line. Lines read without ignoring
// line endings were cut only at line feeds and keep any carriage return before them, so a line
// that ends with CR gets only the LF, and in a file that mixes its breaks such lines are rejoined
// with LF throughout, which gives back the file's own bytes. Otherwise a break is the separator.
QString joinLinesForSave(const QStringList &lines, const LineBreaks &breaks);
// The file's bytes for the lines: encodeText(joinLinesForSave(lines, breaks), encoding), made
// line by line without the joined text (throws FileWriteError as encodeText does).
QByteArray encodeLinesForSave(const QStringList &lines, const LineBreaks &breaks, const TextFileEncoding &encoding);

// What saving needs from the application state besides the edited lines; the application
// controller fills it in. Both are optional.
struct DocumentSaveHooks {
    std::function<void(const QString &path)> removeUndoEntriesForPath; // the active tab's undo/redo
    std::function<void(const QString &path)> removeEntriesForPath;     // the diff result cache
};

// Writes the path's edited lines back to the file with the file's own line break and encoding
// (forcedEncoding, when the user chose one for reading, takes the place of detection; the lines
// then carry any byte order mark themselves), then drops the edit, its undo entries and its
// cached results, and notifies. Nothing without edited lines. A failed write (or a call outside a
// save flow) throws and leaves everything in place.
void saveDocumentLines(EditedDocuments &documents, const QString &path, const DocumentSaveHooks &hooks = {},
                       const std::optional<QString> &forcedEncoding = std::nullopt);

} // namespace pelidorn
