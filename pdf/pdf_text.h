#pragma once
// Fonts as the text extractor needs them, the content interpreter's text path and text extraction:
// a PDF file in, positioned text fragments per page out.

#include "pdf/pdf_cmap.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_geometry.h"
#include "pdf/pdf_glyph_outlines.h"
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_outline.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <future>
#include <memory>
#include <vector>

namespace pelidorn {

struct CjkSubstituteFont;

// One decoded glyph of a shown string.
struct PdfGlyph {
    PdfCode code = 0;
    int glyphId = 0;
    double width = 0; // thousandths of a text-space unit
    QString text;
    // Vertical writing only: the displacement downwards (negative, W2/DW2's w1y) and the position vector from
    // the glyph's horizontal origin to its vertical one (vx, vy), all in thousandths (floats: a decoded glyph
    // stays small for the horizontal text that never reads them).
    float verticalAdvance = 0, originX = 0, originY = 0;
};

// A font as the interpreter meets it: it decodes shown bytes into glyphs and names the program that draws their
// outlines (the embedded program, for a simple font without one its substitute, else none).
class PdfFont {
public:
    enum class Kind { simple, composite };
    virtual ~PdfFont() = default;
    virtual Kind kind() const = 0;
    virtual std::vector<PdfGlyph> decode(const QByteArray &bytes) const = 0;
    virtual FontProgramPtr outlineProgram() const = 0;
    const std::optional<ToUnicodeMap> &toUnicode() const { return m_toUnicode; }
    // The height of a glyph's box in units of the font size: 1 for fonts whose glyph space is the usual
    // thousandth of the size; a Type 3 font's own glyph space can make its glyphs much larger or smaller.
    double emScale() const { return m_emScale; }
    // Writing mode 1: glyphs stand upright one under the other and the text position moves downwards.
    bool vertical() const { return m_vertical; }

protected:
    std::optional<ToUnicodeMap> m_toUnicode;
    double m_emScale = 1;
    bool m_vertical = false;
};

enum class SubstituteFamily { sans, serif, mono };
QString enumName(SubstituteFamily family); // "SubstituteFamily.sans"

// Font descriptor flags that choose a substitute.
constexpr qint64 kFixedPitchFlag = 0x1, kSerifFlag = 0x2, kSymbolicFlag = 0x4, kItalicFlag = 0x40,
                 kForceBoldFlag = 0x40000;

// "ABCDEF+Name" -> "Name" (six capitals and a plus); white space trimmed.
QByteArray stripSubsetPrefix(const QByteArray &name);
SubstituteFamily substituteFamilyFor(const QByteArray &lowerName, qint64 flags);
// Family index x 4 + 2 when bold + 1 when italic.
int substituteKeyFor(const QByteArray &name, qint64 flags);
// The built-in Liberation font for a font without a program of its own: the key's style, else the family's
// Regular, else none. The twelve fonts are read from the program's resources once, on first use.
FontProgramPtr substituteFontFor(const QByteArray &name, qint64 flags);
// The raw bytes of the substitute font of a key (0..11); empty when it is not built in.
QByteArray substituteFontBytes(int key);
// The standard width table a base font name uses ("Helvetica-Bold", "Courier", ...), or none.
std::optional<QByteArray> standardFontWidthsFor(const QByteArray &baseFont);

// A simple font: one byte per glyph, an encoding of 256 glyph names, widths from /Widths or the standard
// metrics of the fourteen standard fonts, glyph ids from the embedded program or the substitute font.
// Type 3 fonts load as simple fonts for their text (ToUnicode, else the encoding's glyph names) and widths
// (through their FontMatrix); the interpreter draws their glyph procedures when it collects graphics.
class PdfSimpleFont : public PdfFont {
public:
    // Without programs the font has neither its embedded program nor a substitute: text and widths only.
    static std::shared_ptr<PdfSimpleFont> load(const PdfDictionary &font, PdfObjectStore &store,
                                               bool type3 = false, bool programs = true);
    Kind kind() const override { return Kind::simple; }
    std::vector<PdfGlyph> decode(const QByteArray &bytes) const override;
    // The embedded program, else the substitute; the substitute too for a Type 1 program whose glyphs fail to
    // draw (checked on the first call, after which decode() gives the substitute's glyph ids).
    FontProgramPtr outlineProgram() const override;
    const QByteArray &glyphName(int code) const { return m_names[code & 0xFF]; }
    double width(int code) const { return m_widths[code & 0xFF]; }
    int glyphId(int code) const { return m_glyphIds[code & 0xFF]; }
    bool hasEmbeddedProgram() const { return bool(m_program); }

