// A seeded mutation loop over the PDF fixtures: every mutated file must open or fail with an
// error of the engine's family, never crash, hang, or take memory without bound. The budget is
// small by default (CI); PELIDORN_PDF_FUZZ_ITERATIONS, PELIDORN_PDF_FUZZ_SECONDS and
// PELIDORN_PDF_FUZZ_SEED widen or move it for a longer run.

#include "pdf/pdf_cff.h"
#include "pdf/pdf_cjk_fonts.h"
#include "pdf/pdf_cmap.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_glyph_outlines.h"
#include "pdf/pdf_text.h"
#include "pdf/pdf_truetype.h"

#include "pdf/builder.h"
#include "pdf/cff_builder.h"
#include "pdf/printers.h"
#include "pdf/type1_builder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <random>

using namespace pelidorn;

namespace {
// An unset variable reads as an empty string, which toLongLong refuses, so it falls back just like
// text that is not a whole number. Negative values pass: an iteration count of -1 makes the loops
// run zero times.
qint64 envNumber(const char *name, qint64 fallback) {
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? v : fallback;
}

// Seeds beyond the fixture files: the structures the files from qpdf and ghostscript lack.
QList<QByteArray> syntheticSeeds() {
    QList<QByteArray> seeds;
    {
        pdftest::PdfBuilder b;
        b.catalog("<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 200 200] >>");
        // The page carries no MediaBox of its own, so it has to be inherited from the Pages node.
        // Its three content streams go through four filters, named by their short forms.
        b.obj(3, "<< /Type /Page /Contents [4 0 R 5 0 R 6 0 R] /Rotate 90 >>");
        // The chain is undone from left to right, hex digits first and then LZW. The null keeps
        // DecodeParms paired with the filters, so that EarlyChange reaches LZW and not the hex
        // filter.
        b.stream(4, "<< /Filter [/AHx /LZW] /DecodeParms [null << /EarlyChange 0 >>]", "800B6050220C0C8501>");
        b.stream(5, "<< /Filter /A85", "<~87cURDZ~>");
        // In run-length data the byte 02 copies the next three bytes and 80 ends the data.
        b.stream(6, "<< /Filter /RL", QByteArray::fromHex("0241424380"));
        // The stream's length refers to the object it belongs to, so a reader that resolves
        // /Length while reading object 7 comes back to object 7.
        b.obj(7, "<< /Length 7 0 R >>\nstream\nself\nendstream");
        b.xrefTable({1, 2, 3, 4, 5, 6, 7}, "/Root 1 0 R");
        seeds << b.data;
    }
    {
        pdftest::PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // Objects 2 and 3 exist only inside object stream 5. The leading pairs of object number
        // and offset, with their last space, take nine bytes, which is what /First 9 states.
        const QByteArray inner = "2 0 3 30 << /Type /Pages /Kids [3 0 R] >> << /Type /Page /Contents 4 0 R >>";
        b.stream(5, "<< /Type /ObjStm /N 2 /First 9 /Filter /FlateDecode", pdftest::deflate(inner));
        // With four columns a predictor row is five bytes, a tag and its data, so these 15 bytes
        // are three rows. The second has tag 2 (Up): 01 01 01 01 added to 01 02 03 04 above gives
        // 02 03 04 05.
        b.stream(4, "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>",
                 pdftest::deflate(QByteArray::fromHex("000102030402010101010000000000")));
        // Taken before the cross-reference stream is appended, since that stream lists its own
        // offset in its last row and startxref points to it. Objects 1, 4 and 5 are already
        // written, so their offsets are known as well.
        const qint64 at = b.data.size();
        QByteArray rows;
        // A row follows /W [1 2 1]: one byte of type, two of big-endian value, one more field. Its
        // position is the object number, hence seven rows for /Size 7. Type 1 holds a byte offset,
        // which must stay below 65536 here; type 2 holds the object stream's number and the index
        // within it.
        auto row = [&](int t, int f2, int f3) { rows += char(t); rows += char(f2 >> 8); rows += char(f2); rows += char(f3); };
        row(0, 0, 255);
        row(1, int(b.offsets[1]), 0);
        row(2, 5, 0);
        row(2, 5, 1);
        row(1, int(b.offsets[4]), 0);
        row(1, int(b.offsets[5]), 0);
        row(1, int(at), 0);
        b.stream(6, "<< /Type /XRef /W [1 2 1] /Size 7 /Root 1 0 R /Filter /FlateDecode", pdftest::deflate(rows));
        b.startxref(at);
        seeds << b.data;
    }
    {
        // Text through a composite font, a simple font with Differences, a form and an inline image.
        pdftest::PdfBuilder b;
        b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> "
                 "/XObject << /X1 9 0 R >> >> /Contents 4 0 R >>");
        b.stream(4, "<<", "q 1 0 0 1 10 10 cm BT /F1 12 Tf 14 TL (Hello) Tj T* [(W) -120 (orld)] TJ /F2 10 Tf "
                          "<00010002> Tj 1 2 (q) \" ET Q /X1 Do BI /W 1 /H 1 /BPC 8 /CS /G ID x EI");
        // Differences counts up from each number: 65 becomes fi, 66 becomes uni0041, and the count
        // restarts at 128 for Euro.
        b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
                 "/Differences [65 /fi /uni0041 128 /Euro] >> /FirstChar 32 /LastChar 40 /Widths [250 300 400] >>");
        b.obj(6, "<< /Type /Font /Subtype /Type0 /Encoding 10 0 R /DescendantFonts [7 0 R] /ToUnicode 8 0 R >>");
        // Both forms of /W are present: the list gives CID 1 a width of 500 and CID 2 one of 600,
        // the range gives CIDs 10 to 20 a width of 300. Other CIDs take the 700 of /DW.
        b.obj(7, "<< /Type /Font /Subtype /CIDFontType0 /DW 700 /W [1 [500 600] 10 20 300] >>");
        b.stream(8, "<<", "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                          "1 beginbfrange <0001> <0005> <0041> endbfrange 1 beginbfchar <0002> [<0042> <0043>] endbfchar");
        b.stream(9, "<< /Type /XObject /Subtype /Form /Matrix [1 0 0 1 5 5] /Resources << /Font << /F1 5 0 R >> >>",
                 "BT /F1 9 Tf (in a form) Tj ET");
        // Codes of one and two bytes are mixed: a byte up to 80 stands alone, while one from 81 on
        // takes a second byte with it.
        b.stream(10, "<< /Type /CMap", "1 begincodespacerange <00> <80> <8100> <FFFF> endcodespacerange "
                                       "1 begincidrange <0000> <FFFF> 0 endcidrange");
        b.xrefTable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "/Root 1 0 R");
        seeds << b.data;
    }
    {
        // Paths, clips, colours, alphas and images (an Indexed palette, an image mask, inline data).
        pdftest::PdfBuilder b;
        b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /ExtGState << /G 7 0 R >> "
                 "/XObject << /I 5 0 R /M 6 0 R /F 8 0 R >> >> /Contents 4 0 R >>");
        // The inline image at the end needs 2 x 2 pixels of three bytes, which are the 12 bytes
        // its 24 hex digits give.
        b.stream(4, "<<", "q 2 w 1 0 0 RG 0.5 g 10 10 m 20 20 l 30 10 40 40 50 10 c 1 2 3 4 v 5 6 7 8 y h S "
                          "0 0 100 100 re W* n /G gs 0 0 1 0 k 1 1 1 1 K 0.2 0.3 0.4 sc /P scn 5 5 20 20 re B* Q "
                          "q 100 0 0 50 10 10 cm /I Do /M Do Q /F Do "
                          "BI /W 2 /H 2 /BPC 8 /CS /RGB /F /AHx ID 00112233445566778899AABB EI");
        // The highest palette index is 1, so the lookup string holds two CMYK entries of four
        // bytes each.
        b.stream(5, "<< /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceCMYK 1 "
                    "<00000000FF000000>] /Decode [0 1]",
                 "AB");
        // Eight one-bit pixels fit in one byte: U is 0x55, binary 01010101, so the mask alternates
        // from pixel to pixel.
        b.stream(6, "<< /Subtype /Image /Width 8 /Height 1 /ImageMask true", "U");
        b.obj(7, "<< /ca 0.5 /CA 0.25 >>");
        b.stream(8, "<< /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0]", "0 0 m 10 10 l f");
        b.xrefTable({1, 2, 3, 4, 5, 6, 7, 8}, "/Root 1 0 R");
        seeds << b.data;
    }
    return seeds;
}

