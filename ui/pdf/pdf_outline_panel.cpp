/*
 * Shows a document's bookmarks as a tree in a fixed-width side panel and hands the page of a
 * chosen row to a callback. The model owns the entries and puts raw pointers to them into its
 * indexes, so the entry vectors must not change after construction. One walk in the model's
 * constructor records where each entry sits, which lets parent() answer without a search. The
 * panel gives the model its colours, then attaches the tree view, or a plain notice when the
 * document has no bookmarks. Hover, click and activation read the same PageRole, so a row without
 * a page does nothing when chosen.
 */
#include "ui/pdf/pdf_outline_panel.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace pelidorn {

namespace {
// The rows keep the toolkit's painting; the keyboard's place in the list, the current row, gets
// the focus mark of every control while the focus came from the keyboard.
class OutlineRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class paints first so that the focus mark lies on top of the finished row. If the
    // option carries no item view, the cast gives null and the row stays unmarked.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        if (view && view->currentIndex() == index && showsFocusMark(view))
            paintFocusMark(*painter, QRectF(option.rect), 3, appPaletteOf(view));
    }
};
} // namespace

// The walk runs over m_entries and not over the parameter, which has been moved from; the
// addresses it stores as keys must be those that index() later hands out. The third child of the
// second top-level entry is stored as (address of that entry, 2), and the entry itself as (null,
// 1).
PdfOutlineModel::PdfOutlineModel(std::vector<PdfOutlineEntry> entries, QObject *parent)
    : QAbstractItemModel(parent), m_entries(std::move(entries)) {
    // The lambda calls itself for the children, so it needs a named std::function it can capture
    // by reference.
    std::function<void(const std::vector<PdfOutlineEntry> &, const PdfOutlineEntry *)> walk =
        [&](const std::vector<PdfOutlineEntry> &list, const PdfOutlineEntry *parentEntry) {
            for (size_t i = 0; i < list.size(); ++i) {
                m_parents.insert(&list[i], {parentEntry, int(i)});
                walk(list[i].children, &list[i]);
            }
        };
    walk(m_entries, nullptr);
}

// Null stands for the invisible root, whose children are the top-level entries.
const std::vector<PdfOutlineEntry> &PdfOutlineModel::childrenOf(const PdfOutlineEntry *e) const {
    return e ? e->children : m_entries;
}

// The pointer is read back unchecked, so the index must come from this model. An invalid index
// gives null, which childrenOf() takes as the root.
const PdfOutlineEntry *PdfOutlineModel::entry(const QModelIndex &index) const {
    return index.isValid() ? static_cast<const PdfOutlineEntry *>(index.internalPointer()) : nullptr;
}

// The row is tested for being negative before the cast to size_t, which would turn -1 into a huge
// number. The const is cast away just to fit the index payload; entry() restores it.
QModelIndex PdfOutlineModel::index(int row, int column, const QModelIndex &parent) const {
    const auto &list = childrenOf(entry(parent));
    if (column != 0 || row < 0 || size_t(row) >= list.size())
        return {};
    return createIndex(row, 0, const_cast<PdfOutlineEntry *>(&list[size_t(row)]));
}

// Takes two lookups: the first finds the parent entry, the second the row of that parent among its
// own siblings, which the returned index must carry. A top-level entry has a null parent and gives
// an invalid index, Qt's sign for the root.
QModelIndex PdfOutlineModel::parent(const QModelIndex &child) const {
    const PdfOutlineEntry *e = entry(child);
    if (!e)
        return {};
    const PdfOutlineEntry *p = m_parents.value(e).first;
    if (!p)
        return {};
    return createIndex(m_parents.value(p).second, 0, const_cast<PdfOutlineEntry *>(p));
}

// By Qt's convention only cells of column 0 have children.
int PdfOutlineModel::rowCount(const QModelIndex &parent) const {
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(entry(parent)).size());
}

QVariant PdfOutlineModel::data(const QModelIndex &index, int role) const {
    const PdfOutlineEntry *e = entry(index);
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: return e->title;
    case PageRole: return e->page ? QVariant(*e->page) : QVariant();
    // Without a colour set, the empty variant leaves the choice of text colour to the view.
    case Qt::ForegroundRole: {
        const QColor c = e->page ? m_withPage : m_withoutPage;
        return c.isValid() ? QVariant(c) : QVariant();
    }
    default: return {};
    }
}

