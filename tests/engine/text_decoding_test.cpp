/*
 * Checks both directions between a file's bytes and its lines: reading picks an encoding and a
 * line ending and cuts the text, saving turns lines back into bytes. The reading tests compare the
 * list reader with the block reader on the same bytes, and both with decoding the whole text first
 * and cutting it afterwards. The save tests set lines for a path in EditedDocuments and call
 * saveDocumentLines inside WriteGuard::run, outside which a write is refused. A finished save
 * drops the edit and a failed one keeps it. Random inputs use fixed seeds.
 */
#include "engine/cancel_token.h"
#include "engine/edited_documents.h"
#include "engine/text_decoding.h"
#include "engine/write_guard.h"
#include "tests/support/text_lines_block.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <random>

using namespace pelidorn;

namespace {

// fromHex skips characters that are not hex digits, so a mistyped digit gives other bytes rather
// than an error.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Takes raw UTF-16 units, so NULs and lone surrogates reach the string unchanged. A character
// above U+FFFF must be given as its pair: U+1F600 is 0xD83D, 0xDE00.
QString u(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t c : units)
        s.append(QChar(c));
    return s;
}

// A failed ASSERT here returns from this helper alone; the calling test is marked failed but runs
// on. The file is closed on return, so the bytes can be read back at once.
void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Returns a marker when the file cannot be opened, so that a missing file is not mistaken for one
// that is empty as expected.
QByteArray readBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

} // namespace

// Each row is read twice, as a list of strings and as one block, and both must agree on encoding,
// line ending and lines. The row's name goes into the failure message, and EXPECT lets the
// remaining rows run.
TEST(TextDecodingTest, DetectionPicksEncodingLineEndingAndLines) {
    const struct {
        const char *name;
        QByteArray bytes;
        // When false, lines are cut at LF alone and the CR of a pair stays at the end of its line;
        // when true, CR LF, CR and LF all cut and vanish. The reported line ending is the same
        // both ways, as the first two rows show.
        bool ignoreLineEndings;
        // "Latin-1" is the name detection reports for bytes read as windows-1252, the fallback
        // when they are not strict UTF-8. C0 80 is refused as UTF-8, so each byte is read alone:
        // C0 gives U+00C0 and 80 gives U+20AC.
        QString encoding;
        QString lineEnding;
        // Text with no break at all is still one line, so empty input gives one empty string, and
        // text ending in a break gives an empty last line.
        QStringList lines;
    } cases[] = {
        {"utf8 bom crlf", hex("EFBBBF610D0A62"), false, "UTF-8", "CRLF", {"a\r", "b"}},
        {"utf8 bom crlf ignoring endings", hex("EFBBBF610D0A62"), true, "UTF-8", "CRLF", {"a", "b"}},
        {"only one bom dropped", hex("EFBBBFEFBBBF61"), false, "UTF-8", kLineEndingNone, {u({0xFEFF, 'a'})}},
        {"utf16 le", hex("FFFE61000A00"), false, "UTF-16 LE", "LF", {"a", ""}},
        {"utf16 be crlf", hex("FEFF0061000D000A0062"), false, "UTF-16 BE", "CRLF", {"a\r", "b"}},
        {"utf16 odd last byte dropped", hex("FFFE610062"), false, "UTF-16 LE", kLineEndingNone, {"a"}},
        {"utf16 lone surrogate kept", hex("FFFE00D8"), false, "UTF-16 LE", kLineEndingNone, {u({0xD800})}},
        {"utf16 without bom is valid utf8", hex("41004200"), false, "UTF-8", kLineEndingNone, {u({'A', 0, 'B', 0})}},
        {"empty", QByteArray(), false, "UTF-8", kLineEndingNone, {""}},
        {"four-byte utf8", hex("F09F9880"), false, "UTF-8", kLineEndingNone, {u({0xD83D, 0xDE00})}},
        {"windows-1252 byte", hex("80"), false, "Latin-1", kLineEndingNone, {u({0x20AC})}},
        {"windows-1252 table and unassigned bytes", hex("85969F818D8F909DE9"), false, "Latin-1", kLineEndingNone,
         {u({0x2026, 0x2013, 0x0178, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xE9})}},
        // Strict UTF-8 refuses overlongs, surrogates, values above U+10FFFF and cut sequences.
        {"overlong", hex("C080"), false, "Latin-1", kLineEndingNone, {u({0xC0, 0x20AC})}},
        {"encoded surrogate", hex("EDA080"), false, "Latin-1", kLineEndingNone, {u({0xED, 0xA0, 0x20AC})}},
        {"above U+10FFFF", hex("F4908080"), false, "Latin-1", kLineEndingNone, {u({0xF4, 0x90, 0x20AC, 0x20AC})}},
        {"cut at the end", hex("61E282"), false, "Latin-1", kLineEndingNone, {u({'a', 0xE2, 0x201A})}},
        {"latin-1 keeps its line breaks", hex("E90D0A"), false, "Latin-1", "CRLF", {u({0xE9, '\r'}), ""}},
    };
    for (const auto &c : cases) {
        const DecodedText d = detectAndDecodeText(c.bytes, c.ignoreLineEndings);
        EXPECT_EQ(d.encoding, c.encoding) << c.name;
        EXPECT_EQ(d.lineEnding, c.lineEnding) << c.name;
        EXPECT_EQ(d.lines, c.lines) << c.name;
        // The same lines kept in one block of units, as a comparison reads them.
        const DecodedTextLines block = detectAndDecodeTextLines(c.bytes, c.ignoreLineEndings);
        EXPECT_EQ(block.encoding, c.encoding) << c.name;
        EXPECT_EQ(block.lineEnding, c.lineEnding) << c.name;
        EXPECT_EQ(block.lines.toStringList(), c.lines) << c.name;
    }
}