    // A Type 3 font's glyphs are content streams of their own, drawn in glyph space mapped to text space by the
    // font matrix, with the font's resources (none: the page's).
    struct Type3Glyphs {
        PdfMatrix fontMatrix{0.001, 0, 0, 0.001, 0, 0};
        PdfDictionary charProcs;
        std::optional<PdfDictionary> resources;
    };
    const std::optional<Type3Glyphs> &type3Glyphs() const { return m_type3; }

private:
    std::optional<Type3Glyphs> m_type3;
    QByteArray m_names[256];
    double m_widths[256] = {};
    int m_glyphIds[256] = {};
    int m_substituteGlyphIds[256] = {}; // for a Type 1 program that fails to draw
    QString m_texts[256];
    FontProgramPtr m_program;
    FontProgramPtr m_substitute; // with a Type 1 program: its stand-in
    mutable std::once_flag m_type1Checked;
    mutable std::atomic<bool> m_type1Failed = false;
};

// A composite font: codes split by its CMap (embedded, Identity, or predefined from the system's poppler-data),
// CIDs widths from the descendant's /W and /DW, glyph ids from a
// CID-keyed CFF program's charset, else the CIDToGIDMap stream, else the CID itself.
class PdfType0Font : public PdfFont {
public:
    static std::shared_ptr<PdfType0Font> load(const PdfDictionary &font, PdfObjectStore &store, bool programs = true);
    Kind kind() const override { return Kind::composite; }
    std::vector<PdfGlyph> decode(const QByteArray &bytes) const override;
    // The embedded program; without one, a substitute chosen on the first call (so text extraction, which draws
    // nothing, never reads it): the system's CJK collection for CJK text, else the Liberation font of the name;
    // decode() then finds the glyphs by their text.
    FontProgramPtr outlineProgram() const override;
    double widthOfCid(qint64 cid) const;
    int glyphIdOfCid(qint64 cid) const;

private:
    struct WidthRange {
        qint64 first, last;
        double width;
    };
    struct VerticalMetrics {
        double advance, originX, originY; // w1y, vx, vy; vx NaN stands for half the glyph's width
    };
    struct VerticalRange {
        qint64 first, last;
        VerticalMetrics metrics;
    };
    VerticalMetrics verticalMetricsOfCid(qint64 cid) const;
    PdfCMap m_cmap;
    VerticalMetrics m_defaultVertical{-1000, std::numeric_limits<double>::quiet_NaN(), 880};
    QHash<qint64, VerticalMetrics> m_verticalMetrics;
    std::vector<VerticalRange> m_verticalRanges;
    double m_defaultWidth = 1000;
    QHash<qint64, double> m_widths;
    std::vector<WidthRange> m_ranges;
    std::optional<QByteArray> m_cidToGid; // none: identity
    FontProgramPtr m_program;
    std::shared_ptr<const std::vector<char32_t>> m_collectionText; // CID -> code point of an Adobe collection
    bool m_predefinedCMap = false;
    // Without an embedded program: what chooses the substitute, and the substitute once read.
    QByteArray m_baseFont;
    qint64 m_flags = 0;
    int m_region = 0; // a CjkRegion
    mutable std::once_flag m_substituteRead;
    mutable std::shared_ptr<const CjkSubstituteFont> m_substitute;
    mutable FontProgramPtr m_latinSubstitute;
    mutable std::atomic<bool> m_substituteReady = false;
};

// Loaded fonts of one document, keyed by the font dictionary's object; a font written inline is made anew.
class PdfFontCache {
public:
    // A cache for text alone (programs false) leaves the font programs unread: extraction needs the fonts'
    // text and widths, never their outlines or glyph ids.
    explicit PdfFontCache(bool programs = true) : m_programs(programs) {}
    // None when the font cannot be loaded.
    std::shared_ptr<PdfFont> fontFor(const PdfObject &fontRef, PdfObjectStore &store);
    // Type0 -> composite, Type1/TrueType/MMType1/Type3 -> simple. A damaged or unknown subtype is read by what
    // the dictionary holds: DescendantFonts make it composite, anything else simple, so one flipped byte does
    // not lose the text of every page that uses the font.
    static std::shared_ptr<PdfFont> createFont(const PdfDictionary &font, PdfObjectStore &store, bool programs = true);

private:
    QHash<qint64, std::shared_ptr<PdfFont>> m_byObject;
    QHash<qint64, bool> m_failed;
    bool m_programs = true;
};

struct PdfGlyphRecord {
    int glyphId = 0;
    PdfRect box; // device space, minimum corner first
    PdfMatrix matrix;
    QString text; // U+FFFD when the font gives no text for the glyph (see kUnknownGlyphText)
    double advance = 0; // the glyph's advance in text-space units (the width / 1000)
    double em = 1;      // the font's emScale(): the glyph's height in units of the font size
    PdfCode code = 0;   // the glyph's code in the shown string
};

// The text of a glyph whose text cannot be known (no ToUnicode entry, a glyph name without a mapping, a font
// that could not be loaded): it keeps the glyph's place and counts as garbled, so such text is never lost in
// silence.
constexpr char16_t kUnknownGlyphText = u'\xFFFD';

struct PdfTextRun {
    QByteArray fontName;
    std::vector<PdfGlyphRecord> glyphs;
    PdfDeviceColor fillColor;
    int outlineCacheIndex = -1; // into PdfPageContent::outlineCaches, when outlines were collected
    double fillAlpha = 1;
    bool vertical = false; // shown in a font of writing mode 1: glyphs one under the other
};

// The outlines of one font's glyphs shown on a page, in font units; filled only while collecting graphics.
struct PdfFontOutlineCache {
    int unitsPerEm = 1000;
    QHash<int, PdfPath> outlines; // glyph id -> outline (empty when the program has none)
};

struct PdfPageContent {
    double width = 0;
    double height = 0;
    std::vector<PdfTextRun> runs;
    // Paths, clips, images and the text runs (by index into `runs`) in content order; only filled when the
    // interpreter collects graphics.
    std::vector<PdfDisplayItem> items;
    std::vector<PdfFontOutlineCache> outlineCaches;
};

// Runs a page's content stream for its text. Operands nest at most kMaxOperandDepth deep, forms at most
// kMaxFormDepth deep, and one page (with its forms) executes at most kMaxOperations operators, so a form
// that calls itself several times per level cannot run for an exponential time.
class PdfContentInterpreter {
public:
    static constexpr int kMaxOperandDepth = kMaxContentOperandDepth;
    static constexpr int kMaxFormDepth = 12;
    static constexpr qint64 kDefaultOperationBudget = 5'000'000;

