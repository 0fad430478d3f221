#pragma once
// Painting of one line row of a comparison pane, and the pointer-to-column mapping of its text.
// The pane paints only its visible rows through one renderer; the renderer keeps a bounded cache
// of text layouts so that a scroll re-shapes only the rows that came into view. The same layout
// gives the drawing, the caret x and the column under the pointer, so they always agree.
//
// A very long line (minified files, logs) is shaped only in a window of characters around the
// horizontal scroll position; its x positions outside the window are estimated from the width
// of one character of the monospaced line font, as the content width is.

#include "engine/diff_types.h"
#include "ui/text/view/syntax_spans.h"

#include <QCache>
#include <QHash>
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QPainter;

namespace pelidorn {

struct AppPalette;

// The inputs of one line row (what the row builders fill in).
struct DiffLineInputs {
    std::optional<int> lineNumber;
    std::optional<QString> text;
    DiffStatus status = DiffStatus::same;
    bool isPlaceholder = false;
    std::optional<QString> otherText; // only for modified rows
    bool isLeftSide = true;
    bool isGutterSelected = false;
    std::optional<int> caretColumn;
    bool caretVisible = true;
    std::optional<int> selectionStart;
    std::optional<int> selectionEnd;
    const LineSpans *spans = nullptr;
    double horizontalOffset = 0;
    std::vector<std::pair<int, int>> searchHits;
    std::optional<std::pair<int, int>> currentSearchHit;
    double fontSize = 13;
    bool showWhitespace = false;
    bool isBookmarked = false;
    bool isGroupStart = false;
    std::optional<int> groupId;
};

// Spaces as "·" and tabs as "➜", one character for one, so columns keep their meaning.
QString markWhitespace(const QString &text);

// Lines longer than this are shaped in a window around the visible part only.
constexpr int kLongLineChars = 4000;

// Identifies a row's layout in the renderer's cache; the caller changes `generation` whenever
// texts, spans, the font or the whitespace marks change.
struct LineLayoutKey {
    quint64 generation = 0;
    int row = -1; // -1: do not cache
    bool left = true;
};

class DiffLineRenderer {
public:
    DiffLineRenderer();
    using Key = LineLayoutKey;

    // Paints the row into `rect` (its height is the line row height). Any failure fills the row
    // with #FF6B6B instead.
    void paint(QPainter &p, const QRectF &rect, const DiffLineInputs &in, const AppPalette &palette, Key key = {});

    // The column of the text under local x for a row of width `width`.
    int columnAtX(double x, double width, const DiffLineInputs &in, const AppPalette &palette, Key key = {});
    // The x of a column relative to the row's left edge (the caret position).
    double xOfColumn(int column, double width, const DiffLineInputs &in, const AppPalette &palette, Key key = {});

    void clearCache() {
        m_cache.clear();
        m_words.clear();
    }
    // Drops the cached layouts of one row (its text or status changed in place).
    void forgetRow(int row);
    int cachedLayouts() const { return m_cache.count(); }

    static QFont lineFont(double fontSize);
    static QFont labelFont(double fontSize, bool bold = false);

private:
    struct Laid {
        std::unique_ptr<QTextLayout> layout;
        int sliceStart = 0; // first character shaped
        int sliceEnd = 0;
        double sliceX = 0; // x of the slice start relative to the text origin
        double charWidth = 0;
        struct Piece {
            QGlyphRun run;
            std::optional<QColor> colour; // none: the row's text colour
            double minX = 0, maxX = 0;    // extent of the glyphs, relative to the slice origin
        };
        std::vector<Piece> pieces;
        std::vector<std::pair<QRectF, QColor>> backgrounds; // relative to the slice origin
    };
    struct CacheKey {
        quint64 generation;
        int row;
        bool left;
        int sliceStart;
        double fontSize;
        bool operator==(const CacheKey &o) const {
            return generation == o.generation && row == o.row && left == o.left && sliceStart == o.sliceStart &&
                   fontSize == o.fontSize;
        }
    };
    friend uint qHash(const CacheKey &k, uint seed) {
        return ::qHash(qMakePair(qMakePair(k.generation, k.row), qMakePair(int(k.left), k.sliceStart)), seed) ^
               ::qHash(k.fontSize, seed);
    }

    using WordRanges = std::vector<std::tuple<int, int, bool>>;
    const WordRanges &wordRangesFor(const DiffLineInputs &in, Key key);
    const Laid &layoutFor(const DiffLineInputs &in, const AppPalette &palette, Key key, double textWidth);
    void paintUnguarded(QPainter &p, const QRectF &rect, const DiffLineInputs &in, const AppPalette &palette, Key key);

    struct Fonts {
        double size = 0;
        QFont line, label, labelBold;
        double charWidth = 0, lineHeight = 0, labelHeight = 0;
        QStaticText movedMarker, modifiedMarker;
        // Per digit count, the label font a number of that many digits is drawn with: the label
        // font, or a smaller one when the digits would not fit the number gutter.
        mutable QHash<int, QFont> numberFonts;
        const QFont &numberFont(int digits) const;
    };
    const Fonts &fontsFor(double fontSize);
    std::unique_ptr<Fonts> m_fonts;
    QCache<int, QStaticText> m_numbers;
    QCache<CacheKey, Laid> m_cache;
    QCache<CacheKey, WordRanges> m_words;
    Laid m_scratch; // the layout of an uncached row
    WordRanges m_scratchWords;
};

} // namespace pelidorn