// Long seeded texts, so that the sixteen-byte steps of reading meet multi-byte characters, bad
// bytes and CR LF pairs at every place in and across their blocks: reading gives what decoding
// the whole text and cutting it gives, and the byte ranges of the lines hold exactly those lines.
TEST(TextDecodingTest, LongTextsReadAsDecodingAndCuttingTheWholeText) {
    // Pieces of 1, 16 and 37 bytes, so that whatever follows them lands at shifting offsets within
    // a sixteen-byte step.
    const QList<QByteArray> ascii = {"a", "bcdefghijklmnopq", "abcdefghijklmnopqrstuvwxyz0123456789 ", "\t"};
    const QList<QByteArray> mixedBreaks = {"\n", "\r", "\r\n", "\n\n"};
    const QList<QByteArray> wide = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF"};
    // Each piece in the other lists starts with an ASCII byte or a lead byte, so nothing placed
    // after E2 82 can complete it. One bad piece therefore keeps the whole text from being UTF-8,
    // wherever it falls.
    const QList<QByteArray> bad = {"\x80", "\xC0\x80", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    struct Shape {
        const char *name;
        int wideOneIn; // a multi-byte piece for one piece in this many (0: none)
        bool badByte;  // one malformed piece somewhere (the text is then read as windows-1252)
        // Bytes put in front of the pieces. A first byte of FF or FE also selects UTF-16 further
        // down, where the text is encoded again.
        QByteArray lead;
        QList<QByteArray> breaks;
    };
    const QList<Shape> shapes = {
        {"ASCII", 0, false, {}, mixedBreaks},
        {"ASCII, CR LF only", 0, false, {}, {"\r\n"}},
        {"UTF-8", 6, false, {}, mixedBreaks},
        {"UTF-8, CR LF only", 6, false, {}, {"\r\n"}},
        {"UTF-8 with byte order mark", 6, false, "\xEF\xBB\xBF", mixedBreaks},
        {"windows-1252 after a late bad byte", 6, true, {}, mixedBreaks},
        {"windows-1252, CR only", 6, true, {}, {"\r"}},
        {"UTF-16 LE", 5, false, "\xFF\xFE", mixedBreaks},
        {"UTF-16 BE, CR LF only", 5, false, "\xFE\xFF", {"\r\n"}},
    };
    // The standard fixes the output of mt19937 and the picks are plain remainders, not a library
    // distribution, so each run builds the same texts and a failure can be repeated.
    std::mt19937 rng(42);
    for (const Shape &shape : shapes) {
        for (int round = 0; round < 60; ++round) {
            QByteArray bytes = shape.lead;
            const int pieces = int(rng() % 200);
            // Drawn from 0 to pieces inclusive, the same range the loop below covers, so the bad
            // piece is sure to be placed. The -1 matches no k.
            const int badAt = shape.badByte ? int(rng() % (pieces + 1)) : -1;
            // The turn k == pieces adds at most a bad or a multi-byte piece, since breaks and
            // ASCII need k < pieces. Texts can thus end in the middle of a cut sequence or right
            // after a wide character, and may be empty.
            for (int k = 0; k <= pieces; ++k) {
                if (k == badAt)
                    bytes += bad[int(rng() % bad.size())];
                else if (shape.wideOneIn && rng() % shape.wideOneIn == 0)
                    bytes += wide[int(rng() % wide.size())];
                else if (k < pieces && rng() % 3 == 0)
                    bytes += shape.breaks[int(rng() % shape.breaks.size())];
                else if (k < pieces)
                    bytes += ascii[int(rng() % ascii.size())];
            }
            // The UTF-8 byte order mark starts with EF, so this separates the two UTF-16 shapes
            // from the one that leads with a UTF-8 mark.
            const bool utf16 = shape.lead.startsWith('\xFF') || shape.lead.startsWith('\xFE');
            // Up to here the pieces are UTF-8 bytes behind a two-byte lead. The lead is cut off,
            // the rest becomes a string, and encodeText writes it as UTF-16 with a mark of its
            // own.
            if (utf16)
                bytes = encodeText(QString::fromUtf8(bytes.mid(2)),
                                   {shape.lead.startsWith('\xFF') ? kEncodingUtf16Le : kEncodingUtf16Be, true});
            SCOPED_TRACE(std::string(shape.name) + ": " + bytes.toHex().toStdString());

            // The expected text comes from decoding all the bytes in one go, apart from the
            // line-by-line reading that is being tested.
            QString text;
            if (utf16) {
                // The 2 starts decoding behind the byte order mark, so the mark does not show up
                // in the expected first line.
                text = decodeUtf16(bytes, shape.lead.startsWith('\xFF'), 2);
            } else if (const auto utf8 = decodeUtf8Strict(bytes)) {
                // The strict decoder keeps a byte order mark as U+FEFF while detection drops one,
                // so one is taken off here. A second mark stays as text.
                text = utf8->startsWith(QChar(0xFEFF)) ? utf8->mid(1) : *utf8;
            } else {
                // No mark is removed in this case: EF BB BF at the start of windows-1252 text are
                // three ordinary characters.
                text = decodeWindows1252(bytes);
            }
            const DecodedText read = detectAndDecodeText(bytes);
            EXPECT_EQ(read.encoding, utf16 ? (shape.lead.startsWith('\xFF') ? kEncodingUtf16Le : kEncodingUtf16Be)
                                     : shape.badByte ? kEncodingLatin1
                                                     : kEncodingUtf8);
            EXPECT_EQ(read.lineEnding, lineEndingKind(text));
            // ASSERT rather than EXPECT, because the loops below index by these lines and would
            // only repeat the same mismatch many times over.
            ASSERT_EQ(read.lines, splitDecodedLines(text));
            const DecodedText ignoring = detectAndDecodeText(bytes, true);
            EXPECT_EQ(ignoring.lineEnding, read.lineEnding);
            ASSERT_EQ(ignoring.lines, splitDecodedLines(text, true));
            ASSERT_EQ(detectAndDecodeTextLines(bytes).lines.toStringList(), read.lines);
            ASSERT_EQ(detectAndDecodeTextLines(bytes, true).lines.toStringList(), ignoring.lines);

            for (const bool ignoreLineEndings : {false, true}) {
                const QStringList lines = splitDecodedLines(text, ignoreLineEndings);
                // Entry i is the byte where line i starts, and one entry more than there are lines
                // marks the end, so starts[i + 1] is valid for the last line too. A line's range
                // includes the break that ends it.
                const std::vector<qsizetype> starts = lineByteStarts(bytes, ignoreLineEndings);
                ASSERT_EQ(starts.size(), size_t(lines.size()) + 1);
                for (int i = 0; i < lines.size(); ++i) {
                    QByteArray piece = bytes.mid(starts[size_t(i)], starts[size_t(i) + 1] - starts[size_t(i)]);
                    // The mark is looked for in the bytes and not in shape.lead, because EF BB BF
                    // is also one of the wide pieces and can come first by chance in a shape
                    // without a lead.
                    if (i == 0) // the byte order mark belongs to the first line
                        piece.remove(0, utf16 ? 2 : read.encoding == kEncodingUtf8 && bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0);
                    // Each piece is decoded on its own, so a start that fell inside a multi-byte
                    // character would show as a wrong line, or for UTF-8 as an empty optional.
                    const QString pieceText = utf16 ? decodeUtf16(piece, shape.lead.startsWith('\xFF'))
                                              : read.encoding == kEncodingUtf8 ? *decodeUtf8Strict(piece)
                                                                               : decodeWindows1252(piece);
                    // What may follow the line's text in its range: nothing for the last line,
                    // otherwise its break. When endings are kept, that is a bare LF even in a CR
                    // LF file, because the CR already belongs to the line.
                    QStringList breaks = {QString()};
                    if (i + 1 < lines.size())
                        breaks = ignoreLineEndings ? QStringList{"\n", "\r\n", "\r"} : QStringList{"\n"};
                    // Both halves are needed: the first looks only at what lies beyond the line's
                    // length, the second checks that the characters before it are the line itself.
                    EXPECT_TRUE(breaks.contains(pieceText.mid(lines[i].size())) && pieceText.startsWith(lines[i]))
                        << "line " << i << (ignoreLineEndings ? " ignoring line endings" : "");
                }
            }
        }
    }
}

// Reading with the lines of another version gives the same text, and a line of ASCII text that
// the other version has too is that version's string (which is what saves memory and time).
TEST(TextDecodingTest, ReadingWithKnownLinesSharesTheLinesAlike) {
    // "gamma" stands twice in separate buffers, and the cases expect the later one, index 4, to be
    // shared. The known "café" is expected to be unshared because it is not ASCII.
    const QStringList knownLines = {"alpha", "beta\r", u({'c', 'a', 'f', 0xE9}), "", "gamma", "gamma"};
    const KnownLines known(knownLines);
    const struct {
        const char *name;
        QByteArray bytes;
        QList<int> sharedWith; // per line: the known line it shares, or -1
    } cases[] = {
        {"UTF-8", "alpha\nbeta\r\ncaf\xC3\xA9\ndelta\ngamma", {0, 1, -1, -1, 4}},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBF" "alpha\nalph\nalphab\n", {0, -1, -1, -1}},
        {"windows-1252", "alpha\n\xE9\ngamma\n", {0, -1, 4, -1}},
        {"UTF-16", hex("FFFE61006C00700068006100"), {-1}},
        {"long line", QByteArray(40, 'x') + "\n" + QByteArray(40, 'x'), {-1, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText plain = detectAndDecodeText(c.bytes);
        const DecodedText shared = detectAndDecodeText(c.bytes, false, &known);
        // Sharing may change where a line's characters are stored, never what they are.
        EXPECT_EQ(shared, plain);
        ASSERT_EQ(shared.lines.size(), c.sharedWith.size());
        for (int i = 0; i < shared.lines.size(); ++i) {
            const int with = c.sharedWith[i];
            // Sharing is tested by address, and in both directions: the line must point into the
            // expected known string and into no other. Empty known lines are skipped, since empty
            // strings in Qt can point to one common buffer and their address proves nothing.
            for (int k = 0; k < knownLines.size(); ++k)
                if (!knownLines[k].isEmpty())
                    EXPECT_EQ(shared.lines[i].constData() == knownLines[k].constData(), k == with)
                        << "line " << i << ", known line " << k;
        }
    }
}

// A block's lines are made into strings in slices on several threads: every line lands in its
// place whatever slice it falls in (at a slice's edge, in lists of one slice or of as many as
// there are), and a cancel at any of the build's looks at its token ends it cancelled.
TEST(TextDecodingTest, BlockLinesBecomeStringsInSlicesAndACancelAtAnyLookEndsTheBuild) {
    // The counts sit below and on multiples of 8192 and just past one: 8191, 16384 and 24581. 0, 1
    // and 2 cover builds with hardly any work, and 200003 one with many slices.
    for (const int count : {0, 1, 2, 8191, 8192 * 2, 8192 * 3 + 5, 200003}) {
        SCOPED_TRACE(count);
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines.append(i % 7 == 3 ? QString() : QStringLiteral("line %1 \u00e9").arg(i).repeated(1 + i % 3));
        const TextLines block = test::blockOf(lines);
        // This token is never cancelled; it counts how often a full build looks at its token.
        // toStringList takes no token argument and finds it through the CancellationScope.
        const JobCancelToken whole;
        {
            // The braces end this scope before the runs below install tokens of their own, so
            // whole.polls() stands for one full build.
            const CancellationScope scope(whole);
            ASSERT_EQ(block.toStringList(), lines);
        }
        // One run for each look, counted from 1, with a fresh token each time. The test relies on
        // a build looking equally often on every run, however its threads interleave; with fewer
        // looks the last cancel would never be reached.
        for (long long at = 1; at <= whole.polls(); ++at) {
            const JobCancelToken token;
            token.cancelAtPoll(at);
            const CancellationScope scope(token);
            EXPECT_THROW(block.toStringList(), JobCancelled) << "cancelled at look " << at << " of " << whole.polls();
        }
    }
}

// A start that could still have become a character counts as one bad part: E2 82 gives one U+FFFD.
// ED cannot be followed by A0, so ED A0 80 breaks into three parts and gives three.
TEST(TextDecodingTest, LenientUtf8ReplacesEachBadSubpartOnce) {
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {hex("FF41"), u({0xFFFD, 'A'})},
        {hex("E28241"), u({0xFFFD, 'A'})},         // a cut sequence is one replacement
        {hex("F080"), u({0xFFFD, 0xFFFD})},         // 80 cannot follow F0
        {hex("EDA080"), u({0xFFFD, 0xFFFD, 0xFFFD})},
        {hex("61E2"), u({'a', 0xFFFD})},
        {hex("EFBBBF61"), u({0xFEFF, 'a'})},        // a forced decode keeps the byte order mark
        {hex("C3A9E282AC"), u({0xE9, 0x20AC})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decodeUtf8Lenient(c.bytes), c.text) << c.bytes.toHex().constData();
        // Strict decoding must succeed exactly where the lenient one replaced nothing. This works
        // because no row encodes U+FFFD itself; a row with EF BF BD would be valid and still
        // contain it.
        EXPECT_EQ(decodeUtf8Strict(c.bytes).has_value(), !c.text.contains(QChar(0xFFFD))) << c.bytes.toHex().constData();
    }
}

// The kind depends on whether a CR LF pair occurs: a pair together with a lone CR or LF is
// "Mixed", while a lone CR and a lone LF without any pair count as "CR".
TEST(TextDecodingTest, LineEndingKindAndSplitting) {
    const struct {
        QString text;
        QString kind;
        QStringList keep;
        // A pair is taken as one break and a CR before it as another, so "a\r\r\nb" gives "a", an
        // empty line and "b".
        QStringList ignore;
    } cases[] = {
        {"a\rb\nc", "CR", {"a\rb", "c"}, {"a", "b", "c"}},
        {"a\r\nb\nc", "Mixed", {"a\r", "b", "c"}, {"a", "b", "c"}},
        {"a\r\nb\rc", "Mixed", {"a\r", "b\rc"}, {"a", "b", "c"}},
        {"a\r\nb\r\n", "CRLF", {"a\r", "b\r", ""}, {"a", "b", ""}},
        {"a\rb\r", "CR", {"a\rb\r"}, {"a", "b", ""}},
        {"a\n", "LF", {"a", ""}, {"a", ""}},
        {"a\r\r\nb", "Mixed", {"a\r\r", "b"}, {"a", "", "b"}},
        {"", kLineEndingNone, {""}, {""}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lineEndingKind(c.text), c.kind) << c.text.toStdString();
        EXPECT_EQ(splitDecodedLines(c.text, false), c.keep) << c.text.toStdString();
        EXPECT_EQ(splitDecodedLines(c.text, true), c.ignore) << c.text.toStdString();
    }
}

TEST(TextDecodingTest, FilesReadByDetectionOrForcedEncoding) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    writeBytes(path, hex("80FF410D0A"));
    auto detected = readTextFile(path);
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->encoding, "Latin-1");
    EXPECT_EQ(detected->lines, QStringList({u({0x20AC, 0xFF, 'A', '\r'}), ""}));

    // Forced "Latin-1" maps bytes straight to code points, so 80 stays U+0080, whereas detection,
    // which reports the same name, reads it as U+20AC.
    EXPECT_EQ(decodeWithEncoding(path, "Latin-1"), QStringList({u({0x80, 0xFF, 'A', '\r'}), ""}));
    // An encoding name that is not known is read like "Latin-1" instead of failing. The third
    // argument drops the CR here.
    EXPECT_EQ(decodeWithEncoding(path, "something else", true), QStringList({u({0x80, 0xFF, 'A'}), ""}));
    // A forced UTF-8 decode is the lenient one: 80 and FF each become U+FFFD and the read still
    // succeeds.
    EXPECT_EQ(decodeWithEncoding(path, "UTF-8"), QStringList({u({0xFFFD, 0xFFFD, 'A', '\r'}), ""}));

    writeBytes(path, hex("FFFE61000A0062"));
    // A forced decode keeps the byte order mark as a character, and the odd last byte 62 is
    // dropped.
    EXPECT_EQ(decodeWithEncoding(path, "UTF-16 LE"), QStringList({u({0xFEFF, 'a'}), ""}));
    // In the other byte order 0A 00 is U+0A00 and not a line feed, so nothing cuts the text and it
    // stays one line.
    EXPECT_EQ(decodeWithEncoding(path, "UTF-16 BE"), QStringList({u({0xFFFE, 0x6100, 0x0A00})}));

    // The comparison's readers give the same lines, kept in one block of units.
    for (const QByteArray &bytes : {hex("80FF410D0A"), hex("FFFE61000A0062"), hex("0D0A0D610D")}) {
        writeBytes(path, bytes);
        for (const bool ignoreLineEndings : {false, true}) {
            SCOPED_TRACE(bytes.toHex().toStdString() + (ignoreLineEndings ? " ignoring line endings" : ""));
            // Checked before use, since the lines below dereference it.
            const std::optional<DecodedTextLines> block = readTextFileLines(path, ignoreLineEndings);
            ASSERT_TRUE(block);
            EXPECT_EQ(block->lines.toStringList(), readTextFile(path, ignoreLineEndings)->lines);
            for (const QString &encoding : {"UTF-8", "UTF-16 LE", "UTF-16 BE", "Latin-1"})
                EXPECT_EQ(decodeLinesWithEncoding(path, encoding, ignoreLineEndings)->toStringList(),
                          decodeWithEncoding(path, encoding, ignoreLineEndings));
        }
    }

    // Failures give none rather than an empty text the caller would compare.
    for (const QString &bad : {dir.filePath("missing.txt"), dir.path()}) {
        EXPECT_FALSE(readTextFile(bad)) << bad.toStdString();
        EXPECT_FALSE(decodeWithEncoding(bad, "UTF-8")) << bad.toStdString();
        EXPECT_FALSE(readTextFileLines(bad)) << bad.toStdString();
        EXPECT_FALSE(decodeLinesWithEncoding(bad, "UTF-8")) << bad.toStdString();
    }
}

