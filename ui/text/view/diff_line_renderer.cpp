/*
 * Draws one line of one side, from tint and gutter to text and caret, and converts between x
 * positions and columns for the same line. Painting and both conversions go through one cached
 * layout, so a click lands on the character that was drawn there. Of a very long line only a
 * window around the visible part is shaped; columns outside it are placed by the mean character
 * width. Layouts and word marks are kept per generation, row and side, so a row edited in place
 * under the same generation must be dropped with forgetRow first. A negative row bypasses these
 * two caches.
 */
#include "ui/text/view/diff_line_renderer.h"

#include "engine/moved_blocks.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/text/view/row_model.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QStaticText>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pelidorn {

namespace {

// These four are fixed and do not follow the palette.
const QColor kCaretCyan(0x22, 0xD3, 0xEE);
const QColor kAccent(0xF8, 0x50, 0x00);
const QColor kHitColour(0xF5, 0x9E, 0x0B);
const QColor kFailureFill(0xFF, 0x6B, 0x6B);

// Characters shaped per window block of a long line.
constexpr int kSliceBlock = 256;

} // namespace


// Each character is replaced by exactly one other, so columns, formats and selections computed on
// the raw text still fit the marked text.
QString markWhitespace(const QString &text) {
    QString out = text;
    for (QChar &c : out) {
        if (c == QLatin1Char(' '))
            c = QChar(0x00B7);
        else if (c == QLatin1Char('\t'))
            c = QChar(0x279C);
    }
    return out;
}

namespace {
// The room of a line number: the number gutter's 50 px less the change bar and a margin.
constexpr double kNumberRoom = 42;
} // namespace

// The font is chosen by digit count, measured with zeros, so numbers of equal length share one
// size. If seven digits take 56 pixels at size 12, the size becomes 12 * 42 / 56 = 9; it never
// goes below 6. A font set in points reports a pixel size of -1 and is left as it is.
const QFont &DiffLineRenderer::Fonts::numberFont(int digits) const {
    auto it = numberFonts.find(digits);
    if (it == numberFonts.end()) {
        QFont f = label;
        const double wide = QFontMetricsF(f).horizontalAdvance(QString(digits, QLatin1Char('0')));
        if (wide > kNumberRoom && f.pixelSize() > 0)
            f.setPixelSize(std::max(6, int(std::floor(f.pixelSize() * kNumberRoom / wide))));
        it = numberFonts.insert(digits, f);
    }
    return *it;
}

// Only the last size is kept. The returned reference holds until a call with another size replaces
// the set, so a caller must stay with one size while using it.
const DiffLineRenderer::Fonts &DiffLineRenderer::fontsFor(double fontSize) {
    if (m_fonts && m_fonts->size == fontSize)
        return *m_fonts;
    auto f = std::make_unique<Fonts>();
    f->size = fontSize;
    f->line = lineFont(fontSize);
    f->label = labelFont(fontSize);
    f->labelBold = labelFont(fontSize, true);
    const QFontMetricsF lm(f->line), sm(f->label);
    f->charWidth = lm.horizontalAdvance(QLatin1Char('M'));
    f->lineHeight = lm.height();
    f->labelHeight = sm.height();
    f->movedMarker.setText(QStringLiteral("\u21D5"));
    f->modifiedMarker.setText(QStringLiteral("~"));
    f->movedMarker.prepare(QTransform(), f->labelBold);
    f->modifiedMarker.prepare(QTransform(), f->labelBold);
    m_fonts = std::move(f);
    // The kept numbers were prepared with the fonts of the old size and are looked up by number
    // alone, so they must go with those fonts.
    m_numbers.clear();
    return *m_fonts;
}

// Drops the row for both sides and for every generation, window and font size. keys() returns a
// list of its own, so removing entries inside the loop does not disturb it.
void DiffLineRenderer::forgetRow(int row) {
    for (const CacheKey &k : m_cache.keys())
        if (k.row == row)
            m_cache.remove(k);
    for (const CacheKey &k : m_words.keys())
        if (k.row == row)
            m_words.remove(k);
}

