/*
 * Shows one page per sheet of a workbook comparison and switches pages with the tabs. The tab bar,
 * the page stack and m_made all use the sheet's index in the diff, so their order has to agree. A
 * tab change reaches showSheet(), which on the first visit has page() build the grids in place of
 * an empty placeholder, and then brings that page to the front.
 */
#include "ui/compare/workbook_view.h"

#include "l10n/app_localizations.h"
#include "ui/compare/sheet_grid.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/sheet_tab_bar.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelidorn {

WorkbookView::WorkbookView(std::shared_ptr<const WorkbookDiff> diff, std::shared_ptr<const Workbook> left,
                           std::shared_ptr<const Workbook> right, QWidget *parent)
    : QWidget(parent), m_diff(std::move(diff)), m_left(std::move(left)), m_right(std::move(right)) {
    setObjectName(QStringLiteral("workbookView"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Without sheets m_tabs and m_pages stay null and m_made stays empty, so page() returns null,
    // showSheet() does nothing and currentSheet() is -1.
    if (m_diff->sheets.empty()) {
        auto *none = new ThemedLabel(appLocalizationsOf().noSheets(), [](const AppPalette &p) { return p.textSecondary; },
                                     nullptr, this);
        none->setObjectName(QStringLiteral("noSheets"));
        none->setAlignment(Qt::AlignCenter);
        none->setFont(uiFont(13));
        col->addWidget(none, 1);
        return;
    }
    m_tabs = new SheetTabBar(this);
    QList<SheetTab> tabs;
    for (const SheetDiff &s : m_diff->sheets)
        tabs.append({s.name, sheetTabMarker(s.onlyInLeft, s.onlyInRight, s.hasChanges())});
    m_tabs->setSheets(tabs);
    col->addWidget(m_tabs);
    m_pages = new QStackedWidget(this);
    m_made.assign(m_diff->sheets.size(), nullptr);
    for (size_t i = 0; i < m_diff->sheets.size(); ++i)
        m_pages->addWidget(new QWidget(m_pages)); // placeholders until a sheet is chosen
    col->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) { showSheet(i); });
    showSheet(0);
}

WorkbookView::~WorkbookView() {
    // The grids' models point into the diff and the workbooks held here: they go first.
    delete m_pages;
}

SheetComparisonView *WorkbookView::page(int i) {
    if (i < 0 || size_t(i) >= m_made.size())
        return nullptr;
    if (!m_made[size_t(i)]) {
        const SheetDiff &d = m_diff->sheets[size_t(i)];
        const WorkbookSheet *l = m_left ? m_left->sheet(d.name) : nullptr;
        const WorkbookSheet *r = m_right ? m_right->sheet(d.name) : nullptr;
        auto *view = new SheetComparisonView(&d, d.onlyInRight ? nullptr : l, d.onlyInLeft ? nullptr : r, m_pages);
        QWidget *placeholder = m_pages->widget(i);
        // Inserting at i pushes the placeholder to i + 1, and removing it brings the later pages
        // back to their own index. removeWidget() does not delete the widget, hence deleteLater().
        m_pages->insertWidget(i, view);
        m_pages->removeWidget(placeholder);
        placeholder->deleteLater();
        m_made[size_t(i)] = view;
    }
    return m_made[size_t(i)];
}

int WorkbookView::currentSheet() const { return m_tabs ? m_tabs->currentIndex() : -1; }

void WorkbookView::showSheet(int i) {
    SheetComparisonView *view = page(i);
    if (!view)
        return;
    // setCurrentIndex() emits currentChanged, which calls showSheet(i) again; by then the index
    // matches, so the nesting ends there.
    if (m_tabs->currentIndex() != i)
        m_tabs->setCurrentIndex(i);
    m_pages->setCurrentWidget(view);
}

} // namespace pelidorn