TEST(TextDecodingTest, LooksLikeTextChecksTheFirst8192Bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    QByteArray bytes(8193, 'x');
    // Index 8192 is the 8193rd byte, the first one past the part that is looked at, so this NUL
    // goes unnoticed.
    bytes[8192] = '\0';
    writeBytes(path, bytes);
    EXPECT_TRUE(looksLikeTextFile(path));
    // Index 8191 is the last byte looked at, so a NUL here makes the file count as binary.
    bytes[8191] = '\0';
    writeBytes(path, bytes);
    EXPECT_FALSE(looksLikeTextFile(path));
    // An empty file counts as text, unlike a missing file or a folder.
    writeBytes(path, QByteArray());
    EXPECT_TRUE(looksLikeTextFile(path));
    EXPECT_FALSE(looksLikeTextFile(dir.filePath("missing")));
    EXPECT_FALSE(looksLikeTextFile(dir.path()));
}

TEST(TextDecodingTest, Utf8EncoderReplacesOnlyLoneSurrogates) {
    // A proper surrogate pair is joined into one four-byte sequence, F0 9F 98 80, and is not
    // encoded half by half.
    EXPECT_EQ(encodeUtf8(u({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00})), hex("61C3A9E282ACF09F9880"));
    // A low half without a high one and a high half at the end each become EF BF BD; the encoder
    // does not fail on them.
    EXPECT_EQ(encodeUtf8(u({0xDC00, 'x', 0xD800})), hex("EFBFBD78EFBFBD"));
}

