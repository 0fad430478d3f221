/*
 * Lays out and paints the bar at the top of the window and turns clicks on it into signals. Files,
 * Folders and settings forward their click at once; the other buttons go through openMenu, which
 * runs a popup and passes the chosen entry's value on as menuChosen. A menu is built for one
 * opening and let go afterwards, with its colours and icons fixed while it is built. The bar and
 * its labelled buttons look their colours up again at each paint.
 */
#include "ui/shell/window/toolbar.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/brand.h"

#include <cmath>
#include <QHBoxLayout>
#include <QPainter>

namespace pelidorn {

namespace {

// Draws at twice the logical size: 30 device pixels at a ratio of 2 give the 15 by 15 units that
// paintIcon is told to fill.
QIcon glyphIcon(char32_t codePoint, const QColor &colour, bool mirrored) {
    QPixmap pm(QSize(30, 30));
    // Set before the painter opens, since the painter takes its coordinate scale from the pixmap
    // at that moment.
    pm.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it is cleared before the glyph goes on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintIcon(p, QRectF(0, 0, 15, 15), codePoint, 15, colour, mirrored);
    // The painter has to let go of the pixmap before the icon takes its copy.
    p.end();
    return QIcon(pm);
}
} // namespace

// With menuArrow set, the icon is stored but neither measured nor painted; the arrow behind the
// label takes its place.
ToolbarActionButton::ToolbarActionButton(char32_t icon, const QString &label, const QString &tooltip, bool menuArrow,
                                         QWidget *parent)
    : HoverControl(parent), m_icon(icon), m_label(label), m_arrow(menuArrow) {
    setClickCursor(true);
    setHoverDurationMs(100);
    // Named by its label; the tooltip says more.
    setAccessibleName(label);
    setAccessibleDescription(tooltip);
    setToolTip(tooltip);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Adds up the same steps that paintEvent walks through, so a change to one needs the other. For a
// label 40 wide it gives 10 + 21 + 40 + 10 = 81 without the arrow and 10 + 40 + 18 + 10 = 78 with
// it.
QSize ToolbarActionButton::sizeHint() const {
    const qreal text = QFontMetricsF(uiFont(12, 500)).horizontalAdvance(m_label);
    const int w = int(std::ceil(10 + (m_arrow ? 0 : 15 + 6) + text + (m_arrow ? 2 + 16 : 0) + 10));
    return {w, 28};
}

void ToolbarActionButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &pal = appPaletteOf(this);
    const QColor fg = hoverMix(pal.textSecondary, accentColor());
    // The resting fill is the hover colour at opacity 0, so the two ends of the mix differ in
    // opacity alone.
    p.setBrush(hoverMix(withOpacity(pal.surfaceHover, 0), pal.surfaceHover));
    p.setPen(QPen(hoverMix(pal.border, withOpacity(accentColor(), 0.5)), 1));
    // A 1 px pen is centred on its path; the half pixel inset puts the whole stroke inside the
    // widget and on full pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    qreal x = 10;
    if (!m_arrow) {
        paintIcon(p, QRectF(x, 0, 15, height()), m_icon, 15, fg);
        x += 21;
    }
    p.setFont(uiFont(12, 500));
    p.setPen(fg);
    const qreal tw = QFontMetricsF(p.font()).horizontalAdvance(m_label);
    // The extra pixel of width keeps rounding from cutting the last glyph.
    p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    if (m_arrow)
        paintIcon(p, QRectF(x + tw + 2, 0, 16, height()), icons::arrowDropDown, 16, fg);
}

ToolbarIconButton::ToolbarIconButton(char32_t icon, const QString &tooltip, bool mirrorInRtl, QWidget *parent)
    : IconButton(icon, iconButtonLooks::toolbar(), parent) {
    setToolTip(tooltip);
    setMirroredInRtl(mirrorInRtl);
}

// The menu is a child of the anchor and goes with it unless the caller deletes it sooner.
QMenu *makeToolbarMenu(QWidget *anchor, const QList<ToolbarMenuEntry> &entries) {
    auto *menu = new QMenu(anchor);
    const AppPalette &pal = appPaletteOf(anchor);
    menu->setFont(uiFont(12));
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 6px; padding: 4px 0; }"
                                       "QMenu::item { color: %3; min-height: 48px; padding: 0 20px 0 12px; }"
                                       "QMenu::item:selected { background: %4; }"
                                       "QMenu::icon { padding-left: 12px; }")
                            .arg(cssColour(pal.surface), cssColour(pal.border), cssColour(pal.textPrimary), cssColour(pal.surfaceHover)));
    const bool rtl = anchor && anchor->layoutDirection() == Qt::RightToLeft;
    for (const ToolbarMenuEntry &e : entries) {
        // A glyph is mirrored only if its entry asks for it and the anchor also runs right to
        // left.
        QAction *a = menu->addAction(glyphIcon(e.icon, pal.textSecondary, e.mirrorInRtl && rtl), e.label);
        // The value travels in the action's data, so a translated label never affects what
        // execToolbarMenu returns.
        a->setData(e.value);
    }
    return menu;
}