DiffLineRenderer::DiffLineRenderer() {
    // Entries are inserted at a cost of 1 or the default, also 1, so these limits are plain entry
    // counts.
    m_numbers.setMaxCost(2048);
    m_cache.setMaxCost(1024);
    m_words.setMaxCost(1024);
}

QFont DiffLineRenderer::lineFont(double fontSize) {
    QFont f = monoFont(std::max(1.0, fontSize));
    // Kerning would shift glyphs off the even grid that the charWidth estimates rely on.
    f.setKerning(false);
    return f;
}

QFont DiffLineRenderer::labelFont(double fontSize, bool bold) {
    // Labels run two pixels smaller than the text within 8 to 18: a text size of 13 gives 11, 9
    // gives 8 and 30 gives 18.
    return monoFont(std::clamp(fontSize - 2, 8.0, 18.0), bold ? 700 : 400);
}

static QColor statusTextColour(const DiffLineInputs &in, const AppPalette &pal);

// Both texts must be present, which layoutFor checks before calling. The ranges cover the whole
// line and depend on neither font nor window, so those two key fields stay 0 and one entry serves
// every scroll position and size.
const DiffLineRenderer::WordRanges &DiffLineRenderer::wordRangesFor(const DiffLineInputs &in, Key key) {
    const CacheKey ck{key.generation, key.row, key.left, 0, 0};
    if (key.row >= 0) {
        if (WordRanges *hit = m_words.object(ck))
            return *hit;
    }
    // Runs of equal marks as (start, length, changed) in the own text's columns.
    auto ranges = std::make_unique<WordRanges>();
    // The diff takes the left text first whichever side is drawn; the flag selects whose tokens
    // come back.
    const QList<MarkedToken> tokens = in.isLeftSide ? intraLineWordDiff(*in.text, *in.otherText, true)
                                                    : intraLineWordDiff(*in.otherText, *in.text, false);
    int at = 0;
    for (const MarkedToken &t : tokens) {
        // Neighbouring tokens with the same mark are joined: "foo" and " " unchanged, then "bar"
        // changed, give (0, 4, false) and (4, 3, true).
        const int len = int(t.token.size());
        if (!ranges->empty() && std::get<2>(ranges->back()) == t.changed)
            std::get<1>(ranges->back()) += len;
        else
            ranges->emplace_back(at, len, t.changed);
        at += len;
    }
    // A line without a row has no key, so its ranges live in one scratch slot that the next such
    // call overwrites.
    if (key.row < 0) {
        m_scratchWords = std::move(*ranges);
        return m_scratchWords;
    }
    WordRanges *stored = ranges.release();
    m_words.insert(ck, stored, 1);
    return *stored;
}