// Saving encodes the lines one by one: the bytes are those of the joined text in the encoding,
// for every encoding, break and mix of breaks, and a character the encoding cannot hold fails
// the same way.
TEST(TextDecodingTest, LinesEncodeForSavingAsTheirJoinedText) {
    // The order matters: the first six pieces can all be written in windows-1252, the last four
    // cannot. Odd rounds draw from the first six alone, so that Latin-1 also gets texts that
    // succeed.
    const QStringList pieces = {"a", "bcdefghijklmnop", "\r", "\t", "\u00e9", "\u20ac", "\U0001F600",
                                u({0xD800}), u({0xDC00}), "\u0100"};
    const QList<TextFileEncoding> encodings = {{kEncodingUtf8, false}, {kEncodingUtf8, true},
                                               {kEncodingUtf16Le, true}, {kEncodingUtf16Be, false},
                                               {kEncodingLatin1, false}};
    const QList<LineBreaks> breaks = {{"\n", false}, {"\r\n", false}, {"\r", false}, {"\r\n", true}};
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        QStringList lines;
        // Gives 0 to 8 lines of 0 to 5 pieces each, so empty lists and empty lines come up as
        // well.
        for (int n = int(rng() % 9); n > 0; --n) {
            QString line;
            for (int k = int(rng() % 6); k > 0; --k)
                line += pieces[int(rng() % (round % 2 ? 6 : pieces.size()))];
            lines << line;
        }
        const TextFileEncoding &encoding = encodings[round % encodings.size()];
        // Moves on once per full pass over the encodings, so the 5 encodings and 4 breaks meet in
        // all 20 pairs, each 20 times in 400 rounds.
        const LineBreaks &lineBreaks = breaks[(round / encodings.size()) % breaks.size()];
        SCOPED_TRACE(encoding.encoding.toStdString() + " " + QStringList(lines).join("|").toUtf8().toHex().toStdString());
        // A call that throws leaves its optional empty and fills its error text. Comparing both
        // afterwards covers success and failure alike: if only one side throws, the optionals
        // differ.
        std::optional<QByteArray> joined, byLine;
        QString joinedError, byLineError;
        try {
            joined = encodeText(joinLinesForSave(lines, lineBreaks), encoding);
        } catch (const FileWriteError &e) {
            joinedError = e.message();
        }
        try {
            byLine = encodeLinesForSave(lines, lineBreaks, encoding);
        } catch (const FileWriteError &e) {
            byLineError = e.message();
        }
        EXPECT_EQ(byLine, joined);
        EXPECT_EQ(byLineError, joinedError);
    }
}

