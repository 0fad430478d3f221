// The paragraph text of Word documents: the reading rules on small documents, the damaged and
// hostile files, and python-docx and LibreOffice documents against python-docx's reading.
#include "office/docx_text.h"
#include "office_oracle.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::test;

namespace {

// Wraps body content in a complete document that declares the w prefix. The content is inserted as
// it stands, so the cases do their own escaping and can also pass broken XML.
QByteArray body(const QByteArray &inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           inner + "</w:body></w:document>";
}

// inner is the XML inside w:body and lines is the expected result, with one entry per w:p element,
// empty paragraphs included.
struct ParagraphCase {
    const char *what;
    QByteArray inner;
    QStringList lines;
};

} // namespace

TEST(DocxParagraphs, ReadingRules) {
    // Each case isolates one rule. In the entity case "&amp;lt;" must come out as "&lt;": decoding
    // a second time would turn it into "<". In the table case the cell's paragraph must stand
    // between its neighbours and not after them.
    const std::vector<ParagraphCase> cases = {
        {"three paragraphs, the second empty",
         "<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>three</w:t></w:r></w:p>",
         {"one", "", "three"}},
        {"an escaped entity is decoded once; numeric references pass through",
         "<w:p><w:r><w:t>&amp;lt; and &#169; &lt;b&gt; &quot;q&quot; &apos;</w:t></w:r></w:p>",
         {"&lt; and &#169; <b> \"q\" '"}},
        {"runs split by formatting join into one line",
         "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Spl</w:t></w:r>"
         "<w:r><w:t xml:space=\"preserve\">it </w:t></w:r><w:hyperlink><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>",
         {"Split link"}},
        {"tabs, breaks and deleted-text markers are not text",
         "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:cr/><w:t>c</w:t></w:r></w:p>", {"abc"}},
        {"paragraphs inside tables are lines in document order",
         "<w:p><w:r><w:t>before</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc>"
         "</w:tr></w:tbl><w:p><w:r><w:t>after</w:t></w:r></w:p>",
         {"before", "cell", "after"}},
        {"characters outside the basic plane keep their place",
         "<w:p><w:r><w:t>a😀b</w:t></w:r><w:r><w:t>&amp;c</w:t></w:r></w:p>", {"a😀b&c"}},
        {"no paragraphs", "<w:sectPr/>", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extractParagraphTexts(body(c.inner)), c.lines) << c.what;
}

TEST(DocxParagraphs, DamagedAndHostileFilesFailWithTheirReason) {
    const QByteArray good = body("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
    // Member names are matched with "\\" as "/" and without regard to case.
    EXPECT_EQ(extractDocxTextFromBytes(makeZip({{"other.xml", "<a/>"}, {"Root\\Word\\Document.xml", good}})),
              QStringList{"x"});

    // message is a part of the expected error text, not the whole of it, so wording around it may
    // change without breaking the case.
    struct Bad {
        const char *what;
        QByteArray bytes;
        OfficeReadLimits limits;
        const char *message;
    };
    // The size of 2 MiB is chosen to fit both limit cases. One such part exceeds a per-part limit
    // of 1 MiB; two of them make 4 MiB, which exceeds a total of 3 MiB although each stays below
    // its own limit of 4 MiB.
    const QByteArray zeros(2 << 20, '\0');
    // In the limits the first number is the per-part limit and the second the total. The last case
    // can fail as expected only if a/word/document.xml is unpacked and counted too, since
    // word/document.xml alone is within both limits.
    const std::vector<Bad> cases = {
        {"not a ZIP archive", "PK? this is plain text", {}, "no ZIP archive"},
        {"no main document part", makeZip({{"word/styles.xml", "<a/>"}}), {}, "word/document.xml not found"},
        {"malformed XML", makeZip({{"word/document.xml", body("<w:p><w:r><w:t>x</w:r></w:p>")}}), {}, "malformed XML"},
        {"not UTF-8", makeZip({{"word/document.xml", body("<w:p><w:r><w:t>\xff\xfe</w:t></w:r></w:p>")}}), {}, "UTF-8"},
        {"a part over the per-part limit", makeZip({{"word/document.xml", zeros}}), {1 << 20, 1 << 30},
         "word/document.xml unpacks to more than 1 MB"},
        {"parts over the total limit", makeZip({{"a/word/document.xml", zeros}, {"word/document.xml", zeros}}),
         {4 << 20, 3 << 20}, "more than 3 MB"},
    };
    for (const auto &c : cases) {
        // Only OfficeFileError is caught. Any other exception leaves the loop and fails the test,
        // so damaged input has to be reported through this one type.
        try {
            extractDocxTextFromBytes(c.bytes, c.limits);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const OfficeFileError &e) {
            EXPECT_TRUE(e.text().contains(QLatin1String(c.message))) << c.what << ": " << e.what();
        }
    }
}

TEST(DocxParagraphs, DocumentsFromOtherProducersReadAsPythonDocxReadsThem) {
    // The first request for this kind makes the corpus, which can take minutes. Without the Python
    // packages the test is skipped, not failed.
    const OracleCorpus &corpus = OracleCorpus::shared(QStringLiteral("docx"));
    if (!corpus.available())
        GTEST_SKIP() << corpus.why().toStdString();
    const QStringList files = corpus.files(QStringLiteral("*.docx"));
    // An empty list would let the loop pass without comparing anything.
    ASSERT_FALSE(files.isEmpty());
    // Each paragraph becomes one escaped line ending in a newline, the form in which the reference
    // dump is expected. Escaping keeps a line break inside a paragraph from looking like a
    // paragraph boundary.
    for (const QString &f : files) {
        QString ours;
        for (const QString &line : extractDocxText(f))
            ours += escapedDumpText(line) + QLatin1Char('\n');
        EXPECT_EQ(ours.toStdString(), corpus.dump(f).toStdString()) << f.toStdString();
    }
}
