/*
 * Turns the code points used by screens into glyphs of the icon font and paints them. The table is
 * written in no particular order, sorted once on first use and then searched by bisection for each
 * glyph. Painting looks up the glyph, takes the font from iconFont() and draws the glyph as one
 * centred character, leaving the painter's state as it found it.
 */
#include "ui/shell/controls/app_icons.h"

#include "ui/shell/controls/app_fonts.h"

#include <QPainter>

#include <algorithm>

namespace pelidorn {

namespace {

// Each entry: the code point as screens name it, the icon of the same meaning in the shipped font
// and that icon's code point there (from the font package's code point list).
const IconEntry kIcons[] = {
    {icons::add, "add", 0xE145},
    {icons::addCircle, "add_circle_outline", 0xE148},
    {icons::arrowBack, "arrow_back", 0xE5C4},
    {icons::arrowDropDown, "arrow_drop_down", 0xE5C5},
    {icons::merge, "call_merge", 0xE0B3},
    {icons::resetPosition, "center_focus_strong", 0xE3B4},
    {icons::check, "check", 0xE5CA},
    {icons::chevronLeft, "chevron_left", 0xE5CB},
    {icons::chevronRight, "chevron_right", 0xE5CC},
    {icons::dot, "circle", 0xEF4A},
    {icons::close, "close", 0xE5CD},
    {icons::filesNotChosen, "compare", 0xE3B9},
    {icons::fileTab, "compare_arrows", 0xE915},
    {icons::deleteOutline, "delete_outline", 0xE92E},
    {icons::errorOutline, "error_outline", 0xE001},
    {icons::expandLess, "expand_less", 0xE5CE},
    {icons::sheetOneSide, "fiber_new", 0xE05E},
    {icons::folderOpen, "folder_open", 0xE2C8},
    {icons::help, "help_outline", 0xE8FD},
    {icons::history, "history", 0xE889},
    {icons::arrowDown, "keyboard_arrow_down", 0xE313},
    {icons::arrowUp, "keyboard_arrow_up", 0xE316},
    {icons::documentation, "menu_book", 0xEA19},
    {icons::refresh, "refresh", 0xE5D5},
    {icons::removeCircle, "remove_circle_outline", 0xE15D},
    {icons::git, "account_tree", 0xE97A},
    {icons::star, "star", 0xE838},
    {icons::starBorder, "star_border", 0xE83A},
    {icons::swapSides, "swap_horiz", 0xE8D4},
    {icons::licences, "description", 0xE873},
    {icons::themeSystem, "brightness_auto", 0xE1AB},
    {icons::copy, "content_copy", 0xE14D},
    {icons::remote, "cloud", 0xE2BD},
    {icons::themeDark, "dark_mode", 0xE51C},
    {icons::clearAll, "delete_sweep", 0xE16C},
    {icons::word, "article", 0xEF42},
    {icons::importFile, "file_download", 0xE2C4},
    {icons::edit, "edit", 0xE3C9},
    {icons::drop, "file_download", 0xE2C4},
    {icons::browse, "folder_open", 0xE2C8},
    {icons::folders, "folder", 0xE2C7},
    {icons::images, "image", 0xE3F4},
    {icons::files, "insert_drive_file", 0xE24D},
    {icons::keyboard, "keyboard", 0xE312},
    {icons::themeLight, "light_mode", 0xE518},
    {icons::pdf, "picture_as_pdf", 0xE415},
    {icons::tutorial, "school", 0xE80C},
    {icons::settings, "settings", 0xE8B8},
    {icons::gitLabel, "source", 0xF1C4},
    {icons::excel, "table_chart", 0xE265},
    {icons::exportFile, "file_upload", 0xE2C6},
    {icons::archive, "folder_zip", 0xEB2C},
    {icons::textSelect, "text_fields", 0xE262},
    {icons::zoomIn, "zoom_in", 0xE8FF},
    {icons::zoomOut, "zoom_out", 0xE900},
    {icons::panTool, "pan_tool", 0xE925},
    {icons::fitWidth, "fit_screen", 0xEA10},
};

QVector<IconEntry> sortedTable() {
    // Sorts a copy, since kIcons is constant and not in code point order: archive (0xF0602) stands
    // before textSelect (0xE262). New entries can therefore go anywhere, but each code point
    // should occur once, because the lookup takes just one match.
    QVector<IconEntry> table(std::begin(kIcons), std::end(kIcons));
    std::sort(table.begin(), table.end(),
              [](const IconEntry &a, const IconEntry &b) { return a.codePoint < b.codePoint; });
    return table;
}

} // namespace

const QVector<IconEntry> &iconTable() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QVector<IconEntry> table = sortedTable();
    return table;
}

// Takes a screen code point, not a glyph already looked up: themeLight gives 0xE518, and passing
// that in again would match removeCircle and give 0xE15D.
QChar iconGlyph(char32_t codePoint) {
    const auto &table = iconTable();
    // Finds the first entry not below the code point, which may be a larger one or the end, hence
    // the equality test after it.
    const auto it = std::lower_bound(table.begin(), table.end(), codePoint,
                                     [](const IconEntry &e, char32_t cp) { return e.codePoint < cp; });
    if (it != table.end() && it->codePoint == codePoint)
        return QChar(it->glyph);
    // For example search (0xE8B6) has no entry and comes back unchanged. The table is asked first,
    // so archive, too large for one UTF-16 unit, still gets its glyph 0xEB2C.
    if (codePoint <= 0xFFFF)
        return QChar(char16_t(codePoint));
    return QChar(char16_t(0xE8FD)); // help_outline: an unknown icon still shows something
}

void paintIcon(QPainter &painter, const QRectF &box, char32_t codePoint, qreal size, const QColor &colour,
               bool mirrored) {
    // Returns before iconFont(), which would raise a size of zero or less to one pixel and draw a
    // speck.
    if (size <= 0 || box.isEmpty())
        return;
    painter.save();
    painter.setFont(iconFont(size));
    painter.setPen(colour);
    if (mirrored) {
        // Together with the scale this maps x to 2 * centre - x, a flip about the box's own
        // centre. For a box from 10 to 30 the centre is 20, so 10 lands on 30 and the icon stays
        // inside. Scaling alone would flip it about the painter's origin and move it out of the
        // box.
        painter.translate(box.center().x() * 2, 0);
        painter.scale(-1, 1);
    }
    painter.drawText(box, Qt::AlignCenter, QString(iconGlyph(codePoint)));
    painter.restore();
}

} // namespace pelidorn