// Googletest builds a new fixture object for each test, so each one starts with an empty folder of
// its own, which is removed when the object goes.
class UserFileWriteTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST_F(UserFileWriteTest, WritesOnlyInsideASaveFlow) {
    const QString p = path("out.txt");
    // Outside WriteGuard::run the write is refused before the file is even created.
    EXPECT_THROW(writeUserTextFile(p, "x"), StateError);
    EXPECT_FALSE(QFile::exists(p));

    writeBytes(p, "old");
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    WriteGuard::run([&] { writeUserTextFile(p, u({0xE9, '\n'})); });
    EXPECT_EQ(readBytes(p), hex("C3A90A")); // UTF-8, no byte order mark
    // Besides the owner, group and other bits Qt reports what the current user may do, which
    // depends on who runs the test. Those bits are masked out before comparing.
    const auto userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFile::permissions(p) & ~userBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Hidden files are listed too, since a leftover temporary file may have a name that starts
    // with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.txt"})); // no leftovers
}

TEST_F(UserFileWriteTest, FailedWriteThrowsAndLeavesNothingHalfWritten) {
    // The missing folders are not created on the way; the write fails.
    const QString intoMissingFolder = path("no/such/dir/x.txt");
    EXPECT_THROW(WriteGuard::run([&] { writeUserTextFile(intoMissingFolder, "x"); }), FileWriteError);
    // A folder in the way of the target: refused, the folder is untouched.
    QDir(dir.path()).mkdir("taken");
    EXPECT_THROW(WriteGuard::run([&] { writeUserTextFile(path("taken"), "x"); }), FileWriteError);
    EXPECT_TRUE(QFileInfo(path("taken")).isDir());
    // The guard must count back down even when the function it runs throws, or later writes would
    // pass as if they were inside a save.
    EXPECT_EQ(WriteGuard::depth(), 0);
}

