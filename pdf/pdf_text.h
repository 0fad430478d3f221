#pragma once
// Fonts as the text extractor needs them, the content interpreter's text path and text extraction:
// a PDF file in, positioned text fragments per page out.

#include "pdf/pdf_cmap.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_geometry.h"
#include "pdf/pdf_outline.h"

#include <QHash>
#include <QString>
#include <future>
#include <memory>
#include <vector>

namespace pelidorn {

// One decoded glyph of a shown string.
struct PdfGlyph {
    PdfCode code = 0;
    int glyphId = 0;
    double width = 0; // thousandths of a text-space unit
    QString text;
};

class PdfFont {
public:
    enum class Kind { simple, composite };
    virtual ~PdfFont() = default;
    virtual Kind kind() const = 0;
    virtual std::vector<PdfGlyph> decode(const QByteArray &bytes) const = 0;
};

// A simple font: one byte per glyph, an encoding of 256 glyph names, widths from /Widths or the standard
// metrics of the fourteen standard fonts.
class PdfSimpleFont : public PdfFont {
public:
    static std::shared_ptr<PdfSimpleFont> load(const PdfDictionary &font, PdfObjectStore &store);
    Kind kind() const override { return Kind::simple; }
    std::vector<PdfGlyph> decode(const QByteArray &bytes) const override;
    const QByteArray &glyphName(int code) const { return m_names[code & 0xFF]; }
    double width(int code) const { return m_widths[code & 0xFF]; }

private:
    QByteArray m_names[256];
    double m_widths[256] = {};
    QString m_texts[256];
};

// A composite font: codes split by its CMap, CIDs widths from the descendant's /W and /DW.
class PdfType0Font : public PdfFont {
public:
    static std::shared_ptr<PdfType0Font> load(const PdfDictionary &font, PdfObjectStore &store);
    Kind kind() const override { return Kind::composite; }
    std::vector<PdfGlyph> decode(const QByteArray &bytes) const override;
    double widthOfCid(qint64 cid) const;

private:
    PdfCMap m_cmap;
    std::optional<ToUnicodeMap> m_toUnicode;
    double m_defaultWidth = 1000;
    QHash<qint64, double> m_widths;
};

// Loaded fonts of one document, keyed by the font dictionary's object (or its resource name when inline).
class PdfFontCache {
public:
    // None when the font cannot be loaded or is of a kind this program does not read (Type3).
    std::shared_ptr<PdfFont> fontFor(const PdfObject &fontRef, PdfObjectStore &store);

private:
    QHash<qint64, std::shared_ptr<PdfFont>> m_byObject;
    QHash<qint64, bool> m_failed;
};

struct PdfGlyphRecord {
    int glyphId = 0;
    PdfRect box; // device space, minimum corner first
    PdfMatrix matrix;
    QString text;
};

struct PdfTextRun {
    QByteArray fontName;
    std::vector<PdfGlyphRecord> glyphs;
};

struct PdfPageContent {
    double width = 0;
    double height = 0;
    std::vector<PdfTextRun> runs;
};

// Runs a page's content stream for its text. Operands nest at most kMaxOperandDepth deep, forms at most
// kMaxFormDepth deep, and one page (with its forms) executes at most kMaxOperations operators, so a form
// that calls itself several times per level cannot run for an exponential time.
class PdfContentInterpreter {
public:
    static constexpr int kMaxOperandDepth = 32;
    static constexpr int kMaxFormDepth = 12;
    static constexpr qint64 kDefaultOperationBudget = 5'000'000;

    PdfContentInterpreter(PdfObjectStore &store, PdfFontCache &fonts) : m_store(store), m_fonts(fonts) {}
    void setOperationBudget(qint64 budget) { m_budget = budget; }
    PdfPageContent interpretPage(PdfPage &page);
    // The content of one stream with the given resources and initial matrix (tests, forms).
    void run(const QByteArray &content, const PdfDictionary &resources, const PdfMatrix &ctm, int formDepth);
    const std::vector<PdfTextRun> &runs() const { return m_runs; }

private:
    struct State;
    PdfObjectStore &m_store;
    PdfFontCache &m_fonts;
    qint64 m_budget = kDefaultOperationBudget;
    qint64 m_operations = 0;
    std::vector<PdfTextRun> m_runs;
};

enum class PdfExtractionStatus { ok, garbledText, failed };
QString enumName(PdfExtractionStatus status); // "PdfExtractionStatus.ok"

struct PdfTextFragment {
    int pageIndex = 0;
    PdfRect box; // left, top, right, bottom; origin top-left, y downwards
    QString text;
    std::vector<PdfRect> charBoxes;
};

struct PdfExtractionResult {
    std::vector<std::vector<PdfTextFragment>> fragmentsPerPage;
    std::vector<std::pair<double, double>> pageSizes;
    int pageCount = 0;
    PdfExtractionStatus status = PdfExtractionStatus::ok;
    std::vector<PdfOutlineEntry> outline;
    // Set when the document could not be opened: such a result is not an empty document, and two failed
    // results never compare as identical.
    QString failureMessage;
    bool failed() const { return status == PdfExtractionStatus::failed; }
};

std::optional<PdfTextFragment> buildTextFragment(const PdfTextRun &run, int pageIndex, double pageHeight);
double garbledTextRatio(const std::vector<std::vector<PdfTextFragment>> &fragmentsPerPage);

class NativePdfExtractionStrategy {
public:
    PdfExtractionResult extractBytes(const QByteArray &bytes) const;
    // Reads the file; an unreadable file is a failed result with the reason.
    PdfExtractionResult extractDocument(const QString &path) const;
    // The same on a background thread.
    std::future<PdfExtractionResult> extractDocumentAsync(const QString &path) const;
};

} // namespace pelidorn