// Blocks in the menu's own event loop until it closes, so other events, even the end of the
// caller, can happen before it returns.
QString execToolbarMenu(QWidget *anchor, const QList<ToolbarMenuEntry> &entries) {
    QMenu *menu = makeToolbarMenu(anchor, entries);
    const QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    QAction *chosen = menu->exec(at);
    // A dismissed menu gives a null action and so an empty value. The action belongs to the menu,
    // hence the value is copied out before the menu is given up.
    const QString value = chosen ? chosen->data().toString() : QString();
    menu->deleteLater();
    return value;
}

// The first string of each entry is what menuChosen carries in the end, so listeners depend on it;
// the label is for display only.
QList<ToolbarMenuEntry> newComparisonMenuEntries() {
    const auto &t = appLocalizationsOf();
    return {{QStringLiteral("merge"), icons::merge, t.threeWayMergeTitle(), true},
            {QStringLiteral("git"), icons::git, t.gitComparison()}};
}

QList<ToolbarMenuEntry> workspaceMenuEntries() {
    const auto &t = appLocalizationsOf();
    return {{QStringLiteral("save"), icons::exportFile, t.saveWorkspaceEllipsis()},
            {QStringLiteral("open"), icons::importFile, t.openWorkspaceEllipsis()}};
}

QList<ToolbarMenuEntry> helpMenuEntries() {
    const auto &t = appLocalizationsOf();
    return {{QStringLiteral("tutorial"), icons::tutorial, t.tutorial()},
            {QStringLiteral("shortcuts"), icons::keyboard, t.viewKeyboardShortcuts()},
            {QStringLiteral("docs"), icons::documentation, t.openDocumentation(), true}};
}

MainToolbar::MainToolbar(QWidget *parent) : QWidget(parent) {
    // It fills its whole area, so the window's background is not painted beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(44);
    const auto &t = appLocalizationsOf();
    auto *row = new QHBoxLayout(this);
    // The 1 px bottom margin keeps the controls clear of the border line that paintEvent draws
    // there.
    row->setContentsMargins(16, 0, 8, 1);
    row->setSpacing(0);
    row->addWidget(new LogoBadge(this), 0, Qt::AlignVCenter);
    row->addSpacing(9);
    row->addWidget(new Wordmark(11, 2, 800, 300, this), 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_files = new ToolbarActionButton(icons::files, t.filesKind(), t.selectTwoFiles(), false, this);
    m_files->setObjectName(QStringLiteral("filesButton"));
    m_folders = new ToolbarActionButton(icons::folders, t.foldersKind(), t.compareTwoFolders(), false, this);
    m_folders->setObjectName(QStringLiteral("foldersButton"));
    // The one-word label of further comparison kinds; its tooltip says what it holds.
    m_more = new ToolbarActionButton(icons::addCircle, t.moreComparisonTypes().section(QLatin1Char(' '), 0, 0),
                                     t.moreComparisonTypes(), true, this);
    m_more->setObjectName(QStringLiteral("moreButton"));
    m_workspace = new ToolbarActionButton(icons::folderOpen, t.workspaceMenu(), t.saveOrOpenWorkspace(), true, this);
    m_workspace->setObjectName(QStringLiteral("workspaceButton"));
    m_help = new ToolbarIconButton(icons::help, QStringLiteral("Help"), true, this);
    m_help->setObjectName(QStringLiteral("helpButton"));
    m_settings = new ToolbarIconButton(icons::settings, t.settingsTitle(), false, this);
    m_settings->setObjectName(QStringLiteral("settingsButton"));
    row->addWidget(m_files, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(m_folders, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(m_more, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    // Only holds a place in the row: a plain widget paints nothing itself, and paintEvent finds it
    // by its object name to fill its area.
    auto *divider = new QWidget(this);
    divider->setFixedSize(1, 20);
    divider->setObjectName(QStringLiteral("toolbarDivider"));
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_workspace, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(m_help, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(m_settings, 0, Qt::AlignVCenter);

    connect(m_files, &HoverControl::clicked, this, &MainToolbar::filesRequested);
    connect(m_folders, &HoverControl::clicked, this, &MainToolbar::foldersRequested);
    // The entries are made at each click, so their labels are looked up anew, while the button
    // labels stay as they were at construction.
    connect(m_more, &HoverControl::clicked, this, [this] { openMenu(m_more, newComparisonMenuEntries()); });
    connect(m_workspace, &HoverControl::clicked, this, [this] { openMenu(m_workspace, workspaceMenuEntries()); });
    connect(m_help, &HoverControl::clicked, this, [this] { openMenu(m_help, helpMenuEntries()); });
    connect(m_settings, &HoverControl::clicked, this, &MainToolbar::settingsRequested);
}

// The toolbar can be destroyed while the menu is open. The guarded pointer is therefore tested
// first, before isVisible touches the object.
void MainToolbar::openMenu(QWidget *anchor, const QList<ToolbarMenuEntry> &entries) {
    QPointer<MainToolbar> self(this);
    const QString value = runMenu(anchor, entries);
    // A window that no longer shows the toolbar when the menu closes does nothing.
    if (!self || value.isEmpty() || !isVisible())
        return;
    Q_EMIT menuChosen(value);
}

void MainToolbar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    // The whole area has to be filled, as the opaque attribute promises; the border and the
    // divider then go on top.
    p.fillRect(rect(), pal.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
    if (auto *d = findChild<QWidget *>(QStringLiteral("toolbarDivider")))
        p.fillRect(d->geometry(), pal.border);
}

} // namespace pelidorn