TEST_F(UserFileWriteTest, WritesThroughASymbolicLinkToItsTarget) {
    writeBytes(path("real.txt"), "old");
    ASSERT_TRUE(QFile::link(path("real.txt"), path("link.txt")));
    WriteGuard::run([&] { writeUserTextFile(path("link.txt"), "new"); });
    // Moving a new file onto the link's own path would have turned it into a plain file; the link
    // must survive and its target get the bytes.
    EXPECT_TRUE(QFileInfo(path("link.txt")).isSymLink());
    EXPECT_EQ(readBytes(path("real.txt")), "new");
}

// Reading a file, keeping its lines as an edit and saving them again must give back the same
// lines; the bytes keep the file's own encoding, byte order mark and line breaks.
TEST_F(UserFileWriteTest, SavedEditsRoundTripByteForByte) {
    const struct {
        const char *name;
        QByteArray original;
        bool ignoreLineEndings;
        QByteArray saved;
    } cases[] = {
        {"lf with final break", "a\nb\n", false, "a\nb\n"},
        {"lf without final break", "a\nb", false, "a\nb"},
        {"crlf without final break", "a\r\nb\r\nc", false, "a\r\nb\r\nc"},
        {"crlf with final break", "a\r\nb\r\n", false, "a\r\nb\r\n"},
        {"crlf read ignoring line endings", "a\r\nb\r\n", true, "a\r\nb\r\n"},
        {"cr only", "a\rb\rc", false, "a\rb\rc"},
        {"cr read ignoring line endings", "a\rb\r", true, "a\rb\r"},
        {"mixed, lf first", "a\nb\r\nc\rd\n", false, "a\nb\r\nc\rd\n"},
        {"mixed, crlf first", "a\r\nb\nc", false, "a\r\nb\nc"},
        {"cr and lf without pairs", "a\rb\nc\n", false, "a\rb\nc\n"},
        {"utf-8 bom kept", hex("EFBBBF") + "x\r\ny", false, hex("EFBBBF") + "x\r\ny"},
        {"utf-16 le crlf", hex("FFFE61000D000A0062000D000A00"), false, hex("FFFE61000D000A0062000D000A00")},
        {"utf-16 le crlf ignoring line endings", hex("FFFE61000D000A0062000D000A00"), true,
         hex("FFFE61000D000A0062000D000A00")},
        {"utf-16 be lf", hex("FEFF00E9000A20AC"), false, hex("FEFF00E9000A20AC")},
        {"windows-1252", hex("636166E920800D0A"), false, hex("636166E920800D0A")},
        {"undefined windows-1252 bytes", hex("818D8F909D0A"), false, hex("818D8F909D0A")},
        {"empty", "", false, ""},
    };
    for (const auto &c : cases) {
        const QString p = path("rt.txt");
        // The file stands before the edit is set, because a save refuses a path at which another
        // file has been put since the edits began.
        writeBytes(p, c.original);
        const auto read = readTextFile(p, c.ignoreLineEndings);
        ASSERT_TRUE(read) << c.name;
        EditedDocuments docs;
        docs.setDocumentLines(p, read->lines);
        // The save is told neither the encoding nor how the lines were read; it takes both from
        // the file on disk. "a\r\nb\r\n" read ignoring endings gives "a", "b" and "", and the save
        // must put the CRs back. Read the other way the lines still hold their CRs, which must not
        // be doubled.
        WriteGuard::run([&] { saveDocumentLines(docs, p); });
        EXPECT_EQ(readBytes(p), c.saved) << c.name;
        EXPECT_EQ(readTextFile(p, c.ignoreLineEndings)->lines, read->lines) << c.name;
        EXPECT_FALSE(docs.hasDocumentLines(p)) << c.name;
    }
}