    PdfContentInterpreter(PdfObjectStore &store, PdfFontCache &fonts) : m_store(store), m_fonts(fonts) {}
    void setOperationBudget(qint64 budget) { m_budget = budget; }
    // Paths, clips, images and glyph outlines are only needed to paint a page; text extraction leaves them out
    // (and so never decodes an image or a glyph).
    void setCollectGraphics(bool collect) { m_collectGraphics = collect; }
    PdfPageContent interpretPage(PdfPage &page);
    // The content of one stream with the given resources and initial matrix (tests, forms).
    void run(const QByteArray &content, const PdfDictionary &resources, const PdfMatrix &ctm, int formDepth);
    const std::vector<PdfTextRun> &runs() const { return m_runs; }
    const std::vector<PdfDisplayItem> &items() const { return m_items; }

private:
    struct State;
    PdfObjectStore &m_store;
    PdfFontCache &m_fonts;
    qint64 m_budget = kDefaultOperationBudget;
    qint64 m_operations = 0;
    bool m_collectGraphics = false;
    std::vector<PdfTextRun> m_runs;
    std::vector<PdfDisplayItem> m_items;
    std::vector<PdfFontOutlineCache> m_outlineCaches;
    QHash<const PdfFont *, int> m_outlineCacheIndex;
    std::vector<std::shared_ptr<PdfFont>> m_outlineFonts;
};

enum class PdfExtractionStatus { ok, garbledText, failed };
QString enumName(PdfExtractionStatus status); // "PdfExtractionStatus.ok"

// The boxes of a fragment's characters, one per UTF-16 unit. A long document holds millions of them, so each
// edge is kept as a 16-bit fraction of the boxes' union: the rounding is at most half of 1/65535 of the
// fragment's extent, under 0.005 pt on a line of an A4 page, far below a pixel at any zoom the page view offers.
// The union's own edges come back exactly. An axis on which every box spans the whole union (the height of a
// line of one font, the width of a vertical one) keeps no edges at all, so a line of text costs 4 bytes a box
// instead of 32. The cells are shared between copies (the layout and the change blocks copy fragments), so a
// copy costs no memory per character.
class PdfCharBoxes {
public:
    PdfCharBoxes() = default;
    explicit PdfCharBoxes(const std::vector<PdfRect> &boxes);
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    PdfRect operator[](size_t i) const;
    // The union of all boxes (x0 <= x1, y0 <= y1); all zero when there are none.
    const PdfRect &bounds() const { return m_bounds; }
    std::vector<PdfRect> toVector() const;

private:
    PdfRect m_bounds;
    QVector<quint16> m_cells; // per box: x0, x1 unless the x edges are all the union's, then y0, y1 likewise
    quint32 m_count = 0;
    bool m_keepsX = false, m_keepsY = false;
};

struct PdfTextFragment {
    int pageIndex = 0;
    PdfRect box; // left, top, right, bottom; origin top-left, y downwards
    QString text;
    PdfCharBoxes charBoxes;
    // The codes of the glyphs whose text is unknown (its U+FFFD characters, in order): two such glyphs compare
    // by their codes, so garbled text that changed does not pass as the same.
    QVector<quint32> unknownCodes;
};

// The fragment's text as comparisons see it: each U+FFFD followed by its glyph's code.
QString comparisonText(const PdfTextFragment &fragment);

struct PdfExtractionResult {
    std::vector<std::vector<PdfTextFragment>> fragmentsPerPage;
    std::vector<std::pair<double, double>> pageSizes;
    int pageCount = 0;
    PdfExtractionStatus status = PdfExtractionStatus::ok;
    std::vector<PdfOutlineEntry> outline;
    // Set when the document could not be opened: such a result is not an empty document, and two failed
    // results never compare as identical.
    QString failureMessage;
    // Pages whose content could not be read, or whose text is mostly glyphs of unknown text (in page order);
    // the status is garbledText when there is any.
    std::vector<int> unreadablePages;
    bool failed() const { return status == PdfExtractionStatus::failed; }
    // True when some page holds text.
    bool hasText() const {
        for (const auto &page : fragmentsPerPage)
            if (!page.empty())
                return true;
        return false;
    }
};

std::optional<PdfTextFragment> buildTextFragment(const PdfTextRun &run, int pageIndex, double pageHeight);
// The fragments of a page from the positions of its glyphs, whatever operators showed them: glyphs on one
// baseline whose gap is small against the font size join into one fragment, with one blank where the gap is a
// word space; a new baseline, a long jump back or a gap of a column gutter starts a new fragment. An accent
// drawn as a glyph of its own over a letter joins that letter. Character boxes stay one per UTF-16 unit; an
// inserted blank gets the box of its gap.
std::vector<PdfTextFragment> buildPageFragments(const std::vector<PdfTextRun> &runs, int pageIndex,
                                                double pageHeight);
// The fragments of glyphs in fonts of vertical writing (runs marked vertical): one per column, read top to bottom.
std::vector<PdfTextFragment> buildVerticalFragments(const std::vector<PdfTextRun> &runs, int pageIndex,
                                                    double pageHeight);
// buildPageFragments for a page that holds vertical runs: its horizontal text as usual, then its columns.
std::vector<PdfTextFragment> buildMixedPageFragments(const std::vector<PdfTextRun> &runs, int pageIndex,
                                                     double pageHeight);
// Gaps in units of the font size: above kWordGap a blank goes in, above kFragmentGap a new fragment starts.
// The word gap lies between the kerns typesetters put inside a word or logo (TeX's LaTeX2e logo: 0.15) and the
// thinnest space (TeX's thin space, 1/6): a threshold on a kern's own value would split or join that word by
// rounding alone, as a re-saved copy with its widths rounded to whole thousandths does.
constexpr double kWordGap = 0.16, kFragmentGap = 0.8;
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
