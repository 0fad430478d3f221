#pragma once
// Icons of the window, named by the code points the screens are described with. Those code
// points follow another numbering than the shipped Material Icons font, so one table maps each
// to the font's glyph of the same meaning (or, where the font has no such icon, the nearest one).

#include <QChar>
#include <QColor>
#include <QRectF>
#include <QVector>

class QPainter;

namespace pelidorn {

namespace icons {
inline constexpr char32_t add = 0xE047;
inline constexpr char32_t addCircle = 0xE050;
inline constexpr char32_t arrowBack = 0xE092;
inline constexpr char32_t arrowDropDown = 0xE098;
inline constexpr char32_t merge = 0xE129;
inline constexpr char32_t resetPosition = 0xE14B;
inline constexpr char32_t check = 0xE156;
inline constexpr char32_t chevronLeft = 0xE15E;
inline constexpr char32_t chevronRight = 0xE15F;
inline constexpr char32_t dot = 0xE163;
inline constexpr char32_t close = 0xE16A;
inline constexpr char32_t filesNotChosen = 0xE181;
inline constexpr char32_t fileTab = 0xE182;
inline constexpr char32_t deleteOutline = 0xE1BB;
inline constexpr char32_t errorOutline = 0xE238;
inline constexpr char32_t expandLess = 0xE245;
inline constexpr char32_t sheetOneSide = 0xE266;
inline constexpr char32_t folderOpen = 0xE2A4;
inline constexpr char32_t help = 0xE30B;
inline constexpr char32_t history = 0xE314;
inline constexpr char32_t arrowDown = 0xE353;
inline constexpr char32_t arrowUp = 0xE356;
inline constexpr char32_t documentation = 0xE45C;
inline constexpr char32_t refresh = 0xE514;
inline constexpr char32_t removeCircle = 0xE518;
inline constexpr char32_t git = 0xE5D4;
inline constexpr char32_t star = 0xE5F9;
inline constexpr char32_t starBorder = 0xE5FA;
inline constexpr char32_t swapSides = 0xE625;
inline constexpr char32_t licences = 0xEE93;
inline constexpr char32_t themeSystem = 0xEEFB;
inline constexpr char32_t copy = 0xEF04;
inline constexpr char32_t remote = 0xEF62;
inline constexpr char32_t themeDark = 0xEF9F;
inline constexpr char32_t clearAll = 0xEFAB;
inline constexpr char32_t word = 0xEFAE;
inline constexpr char32_t importFile = 0xEFF2;
inline constexpr char32_t edit = 0xF00D;
inline constexpr char32_t drop = 0xF05B;
inline constexpr char32_t archive = 0xF0602;
inline constexpr char32_t browse = 0xF090;
inline constexpr char32_t folders = 0xF091;
inline constexpr char32_t images = 0xF120;
inline constexpr char32_t files = 0xF12D;
inline constexpr char32_t keyboard = 0xF144;
inline constexpr char32_t themeLight = 0xF162;
inline constexpr char32_t pdf = 0xF2A4;
inline constexpr char32_t tutorial = 0xF33C;
inline constexpr char32_t settings = 0xF36E;
inline constexpr char32_t gitLabel = 0xF3B7;
inline constexpr char32_t excel = 0xF41D;
inline constexpr char32_t exportFile = 0xF479;
// The rendered PDF pages' pointer modes and zoom bar.
inline constexpr char32_t textSelect = 0xE262;
inline constexpr char32_t zoomIn = 0xE8FF;
inline constexpr char32_t zoomOut = 0xE900;
inline constexpr char32_t panTool = 0xE925;
inline constexpr char32_t fitWidth = 0xEA10;
// Icons named by the font's own code points, which the table passes through; none of them is a
// code point of the screens' numbering above.
inline constexpr char32_t error = 0xE000;
inline constexpr char32_t cloud = 0xE2BD;
inline constexpr char32_t download = 0xE2C4;
inline constexpr char32_t arrowForward = 0xE5C8;
inline constexpr char32_t unfoldLess = 0xE5D6;
inline constexpr char32_t bookmark = 0xE866;
inline constexpr char32_t lock = 0xE897;
inline constexpr char32_t lockOpen = 0xE898;
inline constexpr char32_t search = 0xE8B6;
inline constexpr char32_t visibility = 0xE8F4;
} // namespace icons

struct IconEntry {
    char32_t codePoint; // as the screens name it
    const char *name;   // the font's name of the icon drawn for it
    char16_t glyph;     // the font's code point of that icon
};

// Every known code point, in ascending order.
const QVector<IconEntry> &iconTable();

// The font glyph for a code point of the table. A code point outside the table is taken to be in
// the font's own numbering and passed through (when it fits one UTF-16 unit; else the help icon).
QChar iconGlyph(char32_t codePoint);

// Draws the icon centred in the box at the pixel size in the colour; mirrored flips it
// horizontally (icons that point along the reading direction, in right-to-left text).
void paintIcon(QPainter &painter, const QRectF &box, char32_t codePoint, qreal size, const QColor &colour,
               bool mirrored = false);

} // namespace pelidorn