// Entries without a page stay enabled too, so that they can still be reached with the keyboard and
// expanded to show their children.
Qt::ItemFlags PdfOutlineModel::flags(const QModelIndex &index) const {
    const PdfOutlineEntry *e = entry(index);
    if (!e)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// The model takes its own copy of the entries, so the caller's vector need not outlive the call.
// With no entries the constructor returns early and m_tree stays null, which users of tree() must
// expect.
PdfOutlinePanel::PdfOutlinePanel(const std::vector<PdfOutlineEntry> &entries, std::function<void(int)> onPage,
                                 QWidget *parent)
    : QWidget(parent), m_model(new PdfOutlineModel(entries, this)), m_onPage(std::move(onPage)) {
    setFixedWidth(240);
    setAccessibleName(appLocalizationsOf().bookmarks());
    const AppPalette &pal = appPaletteOf(parent);
    m_model->setColours(pal.textPrimary, pal.textMuted);
    auto *col = new QVBoxLayout(this);
    // The margin of 1 on the right keeps the children off the border line that paintEvent() draws
    // there.
    col->setContentsMargins(0, 0, 1, 0);
    col->setSpacing(0);
    auto *header = new QLabel(appLocalizationsOf().bookmarks(), this);
    header->setFont(uiFont(11, 600));
    header->setFixedHeight(28);
    header->setContentsMargins(10, 0, 10, 0);
    header->setStyleSheet(QStringLiteral("QLabel{color:%1;border-bottom:1px solid %2;}")
                              .arg(pal.textSecondary.name(), pal.border.name()));
    col->addWidget(header);
    if (entries.empty()) {
        auto *none = new QLabel(appLocalizationsOf().noBookmarksInDocument(), this);
        none->setObjectName(QStringLiteral("pdfNoBookmarks"));
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        none->setFont(uiFont(11));
        none->setContentsMargins(16, 16, 16, 16);
        none->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(pal.textMuted.name()));
        col->addWidget(none, 1);
        return;
    }
    m_tree = new QTreeView(this);
    m_tree->setItemDelegate(new OutlineRowDelegate(m_tree));
    // Rows are not chosen and kept: a row jumps to its page, and only the pointer's row is
    // tinted; the keyboard's row shows the focus mark instead of a selection fill.
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setObjectName(QStringLiteral("pdfOutlineTree"));
    m_tree->setAccessibleName(appLocalizationsOf().bookmarks());
    m_tree->setModel(m_model);
    m_tree->header()->hide();
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setIndentation(12);
    m_tree->setFont(uiFont(11));
    m_tree->setWordWrap(true);
    // The transparent background lets the surface colour painted by the panel show through the
    // tree.
    m_tree->setStyleSheet(QStringLiteral("QTreeView{background:transparent;padding-top:4px;padding-bottom:4px;}"
                                         "QTreeView::item{padding:3px 8px 3px 2px;}"
                                         "QTreeView::item:hover{background:%1;}")
                              .arg(withOpacity(accentColor(), 0.10).name(QColor::HexArgb)));
    // This has to follow setModel(), since the indexes belong to that model and the view drops its
    // expanded rows when a model is set.
    for (int r = 0; r < m_model->rowCount(); ++r)
        m_tree->expand(m_model->index(r, 0));
    auto choose = [this](const QModelIndex &index) {
        const QVariant page = index.data(PdfOutlineModel::PageRole);
        if (page.isValid() && m_onPage)
            m_onPage(page.toInt());
    };
    // The pointer shows which rows lead to a page.
    m_tree->setMouseTracking(true);
    // The cursor is set on the viewport because that is the widget under the pointer, not the
    // tree's outer frame.
    connect(m_tree, &QTreeView::entered, this, [this](const QModelIndex &index) {
        m_tree->viewport()->setCursor(index.data(PdfOutlineModel::PageRole).isValid() ? Qt::PointingHandCursor
                                                                                      : Qt::ArrowCursor);
    });
    connect(m_tree, &QTreeView::clicked, this, choose);
    connect(m_tree, &QTreeView::activated, this, choose);
    col->addWidget(m_tree, 1);
}

void PdfOutlinePanel::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.fillRect(rect(), pal.surface);
    p.fillRect(QRect(width() - 1, 0, 1, height()), pal.border);
}

} // namespace pelidorn