TEST_F(UserFileWriteTest, EditedLinesTakeTheFilesLineBreak) {
    const struct {
        const char *name;
        // Supplies the encoding and the kind of break; its old text is replaced. For "old\r\n" the
        // lines "x", "y" and "" become x\r\ny\r\n, where the empty last line is what yields the
        // final break.
        QByteArray existing;
        QStringList lines;
        QByteArray saved;
    } cases[] = {
        {"crlf file", "old\r\n", {"x", "y", ""}, "x\r\ny\r\n"},
        {"cr file", "o\rl\rd", {"x", "y"}, "x\ry"},
        {"lf file", "o\nld", {"x", "y", ""}, "x\ny\n"},
        {"no break in file", "old", {"x", "y"}, "x\ny"},
        // A new line typed into a CR LF file has no CR of its own; the kept ones are not doubled.
        {"kept and new lines in a crlf file", "a\r\nb\r\n", {"a\r", "new", "b\r", ""}, "a\r\nnew\r\nb\r\n"},
        // Lines whose breaks were all ignored take the kind found at the start of a mixed file.
        {"mixed file read ignoring line endings", "a\r\nb\nc", {"a", "b", "c"}, "a\r\nb\r\nc"},
        {"a break kind found only after the first 4096 bytes", QByteArray(5000, 'x') + "\r\n", {"x", "y"}, "x\ny"},
        {"utf-16 crlf is crlf, not cr", hex("FFFE78000D000A00"), {"x", "y"}, hex("FFFE78000D000A007900")},
        // A lone CR and a lone LF, no pair: the file mixes its breaks and keeps its own bytes.
        {"cr and lf alone, never as a pair", "a\rb\nc", {"a\rb", "c"}, "a\rb\nc"},
        {"windows-1252 file with crlf", "\xE9\r\n", {"x", "y"}, "x\r\ny"},
    };
    for (const auto &c : cases) {
        const QString p = path("sep.txt");
        writeBytes(p, c.existing);
        EditedDocuments docs;
        docs.setDocumentLines(p, c.lines);
        WriteGuard::run([&] { saveDocumentLines(docs, p); });
        EXPECT_EQ(readBytes(p), c.saved) << c.name;
    }
    // A file that does not exist yet (a new merge output) gets LF.
    EditedDocuments docs;
    docs.setDocumentLines(path("new.txt"), {"x", "y"});
    WriteGuard::run([&] { saveDocumentLines(docs, path("new.txt")); });
    EXPECT_EQ(readBytes(path("new.txt")), "x\ny");
}