// Produces damaged files from a list of seeds. One generator drives each choice and moves on with
// each call, so a given file depends on the seed number, on the order and content of the seed list
// and on the calls before it. To get iteration 500 again, the run has to start from 0 with the
// same list. The list must not be empty, because next() indexes it unconditionally.
class Mutator {
public:
    Mutator(quint64 seed, QList<QByteArray> seeds) : m_rng(seed), m_seeds(std::move(seeds)) {}

    // Works on a copy of a seed, so damage does not build up from one file to the next, and
    // applies one to four mutations to it. The result can be empty when the last round cuts
    // everything away.
    QByteArray next() {
        QByteArray d = m_seeds[pick(m_seeds.size())];
        const int rounds = 1 + pick(4);
        for (int r = 0; r < rounds; ++r)
            mutate(d);
        return d;
    }

private:
    // Gives a number from 0 to n - 1. The distribution requires its lower bound not to exceed its
    // upper one, so an n of zero or less is answered with 0 directly.
    int pick(qint64 n) { return n <= 0 ? 0 : int(std::uniform_int_distribution<qint64>(0, n - 1)(m_rng)); }

    void mutate(QByteArray &d) {
        // Besides bare delimiters the list has values aimed at particular checks: /Kids that name
        // object 2 twice, a number too large for 64 bits, the lowest 64-bit and 32-bit integers,
        // whose negation overflows, and a predictor row of almost 100 million columns.
        static const QByteArray tokens[] = {
            "endstream", "stream\n", "obj", "endobj", " R ", "xref\n", "trailer", "startxref\n", "<<", ">>", "[", "]",
            "(", ")", "/Length 1 0 R", "/Length -5", "/Filter /FlateDecode", "/Filter /LZW", "/Filter /RL",
            "/DecodeParms << /Predictor 15 /Columns 99999999 /Colors 4 >>", "/Kids [2 0 R 2 0 R]", "/Prev 0",
            "/XRefStm 9", "/N 99999 /First -7", "/W [9 9 9]", "/Index [0 999999999]", "99999999999999999999",
            "-9223372036854775808", "1e400", "\xa0", "#", "%", "\r\n", "/Type /Catalog", "/Encrypt null",
            "0 0 obj", "1 0 obj", "/Rotate -2147483648", "/MediaBox [1 2 R]"};
        // An earlier round may have removed every byte. The cases below index into the data, so
        // the round is spent on taking a fresh seed instead.
        if (d.isEmpty()) {
            d = m_seeds[pick(m_seeds.size())];
            return;
        }
        // Lies between 0 and size - 1, so at least one byte follows it and the lengths computed
        // below from size - at are never zero.
        const int at = pick(d.size());
        switch (pick(10)) {
        case 0: // flip a few bits
            for (int i = 0, n = 1 + pick(8); i < n; ++i)
                d[pick(d.size())] = char(uchar(d[pick(d.size())]) ^ (1 << pick(8)));
            break;
        case 1: // random bytes
            // Each byte goes in at the same position and pushes the earlier ones back. What
            // follows moves by up to 16 bytes, so stored offsets to it no longer fit.
            for (int i = 0, n = 1 + pick(16); i < n; ++i)
                d.insert(at, char(pick(256)));
            break;
        case 2: // delete a range
            // The length runs from 1 to the smaller of 200 and the bytes left, so the range ends
            // within the data.
            d.remove(at, 1 + pick(std::min(d.size() - at, 200)));
            break;
        case 3: { // duplicate a range elsewhere
            const int len = 1 + pick(std::min(d.size() - at, 400));
            d.insert(pick(d.size()), d.mid(at, len));
            break;
        }
        case 4: // truncate
            // At least one byte goes, since the position lies before the end. Position 0 leaves
            // nothing, which the check at the top handles if another round follows.
            d.truncate(at);
            break;
        case 5: // a PDF token where it does the most harm
            d.insert(at, tokens[pick(std::size(tokens))]);
            break;
        case 6: { // replace a token
            const QByteArray &t = tokens[pick(std::size(tokens))];
            // Overwrites as many bytes as the token has, so later offsets stay right and the
            // damage is local. Near the end fewer bytes are left: endstream written four bytes
            // before the end makes the file five bytes longer.
            d.replace(at, std::min<int>(t.size(), d.size() - at), t);
            break;
        }
        case 7: { // change a number
            // Looks forward for the next digit, then for the end of its run. A position inside a
            // number replaces just its tail: landing on the 2 of 612 and drawing -1 gives 61-1.
            int p = at;
            while (p < d.size() && !(d[p] >= '0' && d[p] <= '9'))
                ++p;
            int e = p;
            while (e < d.size() && d[e] >= '0' && d[e] <= '9')
                ++e;
            static const QByteArray numbers[] = {"0", "1", "-1", "7", "65535", "2147483648", "99999999999999999999", "-0"};
            // Without a digit up to the end the round changes nothing.
            if (p < d.size())
                d.replace(p, e - p, numbers[pick(std::size(numbers))]);
            break;
        }
        case 8: // deep nesting
            // Up to 5000 openers in a row; a parser that recurses for each one without a depth
            // limit could exhaust the stack.
            d.insert(at, QByteArray(1 + pick(5000), pick(2) ? '[' : '<'));
            break;
        default: { // splice in a piece of another seed
            // The other seed may be the same one again. The piece is at most 2000 bytes, which
            // bounds how much a round can add this way.
            const QByteArray &o = m_seeds[pick(m_seeds.size())];
            const int from = pick(o.size());
            d.insert(at, o.mid(from, 1 + pick(std::min(o.size() - from, 2000))));
            break;
        }
        }
    }