// Returns the shaped text of the line, or of its window. The reference points into the cache or
// the scratch slot, so use it before asking for another layout, which may evict or overwrite it.
const DiffLineRenderer::Laid &DiffLineRenderer::layoutFor(const DiffLineInputs &in, const AppPalette &pal, Key key,
                                                          double textWidth) {
    const QString raw = in.text.value_or(QString());
    const Fonts &fonts = fontsFor(in.fontSize);
    const QFont &font = fonts.line;
    const double cw = fonts.charWidth;
    int sliceStart = 0;
    int sliceEnd = int(raw.size());
    if (raw.size() > kLongLineChars && cw > 0) {
        // The window starts one block before the visible one and moves in whole blocks, so
        // scrolling within a block reuses the layout. With cw 8, an offset of 8000 and a text
        // width of 800, firstVisible is 1000 and lies in block 3, so sliceStart is 512; visible is
        // 102 and sliceEnd 512 + 768 + 102 = 1382, well past the last visible column near 1100.
        const int firstVisible = int(std::max(0.0, in.horizontalOffset) / cw);
        sliceStart = std::max(0, (firstVisible / kSliceBlock - 1) * kSliceBlock);
        const int visible = int(std::max(0.0, textWidth) / cw) + 2;
        sliceEnd = std::min(int(raw.size()), sliceStart + 3 * kSliceBlock + visible);
        // Never cut a surrogate pair.
        if (sliceStart > 0 && raw.at(sliceStart).isLowSurrogate())
            --sliceStart;
        if (sliceEnd < raw.size() && raw.at(sliceEnd).isLowSurrogate())
            ++sliceEnd;
    }
    // Whitespace marks, colours and syntax spans are not part of the key. A change to one of them
    // shows only under a new generation or after forgetRow.
    const CacheKey ck{key.generation, key.row, key.left, sliceStart, in.fontSize};
    if (key.row >= 0) {
        if (Laid *hit = m_cache.object(ck))
            return *hit;
    }

    auto laid = std::make_unique<Laid>();
    laid->sliceStart = sliceStart;
    laid->sliceEnd = sliceEnd;
    laid->charWidth = cw;
    laid->sliceX = sliceStart * cw;
    QString shown = raw.mid(sliceStart, sliceEnd - sliceStart);
    if (in.showWhitespace)
        shown = markWhitespace(shown);

    QVector<QTextLayout::FormatRange> formats;
    auto addFormat = [&](int start, int length, const QColor &fg, const std::optional<QColor> &bg) {
        // Formats are given in whole-line columns; keep the part inside the slice.
        const int s = std::max(start, sliceStart);
        // In the window 512 to 1382, a range of 20 characters from column 500 becomes start 0 and
        // length 8; one wholly outside is dropped.
        const int e = std::min(start + length, sliceEnd);
        if (e <= s)
            return;
        QTextLayout::FormatRange r;
        r.start = s - sliceStart;
        r.length = e - s;
        r.format.setForeground(fg);
        if (bg)
            r.format.setBackground(*bg);
        formats.append(r);
    };
    const QColor base = in.isPlaceholder ? QColor() : statusTextColour(in, pal);
    // Word marks take the place of syntax colours on a modified row. Without the other side's text
    // there is nothing to compare, so such a row falls through to its spans.
    if (!in.isPlaceholder && in.status == DiffStatus::modified && in.text && in.otherText) {
        const WordRanges &ranges = wordRangesFor(in, key);
        const QColor changedBg = withOpacity(pal.modifiedStrong, 0.30);
        for (const auto &[start, length, changed] : ranges) {
            if (start >= sliceEnd)
                break;
            if (changed)
                addFormat(start, length, pal.modifiedText, changedBg);
            else
                addFormat(start, length, pal.textPrimary, std::nullopt);
        }
    } else if (!in.isPlaceholder && in.spans) {
        // Spans carry lengths only, so each begins where the previous one ended; a negative length
        // counts as 0.
        int at = 0;
        for (const SyntaxSpan &sp : *in.spans) {
            const int len = std::max(0, sp.length);
            addFormat(at, len, sp.colour ? QColor::fromRgba(*sp.colour) : base, std::nullopt);
            at += len;
            if (at >= sliceEnd)
                break;
        }
    }

    laid->layout = std::make_unique<QTextLayout>(shown, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    laid->layout->setTextOption(opt);
    // Keeps the shaped glyphs after endLayout, as the glyph runs and the cursor positions are read
    // from them later.
    laid->layout->setCacheEnabled(true);
    laid->layout->beginLayout();
    QTextLine line = laid->layout->createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    laid->layout->endLayout();
    // The glyph runs of every coloured piece, taken once: painting then draws prepared runs and
    // never resolves text formats again.
    if (line.isValid()) {
        const int n = int(shown.size());
        auto addPiece = [&](int start, int length, std::optional<QColor> colour) {
            if (length <= 0)
                return;
            // Runs are cut into chunks of at most 64 glyphs with their x extent, so that a paint
            // skips what lies outside the visible area of a long line.
            const double pad = 2 * cw;
            // The last position in a chunk is the left edge of its glyph, so the extent needs room
            // on the right, and glyphs may overhang on either side. With cw 8, 64 glyphs at 0 to
            // 504 get the extent -16 to 520, which covers the last one's end at 512.
            for (const QGlyphRun &run : laid->layout->glyphRuns(start, length)) {
                const QVector<quint32> glyphs = run.glyphIndexes();
                const QVector<QPointF> positions = run.positions();
                for (int g = 0; g < glyphs.size(); g += 64) {
                    const int count = std::min(64, int(glyphs.size()) - g);
                    QGlyphRun chunk = run;
                    chunk.setRawData(glyphs.constData() + g, positions.constData() + g, count);
                    // Raw data is not copied: give the chunk its own arrays.
                    chunk.setGlyphIndexes(glyphs.mid(g, count));
                    chunk.setPositions(positions.mid(g, count));
                    laid->pieces.push_back({chunk, colour, positions[g].x() - pad, positions[g + count - 1].x() + pad});
                }
            }
        };
        // Formats come in column order without overlap, so one walk also finds the gaps between
        // them. Gap text is stored without a colour and takes the base colour when painted.
        int at = 0;
        for (const QTextLayout::FormatRange &f : formats) {
            addPiece(at, f.start - at, std::nullopt);
            addPiece(f.start, f.length, f.format.foreground().color());
            if (f.format.hasProperty(QTextFormat::BackgroundBrush)) {
                const double x0 = line.cursorToX(f.start), x1 = line.cursorToX(f.start + f.length);
                laid->backgrounds.push_back({QRectF(x0, 0, x1 - x0, line.height()), f.format.background().color()});
            }
            at = f.start + f.length;
        }
        addPiece(at, n - at, std::nullopt);
    }

    if (key.row < 0) {
        m_scratch = std::move(*laid);
        return m_scratch;
    }
    Laid *stored = laid.release();
    // At a cost of 1 the new entry fits under the limit, so the insert keeps it and the pointer
    // stays valid for the return.
    m_cache.insert(ck, stored, 1);
    return *stored;
}

static QColor statusTextColour(const DiffLineInputs &in, const AppPalette &pal) {
    if (in.isPlaceholder)
        return pal.textMuted;
    switch (in.status) {
    case DiffStatus::same: return pal.textPrimary;
    case DiffStatus::moved: return pal.movedText;
    // Modified, added and removed lines share one colour.
    default: return pal.modifiedText;
    }
}

void DiffLineRenderer::paint(QPainter &p, const QRectF &rect, const DiffLineInputs &in, const AppPalette &pal,
                             Key key) {
    p.save();
    // A failing line must not take the rest of the pane with it. The restore undoes whatever pen,
    // brush or clip was set before the throw, and the second save balances the final restore, so
    // the caller gets its painter back unchanged either way. The early return inside
    // paintUnguarded relies on that final restore too.
    try {
        paintUnguarded(p, rect, in, pal, key);
    } catch (const std::exception &) {
        p.restore();
        p.save();
        p.setClipping(false);
        p.fillRect(rect, kFailureFill);
    }
    p.restore();
}

void DiffLineRenderer::paintUnguarded(QPainter &p, const QRectF &rect, const DiffLineInputs &in,
                                      const AppPalette &pal, Key key) {
    // The steps run from back to front and later fills cover earlier ones: the group stripe, for
    // one, would vanish if drawn before the gutter. Measured from x, the bar takes 0 to 2, the
    // gutter 2 to 52 and the marker 52 to 66.
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // 1. Row tint.
    if (in.isPlaceholder)
        p.fillRect(rect, pal.surfaceSunken);
    else if (in.status == DiffStatus::moved)
        p.fillRect(rect, pal.movedBackground);
    else if (in.status != DiffStatus::same)
        p.fillRect(rect, pal.modifiedBackground);
    // 2. Group start rule.
    if (in.isGroupStart)
        p.fillRect(QRectF(x, y, w, 1), withOpacity(pal.border, 0.55));
    // 3. Change bar.
    if (in.isGutterSelected)
        p.fillRect(QRectF(x, y, 2, h), withOpacity(kCaretCyan, 0.90));
    else if (!in.isPlaceholder && in.status == DiffStatus::moved)
        p.fillRect(QRectF(x, y, 2, h), withOpacity(pal.movedStrong, 0.60));
    else if (!in.isPlaceholder && in.status != DiffStatus::same)
        p.fillRect(QRectF(x, y, 2, h), withOpacity(pal.modifiedStrong, 0.60));
    // 4. Number gutter.
    p.fillRect(QRectF(x + 2, y, 50, h), pal.surfaceSunken);
    // 5. Group stripe.
    if (in.groupId)
        p.fillRect(QRectF(x + 2, y, 3, h), withOpacity(groupColour(*in.groupId), 0.55));
    // 6. Bookmark dot.
    if (in.isBookmarked && in.lineNumber) {
        // Smoothing is on for the dot alone, so the rules and bars keep sharp edges.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(x + 8, y + h / 2), 3, 3);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    // 7. Line number, 8. marker.
    const Fonts &fonts = fontsFor(in.fontSize);
    const double labelTop = y + std::floor((h - fonts.labelHeight) / 2);
    if (in.lineNumber) {
        // Numbers are laid out once and kept: a pane draws the same few dozen on every scroll.
        // A number too wide for the gutter at this size is drawn smaller, never cut.
        const QString digits = QString::number(*in.lineNumber);
        const QFont &numberFont = fonts.numberFont(int(digits.size()));
        QStaticText *number = m_numbers.object(*in.lineNumber);
        if (!number) {
            number = new QStaticText(digits);
            number->setTextFormat(Qt::PlainText);
            number->prepare(QTransform(), numberFont);
            m_numbers.insert(*in.lineNumber, number);
        }
        p.setFont(numberFont);
        p.setPen(pal.lineNumberText);
        const double numberTop = y + std::floor((h - QFontMetricsF(numberFont).height()) / 2);
        // Numbers end at x + 46 whatever their length; one 21 pixels wide starts at x + 25.
        p.drawStaticText(QPointF(x + 2 + 44 - number->size().width(), numberTop), *number);
    }
    if (!in.isPlaceholder && (in.status == DiffStatus::moved || in.status == DiffStatus::modified)) {
        const QStaticText &marker = in.status == DiffStatus::moved ? fonts.movedMarker : fonts.modifiedMarker;
        p.setFont(fonts.labelBold);
        p.setPen(in.status == DiffStatus::moved ? pal.movedStrong : pal.modifiedStrong);
        p.drawStaticText(QPointF(x + 52 + (14 - marker.size().width()) / 2, labelTop), marker);
    }
    // 9. Text area.
    if (w - kTextLeft <= 0)
        return;
    const QRectF textArea(x + kTextLeft, y, w - kTextLeft, h);
    // Text scrolled to the left would otherwise run over the gutter. Intersecting keeps the clip
    // the caller had set.
    p.setClipRect(textArea, Qt::IntersectClip);
    // This is where column 0 lies, which is left of the text area once the pane is scrolled.
    const double origin = x + kTextLeft - in.horizontalOffset;
    const QString raw = in.text.value_or(QString());
    const Laid &laid = layoutFor(in, pal, key, w - kTextLeft);
    const QTextLine line = laid.layout->lineCount() ? laid.layout->lineAt(0) : QTextLine();
    const double textH = line.isValid() ? line.height() : fonts.lineHeight;
    const double top = y + std::floor((h - textH) / 2);
    const int len = int(raw.size());
    // x of a whole-line column relative to the text origin.
    auto colX = [&](int c) {
        c = std::clamp(c, 0, len);
        // With the window 512 to 1382 and cw 8, column 100 is placed at 800 by estimate, while
        // column 600 is 4096 plus the layout's x for its character 88.
        if (c < laid.sliceStart || c > laid.sliceEnd || !line.isValid())
            return c * laid.charWidth;
        return laid.sliceX + line.cursorToX(c - laid.sliceStart);
    };
    auto fillRange = [&](int a, int b, const QColor &c) {
        a = std::clamp(a, 0, len);
        b = std::clamp(b, 0, len);
        // An empty or reversed range paints nothing.
        if (a >= b)
            return;
        const double xa = origin + colX(a), xb = origin + colX(b);
        if (xb < textArea.left() || xa > textArea.right())
            return;
        p.fillRect(QRectF(xa, top, xb - xa, textH), c);
    };
    // Word backgrounds, selection and search hits go under the glyphs, and the last two are
    // translucent, so overlapping marks stay visible and the text readable.
    for (const auto &[box, colour] : laid.backgrounds)
        p.fillRect(box.translated(origin + laid.sliceX, top), colour);
    if (!in.isPlaceholder && len > 0) {
        if (in.selectionStart && in.selectionEnd)
            fillRange(*in.selectionStart, *in.selectionEnd, withOpacity(pal.textPrimary, 0.20));
        for (const auto &hit : in.searchHits) {
            const bool current = in.currentSearchHit && *in.currentSearchHit == hit;
            fillRange(hit.first, hit.second, withOpacity(kHitColour, current ? 0.80 : 0.35));
        }
    }
    if (line.isValid()) {
        const QColor base = in.isPlaceholder ? pal.textMuted : statusTextColour(in, pal);
        const QPointF at(origin + laid.sliceX, top);
        for (const Laid::Piece &piece : laid.pieces) {
            // Piece extents count from the window's start, so they are moved by the same origin as
            // the glyphs before the test.
            if (at.x() + piece.maxX < textArea.left() || at.x() + piece.minX > textArea.right())
                continue;
            p.setPen(piece.colour.value_or(base));
            p.drawGlyphRun(at, piece.run);
        }
    }
    if (in.caretColumn && in.caretVisible && !in.isPlaceholder) {
        const double cx = origin + colX(*in.caretColumn);
        p.fillRect(QRectF(cx, y + 2, 1.5, h - 4), kCaretCyan);
    }
}

// Here x counts from the row's left edge, gutter included. A position before the text at offset 0
// gives column 0, and one past the end gives the line's length.
int DiffLineRenderer::columnAtX(double x, double width, const DiffLineInputs &in, const AppPalette &pal, Key key) {
    const QString raw = in.text.value_or(QString());
    if (raw.isEmpty())
        return 0;
    const double xp = std::max(0.0, x - kTextLeft + in.horizontalOffset);
    const Laid &laid = layoutFor(in, pal, key, width - kTextLeft);
    if (!laid.layout->lineCount())
        return 0;
    const QTextLine line = laid.layout->lineAt(0);
    // Left of the window no glyphs are laid out, so the nearest column is estimated: with
    // charWidth 8, an xp of 100 is 12.5 characters and gives 13.
    if (xp < laid.sliceX)
        return std::clamp(int(std::lround(xp / laid.charWidth)), 0, int(raw.size()));
    const int c = laid.sliceStart + line.xToCursor(xp - laid.sliceX, QTextLine::CursorBetweenCharacters);
    // The layout cannot answer beyond its own end and would stop at sliceEnd, so a position
    // further into a longer line is estimated as well.
    if (c >= laid.sliceEnd && laid.sliceEnd < raw.size())
        return std::clamp(int(std::lround(xp / laid.charWidth)), 0, int(raw.size()));
    return std::clamp(c, 0, int(raw.size()));
}

// The counterpart of columnAtX, and it agrees with it only for the same inputs, width and
// horizontal offset. The result also counts from the row's left edge and falls below kTextLeft for
// a column scrolled out to the left.
double DiffLineRenderer::xOfColumn(int column, double width, const DiffLineInputs &in, const AppPalette &pal,
                                   Key key) {
    const QString raw = in.text.value_or(QString());
    const int c = std::clamp(column, 0, int(raw.size()));
    const Laid &laid = layoutFor(in, pal, key, width - kTextLeft);
    double rel = c * laid.charWidth;
    if (c >= laid.sliceStart && c <= laid.sliceEnd && laid.layout->lineCount())
        rel = laid.sliceX + laid.layout->lineAt(0).cursorToX(c - laid.sliceStart);
    return kTextLeft - in.horizontalOffset + rel;
}

} // namespace pelidorn