TEST_F(UserFileWriteTest, SaveDropsEditHistoryAndCacheThenNotifies) {
    const QString p = path("a.txt");
    writeBytes(p, "old");
    EditedDocuments docs;
    docs.setDocumentLines(p, {"new"});
    // A second edit, for another path, shows below that saving one document leaves the others'
    // edits alone.
    docs.setDocumentLines(path("other.txt"), {"keep"});
    QStringList calls;
    DocumentSaveHooks hooks{[&](const QString &x) { calls << "undo " + x; },
                            [&](const QString &x) { calls << "cache " + x; }};
    // Connected after both edits are set, so that signals raised by setting them stay out of the
    // recorded calls.
    QObject::connect(&docs, &EditedDocuments::changed, [&] { calls << "changed"; });

    // Outside a save flow: refused, nothing written, nothing dropped, nobody notified.
    EXPECT_THROW(saveDocumentLines(docs, p, hooks), StateError);
    EXPECT_EQ(readBytes(p), "old");
    EXPECT_TRUE(docs.hasDocumentLines(p));
    EXPECT_TRUE(calls.isEmpty());

    WriteGuard::run([&] { saveDocumentLines(docs, p, hooks); });
    EXPECT_EQ(readBytes(p), "new");
    // The order is part of what is promised: history and cache are dropped before the one change
    // signal, so whoever listens to it does not meet stale ones.
    EXPECT_EQ(calls, QStringList({"undo " + p, "cache " + p, "changed"}));
    EXPECT_FALSE(docs.hasDocumentLines(p));
    EXPECT_TRUE(docs.hasDocumentLines(path("other.txt")));

    // Without edits there is nothing to write.
    calls.clear();
    // A save without edits is no error; it returns without calling the hooks or signalling a
    // change.
    WriteGuard::run([&] { saveDocumentLines(docs, p, hooks); });
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(UserFileWriteTest, FailedSaveKeepsTheEdit) {
    // A folder at the target path makes the write itself fail, after the edit has been accepted.
    QDir(dir.path()).mkdir("folder");
    const QString p = path("folder");
    EditedDocuments docs;
    docs.setDocumentLines(p, {"x"});
    bool hookCalled = false;
    DocumentSaveHooks hooks{[&](const QString &) { hookCalled = true; }, {}};
    EXPECT_THROW(WriteGuard::run([&] { saveDocumentLines(docs, p, hooks); }), FileWriteError);
    EXPECT_TRUE(docs.hasDocumentLines(p));
    // The hooks belong to a finished save; running one here would throw away the undo history of
    // an edit that still exists.
    EXPECT_FALSE(hookCalled);
}


// An edit is written in the file's encoding; a forced encoding takes the place of detection, and
// a character the encoding cannot hold fails the save instead of being replaced.
TEST_F(UserFileWriteTest, EditsAreWrittenInTheFilesEncoding) {
    const struct {
        const char *name;
        QByteArray existing;
        // Without a value the encoding is detected from the existing bytes. 61 00 has no mark and
        // would be detected as UTF-8, so that row needs the forced name, and its result gets no
        // mark either.
        std::optional<QString> forced;
        QStringList lines;
        QByteArray saved; // empty: the save fails and the file keeps its bytes
    } cases[] = {
        {"latin-1 edit", hex("E90A"), std::nullopt, {QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"), ""},
         hex("E974E920800A")},
        {"utf-16 be edit", hex("FEFF0061"), std::nullopt, {QString::fromUtf8("\xE2\x82\xAC")}, hex("FEFF20AC")},
        {"utf-8 with mark", hex("EFBBBF61"), std::nullopt, {"b"}, hex("EFBBBF62")},
        {"forced utf-16 le without mark", hex("6100"), QString(kEncodingUtf16Le), {"bc"}, hex("62006300")},
        {"latin-1 cannot hold a cjk character", hex("E90A"), std::nullopt, {QString::fromUtf8("\xE6\xBC\xA2")}, {}},
        {"latin-1 cannot hold an emoji", hex("E9"), std::nullopt, {QString::fromUtf8("\xF0\x9F\x98\x80")}, {}},
    };
    for (const auto &c : cases) {
        const QString p = path("enc.txt");
        writeBytes(p, c.existing);
        EditedDocuments docs;
        docs.setDocumentLines(p, c.lines);
        // Empty expected bytes stand for a failing save, so this table cannot hold a row that
        // expects an empty file.
        if (c.saved.isEmpty()) {
            EXPECT_THROW(WriteGuard::run([&] { saveDocumentLines(docs, p, {}, c.forced); }), FileWriteError) << c.name;
            EXPECT_EQ(readBytes(p), c.existing) << c.name;
            // The edit has to outlive the failure, as the file still holds the old text and the
            // new lines exist nowhere else.
            EXPECT_TRUE(docs.hasDocumentLines(p)) << c.name;
        } else {
            // The empty braces leave both hooks unset and the save still goes through, so a caller
            // may leave them out.
            WriteGuard::run([&] { saveDocumentLines(docs, p, {}, c.forced); });
            EXPECT_EQ(readBytes(p), c.saved) << c.name;
        }
    }
}