    std::mt19937_64 m_rng;
    QList<QByteArray> m_seeds;
};

// On Linux ru_maxrss is in KiB. It is a high-water mark of the whole process, so it does not fall
// when memory is released and includes tests that ran earlier in the same process.
long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

// A PdfException counts as a proper refusal, while another standard exception is recorded as a
// failure and the loop goes on. A crash or a hang is not caught here: it ends or stalls the test
// process, as the time budget is looked at only between files.
TEST(PdfFuzz, MutatedFilesOpenOrFailCleanly) {
    QList<QByteArray> seeds = syntheticSeeds();
    const QDir dir(QStringLiteral(PELIDORN_FIXTURES "/pdf"));
    // Sorting by name fixes the order of the seeds, without which the same seed number would give
    // different files on another machine. Adding or renaming a fixture changes the sequence too.
    for (const QString &name : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        seeds << f.readAll();
    }
    // Four seeds are synthetic, so this asks for at least six fixture files and stops a run whose
    // fixture directory was not found.
    ASSERT_GE(seeds.size(), 10);

    const qint64 iterations = envNumber("PELIDORN_PDF_FUZZ_ITERATIONS", 20000);
    const qint64 seconds = envNumber("PELIDORN_PDF_FUZZ_SECONDS", 120);
    const quint64 seed = quint64(envNumber("PELIDORN_PDF_FUZZ_SEED", 24));
    Mutator mutator(seed, seeds);
    QElapsedTimer total;
    total.start();
    qint64 done = 0, opened = 0, slowestMs = 0, slowestAt = -1;
    // Whichever budget ends first stops the loop. The defaults are 20000 files or 120 seconds.
    for (; done < iterations && total.elapsed() < seconds * 1000; ++done) {
        const QByteArray file = mutator.next();
        // Started after the mutation, so the time is that of the engine and not of the mutator.
        QElapsedTimer one;
        one.start();
        // The handlers are ordered: the engine's own exception is taken first and dropped, so what
        // arrives at the second one is an exception of a different kind.
        try {
            PdfDocument doc = openPdfDocument(file);
            ++opened;
            // Fonts and content streams too: every page is interpreted for its text, with a smaller budget
            // than extraction's so that one self-calling form does not take the loop's time.
            PdfFontCache fonts;
            for (PdfPage &page : doc.pages()) {
                // Each page has its own handler, so an error on one page does not keep the
                // following pages from being interpreted.
                try {
                    PdfContentInterpreter interpreter(doc.store(), fonts);
                    interpreter.setOperationBudget(200'000);
                    interpreter.setCollectGraphics(true);
                    for (const PdfTextRun &run : interpreter.interpretPage(page).runs)
                        buildTextFragment(run, 0, 792);
                } catch (const PdfException &) {
                }
            }
        } catch (const PdfException &) {
        } catch (const std::exception &e) {
            // Anything outside the engine's family is a fault; keep the input to reproduce it.
            QFile out(QDir::temp().filePath(QStringLiteral("pelidorn_pdf_fuzz_%1.pdf").arg(done)));
            if (out.open(QIODevice::WriteOnly))
                out.write(file);
            ADD_FAILURE() << "iteration " << done << " (seed " << seed << "): " << e.what() << ", input kept in "
                          << out.fileName().toStdString();
        }
        // The index stays -1 if no file takes a full millisecond. It counts from 0, like the
        // iteration in the failure messages.
        if (one.elapsed() > slowestMs) {
            slowestMs = one.elapsed();
            slowestAt = done;
        }
    }
    std::printf("pdf fuzz: %lld files (%lld opened) in %lld ms, seed %llu; slowest %lld ms (#%lld); peak RSS %ld MiB\n",
                done, opened, qint64(total.elapsed()), static_cast<unsigned long long>(seed), slowestMs, slowestAt,
                peakRssKiB() / 1024);
    // Fails a run in which the time budget expired before 200 files, a sign that reading has
    // become very slow. If fewer were asked for, say 50, then 50 are enough.
    EXPECT_GE(done, std::min<qint64>(iterations, 200));
#if !defined(__SANITIZE_ADDRESS__)
    // Each decoded stream is capped at 128 MiB; the whole run stays far below a GiB.
    EXPECT_LT(peakRssKiB(), 1024L * 1024);
#endif
}

namespace {
// Writes the low n bytes of v, highest first, as sfnt tables store numbers: be(1000, 2) gives 03
// E8. Higher bytes are dropped silently, and n must not exceed 4, since a shift by 32 or more is
// undefined.
QByteArray be(quint32 v, int n) {
    QByteArray b;
    for (int i = n - 1; i >= 0; --i)
        b += char(v >> (8 * i));
    return b;
}

// A small sfnt with format 0, 4 and 12 cmap subtables: the mutations reach every reader.
QByteArray syntheticTrueType() {
    QByteArray headT(54, '\0');
    // Bytes 18 and 19 of head are the units per em. The rest stays zero, which also selects the
    // short loca format.
    headT.replace(18, 2, be(1000, 2));
    QByteArray cmap = be(0, 2) + be(3, 2);
    // Format 0 is six bytes of header and one glyph byte for each of 256 codes, hence the length
    // 262.
    QByteArray f0 = be(0, 2) + be(262, 2) + be(0, 2) + QByteArray(256, '\x05');
    // Format 4 with two segments, 0041 to 007A and the closing FFFF. The first one's range offset
    // of 4 is counted from its own word and skips the two offset words, so it lands on the glyph
    // array.
    QByteArray f4 = be(4, 2) + be(0, 2) + be(0, 2) + be(4, 2) + QByteArray(6, '\0') + be(0x7A, 2) + be(0xFFFF, 2) +
                    be(0, 2) + be(0x41, 2) + be(0xFFFF, 2) + be(0, 2) + be(1, 2) + be(4, 2) + be(0, 2) + QByteArray(80, '\x02');
    // One group spans 0x10 to 0x10FFFF, mapped from glyph 3 upwards. A reader that expanded groups
    // into a table would make more than a million entries from it.
    QByteArray f12 = be(12, 2) + be(0, 2) + be(0, 4) + be(0, 4) + be(1, 4) + be(0x10, 4) + be(0x10FFFF, 4) + be(3, 4);
    // Subtable offsets count from the start of cmap, past its four-byte header and three records
    // of eight bytes. They come to 28, 290 and 402.
    const int base = 4 + 3 * 8;
    cmap += be(1, 2) + be(0, 2) + be(base, 4);
    cmap += be(3, 2) + be(1, 2) + be(base + f0.size(), 4);
    cmap += be(3, 2) + be(10, 2) + be(base + f0.size() + f4.size(), 4);
    cmap += f0 + f4 + f12;
    // Short loca entries are halved offsets: 0, 4 and 10 mean bytes 0, 8 and 20, so the two glyphs
    // fill the 20 bytes of glyf. Tags are in ascending order, as the directory expects.
    const QList<QPair<QByteArray, QByteArray>> tables = {
        {"cmap", cmap}, {"glyf", QByteArray(20, '\0')}, {"head", headT}, {"hhea", QByteArray(36, '\0')},
        {"hmtx", QByteArray(8, '\0')}, {"loca", be(0, 2) + be(4, 2) + be(10, 2)}, {"maxp", be(0x5000, 4) + be(2, 2)}};
    QByteArray out = be(0x00010000, 4) + be(quint32(tables.size()), 2) + QByteArray(6, '\0');
    QByteArray data;
    for (const auto &[tag, body] : tables) {
        // The body is appended after its entry is written, so data.size() is still where this
        // table begins. With seven tables the first one lies at 12 + 16 x 7 = 124.
        out += tag + be(0, 4) + be(quint32(12 + 16 * tables.size() + data.size()), 4) + be(quint32(body.size()), 4);
        data += body;
    }
    return out + data;
}
} // namespace

// Five mutators feed the font and CMap readers, and each program that parses is also queried with
// values in and just outside its range. Results are ignored, because only the kind of exception
// matters. Installed fonts join the seeds when present, so a seed number repeats a run only on a
// machine with the same fonts.
TEST(PdfFuzz, MutatedFontProgramsAndCMapsFailCleanly) {
    QList<QByteArray> fonts{syntheticTrueType()};
    QFile liberation(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
    if (liberation.open(QIODevice::ReadOnly))
        fonts << liberation.readAll();
    // Real charstrings (subroutines, hint masks, flex) from an installed CFF font, besides the synthetic one.
    QList<QByteArray> cffPrograms{cfftest::build(cfftest::nameKeyed())};
    QFile urw(QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"));
    if (urw.open(QIODevice::ReadOnly)) {
        const QByteArray otf = urw.readAll();
        if (const auto table = findOttoCffTable(otf))
            cffPrograms << otf.mid(table->offset, table->length);
    }
    // Type 1: whole programs for the reader, and the decrypted charstrings of read ones for the interpreter
    // (encrypted bytes mutated would mostly decrypt to noise the reader refuses).
    QList<QByteArray> type1Programs;
    {
        using namespace type1test;
        Type1Parts parts;
        // A holds a flex: subroutine 1 opens it, seven moves each followed by subroutine 2 give
        // the reference point and two curves, and subroutine 0 closes it. The glyph acute divides
        // 7 by 2 for 3.5, and Aacute builds on both through seac, whose 65 and 194 are A and acute
        // in the standard encoding.
        parts.glyphs = {{"A", cs({20, 600, hsbw, 0, 0, rmoveto, 100, 0, rlineto, 1, callsubr, 10, 0, rmoveto, 2, callsubr,
                                  0, 10, rmoveto, 2, callsubr, 10, 0, rmoveto, 2, callsubr, 0, -10, rmoveto, 2, callsubr,
                                  0, -10, rmoveto, 2, callsubr, 10, 0, rmoveto, 2, callsubr, 0, 10, rmoveto, 2, callsubr,
                                  50, 40, 0, 0, callsubr, closepath, endchar})},
                        {"acute", cs({30, 300, hsbw, 0, 0, rmoveto, 10, 10, rlineto, 7, 2, div_, 0, rlineto, endchar})},
                        {"Aacute", cs({20, 600, hsbw, 30, 50, 200, 65, 194, seac})}};
        type1Programs << program(parts);
    }
    QFile urwType1(QStringLiteral("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1"));
    if (urwType1.open(QIODevice::ReadOnly))
        type1Programs << urwType1.readAll();
    std::vector<Type1Font> type1Fonts;
    QList<QByteArray> type1CharStrings;
    for (const QByteArray &p : type1Programs) {
        // Runs outside a try block: these programs are undamaged, so a refusal here has to end the
        // test.
        type1Fonts.push_back(parseType1Program(p));
        type1CharStrings << type1Fonts.back().bytes;
    }
    // The mappings include awkward cases: a surrogate pair as the text of one code, a range from
    // 00FF to 0101 that carries into the high byte and starts at FFFF, the last 16-bit value, and
    // an array with two texts for three codes.
    const QList<QByteArray> cmaps{
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "2 begincidrange <8140> <817E> 633 <20> <7E> 1 endcidrange\n"
        "1 begincidchar <41> 7 endcidchar\n"
        "2 beginbfchar <01> <0041> <03> <D83DDE00> endbfchar\n"
        "3 beginbfrange <0041> <0043> <0061> <00FF> <0101> <FFFF> <0200> <0202> [<0078> <00790079>] endbfrange\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end"};
    const qint64 iterations = envNumber("PELIDORN_PDF_FUZZ_ITERATIONS", 20000) / 4;
    const quint64 seed = quint64(envNumber("PELIDORN_PDF_FUZZ_SEED", 24));
    // Different seed numbers keep the five mutators from making the same draws in step.
    Mutator fontMutator(seed, fonts), cmapMutator(seed + 1, cmaps), cffMutator(seed + 2, cffPrograms),
        type1Mutator(seed + 3, type1Programs), charStringMutator(seed + 4, type1CharStrings);
    std::mt19937_64 codes(seed);
    qint64 parsed = 0;
    for (qint64 i = 0; i < iterations; ++i) {
        try {
            const TrueTypeFont font = parseTrueType(fontMutator.next());
            ++parsed;
            // Values run from -8 to 0x10FFF7, so negative codes are looked up too.
            for (int k = 0; k < 64; ++k)
                cmapLookup(font, qint64(codes() % 0x110000) - 8);
            // Indices run from -1 to loca.size(). The synthetic font has three loca entries for
            // two glyphs, so -1 to 3 are tried.
            for (int k = 0; k < 8; ++k)
                trueTypeGlyphOutline(font, int(codes() % (font.loca.size() + 2)) - 1);
        } catch (const PdfException &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "font iteration " << i << ": " << e.what();
        }
        try {
            const CffFont cff = parseCffProgram(cffMutator.next());
            cffGlyphIdForName(cff, "A");
            cff.glyphForCid(10);
            for (int k = 0; k < 8; ++k)
                cffGlyphOutline(cff, int(codes() % (cff.charStrings.size() + 2)) - 1);
        } catch (const PdfException &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "CFF iteration " << i << ": " << e.what();
        }
        try {
            const Type1Font t1 = parseType1Program(type1Mutator.next());
            t1.glyphIdForName("A");
            for (int k = 0; k < 8; ++k)
                type1GlyphOutline(t1, int(codes() % (t1.charStrings.size() + 2)) - 1);
        } catch (const PdfException &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "Type 1 iteration " << i << ": " << e.what();
        }
        const QByteArray charStrings = charStringMutator.next();
        // Each font is copied because its bytes are replaced while its glyph ranges stay. The new
        // bytes may be shorter than the ranges say, or come from another font, so ranges that were
        // valid at parsing may not be any more.
        for (Type1Font t1 : type1Fonts) { // the mutated bytes under each font's charstring ranges
            t1.bytes = charStrings;
            for (int k = 0; k < 4; ++k) {
                try {
                    type1GlyphOutline(t1, int(codes() % (t1.charStrings.size() + 2)) - 1);
                } catch (const PdfException &) {
                } catch (const std::exception &e) {
                    ADD_FAILURE() << "Type 1 charstring iteration " << i << ": " << e.what();
                }
            }
        }
        // No handler surrounds the CMap calls, so even a PdfException would end the test: a
        // damaged CMap has to give a result, however poor.
        const CMapParseResult r = parseCMapProgram(cmapMutator.next());
        const PdfCMap cmap = PdfCMap::fromProgram(r);
        const ToUnicodeMap map{r.bfChars, r.bfRanges};
        QByteArray text;
        for (int k = 0; k < 16; ++k)
            text += char(codes());
        for (const PdfCodeSpan &span : splitCodes(cmap, text)) {
            cidForCode(cmap, span.code);
            unicodeForCode(map, span.code);
        }
    }
    std::printf("font fuzz: %lld TrueType programs (%lld parsed), %lld CFF programs, %lld Type 1 programs and "
                "charstring sets, %lld CMaps\n",
                iterations, parsed, iterations, iterations, iterations);
}

namespace {
// A collection of two faces (Korean first) over one CFF program, as the system's CJK collections are laid out:
// each face's directory lists its cmap (format 12 and format 4), name and the shared CFF table.
QByteArray syntheticCollection() {
    const QByteArray cff = cfftest::build(cfftest::nameKeyed());
    // Three groups map 0041 and 0042 to glyphs 1 and 2, 65E5 to 3 and FE19 to 4; the test below
    // relies on these numbers.
    const QByteArray f12 = be(12, 2) + be(0, 2) + be(0, 4) + be(0, 4) + be(3, 4) + be(0x41, 4) + be(0x42, 4) + be(1, 4) +
                           be(0x65E5, 4) + be(0x65E5, 4) + be(3, 4) + be(0xFE19, 4) + be(0xFE19, 4) + be(4, 4);
    const QByteArray f4 = be(4, 2) + be(0, 2) + be(0, 2) + be(4, 2) + QByteArray(6, '\0') + be(0x7A, 2) + be(0xFFFF, 2) +
                          be(0, 2) + be(0x41, 2) + be(0xFFFF, 2) + be(0, 2) + be(1, 2) + be(4, 2) + be(0, 2) +
                          QByteArray(80, '\x01');
    const QByteArray cmap = be(0, 2) + be(2, 2) + be(3, 2) + be(10, 2) + be(20, 4) + be(3, 2) + be(1, 2) +
                            be(quint32(20 + f12.size()), 4) + f12 + f4;
    // Builds a name table with a single record: platform 3, encoding 1, language 0x409, name 6,
    // the PostScript name. The text starts at 18, after a header of six bytes and a record of
    // twelve. Widening each char gives UTF-16 for ASCII names only.
    auto name = [](const QByteArray &ps) {
        QByteArray utf16;
        for (const char c : ps)
            utf16 += be(uchar(c), 2);
        return be(0, 2) + be(1, 2) + be(18, 2) + be(3, 2) + be(1, 2) + be(0x409, 2) + be(6, 2) +
               be(quint32(utf16.size()), 2) + be(0, 2) + utf16;
    };
    const QByteArray names[2] = {name("NotoSansCJKkr-Regular"), name("NotoSansCJKjp-Regular")};
    // A directory with three tables takes 60 bytes and the collection header for two faces 20. The
    // faces therefore start at 20 and 80, and the data at 140.
    const qint64 directory = 12 + 3 * 16, header = 12 + 2 * 4;
    QByteArray data = cff + cmap; // shared by both faces
    const qint64 dataAt = header + 2 * directory;
    QByteArray out = "ttcf" + be(0x00010000, 4) + be(2, 4) + be(quint32(header), 4) + be(quint32(header + directory), 4);
    for (int face = 0; face < 2; ++face) {
        // Table offsets in a collection count from the start of the file, not of the face, which
        // lets both faces point to the same CFF and cmap bytes.
        const qint64 nameAt = dataAt + data.size();
        data += names[face];
        out += be(0x4F54544F, 4) + be(3, 2) + QByteArray(6, '\0');
        out += "CFF " + be(0, 4) + be(quint32(dataAt), 4) + be(quint32(cff.size()), 4);
        out += "cmap" + be(0, 4) + be(quint32(dataAt + cff.size()), 4) + be(quint32(cmap.size()), 4);
        out += "name" + be(0, 4) + be(quint32(nameAt), 4) + be(quint32(names[face].size()), 4);
    }
    return out + data;
}
} // namespace

// The system's CJK collections are read like embedded fonts: the collection header, the faces' directories,
// names and cmaps, and the CFF program, each read checked, whatever the counts and offsets say.
TEST(PdfFuzz, MutatedFontCollectionsFailCleanly) {
    // The intact collection is read first, so that the loop is known to start from input that gets
    // through to the glyphs.
    const QByteArray collection = syntheticCollection();
    const CjkSubstituteFont japanese = parseCjkSubstitute(collection, CjkRegion::japanese);
    EXPECT_EQ(japanese.glyphFor(U'\x65E5'), 3);
    EXPECT_EQ(japanese.glyphFor(U'B'), 2);
    // C is outside the mapped groups, and glyph 0 stands for a missing character.
    EXPECT_EQ(japanese.glyphFor(U'C'), 0);
    EXPECT_EQ(japanese.glyphFor(U'\x205D'), 4); // the vertical ellipsis of the collections: its presentation form
    EXPECT_EQ(sfntFaceOffsets(collection).size(), 2u);
    const qint64 iterations = envNumber("PELIDORN_PDF_FUZZ_ITERATIONS", 20000) / 10;
    Mutator mutator(quint64(envNumber("PELIDORN_PDF_FUZZ_SEED", 24)) + 7, {collection});
    qint64 parsed = 0;
    for (qint64 i = 0; i < iterations; ++i) {
        try {
            // The region cycles through the values 0 to 3, so each is tried on a quarter of the
            // files.
            const CjkSubstituteFont font = parseCjkSubstitute(mutator.next(), CjkRegion(i % 4));
            ++parsed;
            for (const char32_t point : {U'A', U'B', U'\x65E5'})
                cffGlyphOutline(std::get<CffFont>(*font.program), font.glyphFor(point));
        } catch (const PdfException &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "collection iteration " << i << ": " << e.what();
        }
    }
    std::printf("collection fuzz: %lld collections (%lld parsed)\n", iterations, parsed);
}
