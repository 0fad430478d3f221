/*
 * Shows the bookmarks of both compared sides in one modal list and turns clicks and keys into
 * calls to the owner. A flat model mixes header and entry rows; the delegate paints ordinary
 * entries, while headers and the entry being renamed are real widgets laid over their rows. A
 * rename, a removal or a jump is only reported: the shown lists change when the owner answers
 * through setBookmarks. The index and side in m_editing tie the model, the delegate and the rename
 * field together, and rebuild lays out the rows from them.
 */
#include "ui/text/bookmarks_dialog.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/row_list.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelidorn {

namespace {

// Counted in QString's UTF-16 units and without the ellipsis, so a cut text is 49 units long.
constexpr int kMaxEntryChars = 48;

// Used for painted entries and for the widget of the entry being renamed, so a row keeps its
// height when editing starts.
constexpr int kEntryHeight = 40;
constexpr int kEntryButton = 24;
constexpr int kEntryGap = 4;
// The actions of an entry's buttons.
enum EntryAction { renameEntry, jumpToEntry, removeEntry };

QFrame *divider(QWidget *parent, bool vertical = false) {
    auto *line = new QFrame(parent);
    line->setFixedSize(vertical ? 1 : QWIDGETSIZE_MAX, vertical ? 14 : 1);
    // setFixedSize has also raised the minimum width to QWIDGETSIZE_MAX; lowering it to 1 lets the
    // layout fit the line to the width there is.
    if (!vertical)
        line->setMinimumWidth(1);
    // A child widget does not fill its background by default, and the line is nothing but its
    // background in the border colour.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, appPaletteOf(parent).border);
    line->setPalette(p);
    return line;
}

} // namespace

QString bookmarkEntryText(const Bookmark &b) {
    if (b.label && !b.label->isEmpty())
        return *b.label;
    // Trimming comes before the length test, so indentation does not use up the 48 characters.
    QString text = b.text.trimmed();
    if (text.size() > kMaxEntryChars)
        text = text.left(kMaxEntryChars) + QStringLiteral("…");
    return appLocalizationsOf().bookmarkLineEntry(b.line, text);
}

// The result is always usable as a row number, but a caller cannot tell a missing line from a
// match in row 0.
int bookmarkJumpRow(const DiffRows &rows, const Bookmark &b, bool isLeft) {
    for (int i = 0; i < rows.size(); ++i)
        if ((isLeft ? rows[i].leftLine : rows[i].rightLine) == b.line)
            return i;
    return 0;
}

// Flattens both sides into m_rows: two bookmarks on the left and one on the right give L header,
// 0, 1, R header, 0, five rows in all. The model keeps its own lists, so the indexes in m_rows
// stay valid until the next call.
void BookmarksListModel::setBookmarks(const QList<Bookmark> &left, const QList<Bookmark> &right) {
    // A full reset makes the view drop its row widgets and current row, so the dialog has to set
    // the widgets again afterwards.
    beginResetModel();
    m_left = left;
    m_right = right;
    m_rows.clear();
    for (bool isLeft : {true, false}) {
        const QList<Bookmark> &list = isLeft ? m_left : m_right;
        if (list.isEmpty())
            continue;
        m_rows.append(Row{isLeft, -1});
        for (int i = 0; i < list.size(); ++i)
            m_rows.append(Row{isLeft, i});
    }
    endResetModel();
}

// The way back from a side's index to a view row: in a list with two left entries and one right
// entry, index 0 on the right is row 4. Passing -1 finds the side's header; a result of -1 means
// there is no such row.
int BookmarksListModel::rowOf(int index, bool isLeft) const {
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].isLeft == isLeft && m_rows[r].index == index)
            return r;
    return -1;
}

int BookmarksListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant BookmarksListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    // A header has no bookmark behind it, so this must return before bookmark(r) would index the
    // list with -1.
    if (r.index < 0)
        return role == Qt::DisplayRole ? QVariant(r.isLeft ? QStringLiteral("L") : QStringLiteral("R")) : QVariant();
    const QString text = bookmarkEntryText(bookmark(r));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return text;
    // Which side the entry is on, then what it shows.
    case Qt::AccessibleTextRole: return (r.isLeft ? QStringLiteral("L: ") : QStringLiteral("R: ")) + text;
    default: return {};
    }
}

Qt::ItemFlags BookmarksListModel::flags(const QModelIndex &index) const {
    // A side's header row is no entry: the arrows pass over it.
    if (!index.isValid() || index.row() >= m_rows.size() || m_rows[index.row()].index < 0)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

namespace {

// An entry: its text in "Courier New" 11 and its rename, jump and remove buttons at the end. The
// header rows and the entry being renamed are widgets over their rows; they paint nothing here.
class BookmarkRowDelegate : public RowListDelegate {
public:
    // Keeps a reference to the model, not a copy, so rows are read as they are at paint time. The
    // header height is passed in because header rows are widgets the delegate does not make.
    BookmarkRowDelegate(const BookmarksListModel &model, int headerHeight, QObject *parent)
        : RowListDelegate(iconButtonLooks::listEntry(), parent), m_model(model), m_headerHeight(headerHeight) {}
    // Asked whenever a row is painted or its buttons are laid out, so the delegate keeps no edit
    // state of its own. While unset, no row counts as edited.
    std::function<bool(int row)> isEdited;

    int rowHeight(const QModelIndex &index) const override {
        return m_model.rowAt(index.row()).index < 0 ? m_headerHeight : kEntryHeight;
    }
    QVector<RowButton> buttons(const QModelIndex &index, const QRect &row) const override {
        // These rows carry widgets with buttons of their own; painted buttons beneath them would
        // be a second set of targets.
        if (m_model.rowAt(index.row()).index < 0 || (isEdited && isEdited(index.row())))
            return {};
        const AppLocalizations &t = appLocalizationsOf();
        const int y = row.top() + (row.height() - kEntryButton) / 2;
        // Places a button by its distance from the row's end. QRect::right() is one less than left
        // plus width, hence the + 1. In a row 400 px wide starting at 0, rename begins at 400 - 80
        // = 320, jump at 400 - 52 = 348 and remove at 400 - 24 = 376.
        auto at = [&](int fromEnd) { return QRect(row.right() + 1 - fromEnd, y, kEntryButton, kEntryButton); };
        // The pencil's tooltip is the same word in every language.
        return {RowButton{renameEntry, icons::edit, QStringLiteral("Rename"), std::nullopt,
                          at(3 * kEntryButton + 2 * kEntryGap)},
                RowButton{jumpToEntry, icons::arrowForward, t.jumpToLine(), accentColor(),
                          at(2 * kEntryButton + kEntryGap)},
                RowButton{removeEntry, icons::close, t.removeBookmark(), std::nullopt, at(kEntryButton)}};
    }
    void paintRow(QPainter &p, const QRect &row, const QModelIndex &index, bool, const AppPalette &pal) const override {
        const BookmarksListModel::Row &r = m_model.rowAt(index.row());
        if (r.index < 0 || (isEdited && isEdited(index.row())))
            return;
        // Leaves a gap before the text and another before the rename button: a 400 px row gives
        // 400 - 4 - 84 = 312 px. The lower bound of 0 keeps a very narrow row from getting a
        // negative width.
        const QRect label(row.left() + kEntryGap, row.top(),
                          std::max(0, row.width() - kEntryGap - 3 * (kEntryButton + kEntryGap)), row.height());
        const QFont font = monoFont(11);
        p.save();
        p.setClipRect(label);
        p.setFont(font);
        p.setPen(pal.textPrimary);
        // The text is shortened to 300 px whatever the row's width; in a narrower label the clip
        // rectangle cuts the rest.
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(bookmarkEntryText(m_model.bookmark(r)), Qt::ElideRight, 300));
        p.restore();
    }
private:
    const BookmarksListModel &m_model;
    int m_headerHeight;
};

} // namespace

// Builds the lasting widgets once and leaves their content to rebuild. The list and the text for
// no bookmarks take the same place in the column, and rebuild shows one of them at a time.
BookmarksDialog::BookmarksDialog(std::shared_ptr<const DiffRows> rows, QList<Bookmark> left, QList<Bookmark> right,
                                 BookmarksDialogActions actions, QWidget *parent)
    : QDialog(parent), m_rows(std::move(rows)), m_left(std::move(left)), m_right(std::move(right)),
      m_actions(std::move(actions)) {
    const AppLocalizations &t = appLocalizationsOf();
    setModal(true);
    setWindowTitle(t.bookmarks());
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 10);
    col->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setFont(uiFont(13, 700));
    col->addWidget(m_title);

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(new AppTextButton(t.clearAll(), [this] { clear(std::nullopt); }, std::nullopt, 400, this));
    col->addLayout(top);
    col->addWidget(divider(this));

    // No bookmark: a centred text where the list would be.
    m_none = new QScrollArea(this);
    m_none->setWidgetResizable(true);
    m_none->setFrameShape(QFrame::NoFrame);
    m_none->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *noneBody = new QWidget(m_none);
    auto *noneLayout = new QVBoxLayout(noneBody);
    noneLayout->setContentsMargins(0, 4, 0, 4);
    auto *none = new QLabel(t.noBookmarks(), noneBody);
    none->setAlignment(Qt::AlignCenter);
    none->setFont(uiFont(12));
    none->setMinimumHeight(80);
    noneLayout->addWidget(none);
    noneLayout->addStretch(1);
    m_none->setWidget(noneBody);
    col->addWidget(m_none, 1);

    m_list = new RowListView(this);
    m_list->setObjectName(QStringLiteral("bookmarksList"));
    m_list->setAccessibleName(t.bookmarks());
    m_list->setFitsRows(false);
    m_list->setRowMargins(QMargins(0, 4, 0, 4));
    // The list lies on the window colour, as a scrolling body does.
    for (QWidget *w : {static_cast<QWidget *>(m_list), m_list->viewport()}) {
        w->setBackgroundRole(QPalette::Window);
        w->setAutoFillBackground(true);
    }
    // A throwaway header is measured for the height of header rows, so the row fits the fonts and
    // the button in use. It needs m_list to exist, since headers are made on the list's viewport.
    QWidget *probe = sectionHeader(true);
    auto *delegate = new BookmarkRowDelegate(m_model, probe->sizeHint().height(), m_list);
    delete probe;
    // m_editing counts within a side while the delegate knows view rows, so rowOf translates: left
    // entry 1 is row 2, below the L header and entry 0.
    delegate->isEdited = [this](int row) {
        return m_editing && m_model.rowOf(m_editing->first, m_editing->second) == row;
    };
    m_list->setRowDelegate(delegate);
    m_list->setModel(&m_model);
    // On the current entry: Enter jumps to it, Delete removes it, F2 renames it.
    auto entryOf = [this](int row) -> std::optional<BookmarksListModel::Row> {
        // The list's signals carry bare row numbers, so a row past the end or a header is turned
        // into no entry here, once for all the handlers below.
        if (row < 0 || row >= m_model.rowCount() || m_model.rowAt(row).index < 0)
            return std::nullopt;
        return m_model.rowAt(row);
    };
    // The handlers copy entryOf because it is a local of the constructor and they outlive it.
    connect(m_list, &RowListView::rowActivated, this, [this, entryOf](int row) {
        if (const auto e = entryOf(row))
            jump(e->index, e->isLeft);
    });
    connect(m_list, &RowListView::removeRequested, this, [this, entryOf](int row) {
        if (const auto e = entryOf(row))
            remove(e->index, e->isLeft);
    });
    connect(m_list, &RowListView::buttonClicked, this, [this, entryOf](int row, int action) {
        const auto e = entryOf(row);
        if (!e)
            return;
        // The number is the EntryAction that the delegate put into the RowButton.
        switch (action) {
        case renameEntry: startRename(e->index, e->isLeft); break;
        case jumpToEntry: jump(e->index, e->isLeft); break;
        case removeEntry: remove(e->index, e->isLeft); break;
        default: break;
        }
    });
    m_list->onKey = [this, entryOf](int row, const QKeyEvent &event) {
        const auto e = entryOf(row);
        // Claims only a plain F2 on an entry; other keys, and F2 with a modifier, are reported as
        // not handled.
        if (!e || event.key() != Qt::Key_F2 || event.modifiers() != Qt::NoModifier)
            return false;
        startRename(e->index, e->isLeft);
        return true;
    };
    col->addWidget(m_list, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new AppTextButton(t.cancel(), [this] { reject(); }, std::nullopt, 400, this));
    col->addLayout(buttons);
    setMinimumWidth(420);
    setMaximumSize(480 + 32, 480 + 120);
    resize(480, 420);
    rebuild();
}

// An open edit is kept by its position in the list: while entry 2 is edited, a new list of three
// entries keeps the edit and one of two ends it. This is checked before rebuild, which looks for
// the edited row.
void BookmarksDialog::setBookmarks(QList<Bookmark> left, QList<Bookmark> right) {
    m_left = std::move(left);
    m_right = std::move(right);
    if (m_editing) {
        const QList<Bookmark> &list = m_editing->second ? m_left : m_right;
        if (m_editing->first >= list.size())
            m_editing.reset();
    }
    rebuild();
}

QString BookmarksDialog::titleText() const { return m_title->text(); }

QStringList BookmarksDialog::entryTexts(bool isLeft) const {
    QStringList out;
    for (const Bookmark &b : isLeft ? m_left : m_right)
        out << bookmarkEntryText(b);
    return out;
}

// Fills the model anew and lays widgets over the header rows and the edited row. What the old
// rename field holds has to be read first, because the model reset lets that field go.
void BookmarksDialog::rebuild() {
    const AppLocalizations &t = appLocalizationsOf();
    const int total = int(m_left.size() + m_right.size());
    m_title->setText(t.bookmarksHeader() + QStringLiteral(" (") + QString::number(total) + QStringLiteral(")"));
    // The field survives the rebuild only while an entry is edited.
    QString fieldText;
    // Remembered before the field is dropped; it decides at the end whether the list takes the
    // focus.
    const bool fieldHadFocus = m_field && m_field->hasFocus();
    if (m_field && m_editing)
        fieldText = m_field->text();
    // The rename field may be the widget whose Return key led here: the list lets its row widgets
    // go once the key event has returned, never while it is still being handled.
    m_field = nullptr;
    m_model.setBookmarks(m_left, m_right);
    m_none->setVisible(total == 0);
    m_list->setVisible(total != 0);
    // The reset has removed the earlier row widgets. Ordinary entries get none and are left to the
    // delegate.
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const BookmarksListModel::Row &r = m_model.rowAt(row);
        const QModelIndex index = m_model.index(row, 0);
        if (r.index < 0)
            m_list->setIndexWidget(index, sectionHeader(r.isLeft));
        else if (m_editing && m_editing->first == r.index && m_editing->second == r.isLeft)
            m_list->setIndexWidget(index, editedRow(m_model.bookmark(r), r.index, r.isLeft));
    }
    // m_field is set here only if editedRow has just made a new one. It gets the text typed so
    // far, or an empty text when there was no field before; startRename then puts the label in.
    if (m_field && m_editing) {
        m_field->setText(fieldText);
        m_field->setFocus();
    } else if (fieldHadFocus) {
        // A rename that ended gives the keyboard back to the list.
        m_list->setFocus();
    }
}

// The button's handler captures the side, not a row, so it stays right wherever the header stands.
QWidget *BookmarksDialog::sectionHeader(bool isLeft) {
    const AppLocalizations &t = appLocalizationsOf();
    auto *w = new QWidget(m_list ? m_list->viewport() : this);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 6, 0, 2);
    row->setSpacing(8);
    auto *letter = new QLabel(isLeft ? QStringLiteral("L") : QStringLiteral("R"), w);
    letter->setFont(monoFont(12, 700));
    row->addWidget(letter);
    row->addWidget(divider(w), 1);
    row->addWidget(new AppTextButton(isLeft ? t.clearLeft() : t.clearRight(), [this, isLeft] { clear(isLeft); },
                                     std::nullopt, 400, w));
    return w;
}

// Besides returning the row it sets m_field, through which rebuild, eventFilter and submitRename
// reach the text. The captured index holds because each rebuild makes this row anew.
QWidget *BookmarksDialog::editedRow(const Bookmark &b, int index, bool isLeft) {
    const AppLocalizations &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    auto *w = new QWidget(m_list->viewport());
    w->setFixedHeight(kEntryHeight);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(kEntryGap, 0, 0, 0);
    row->setSpacing(kEntryGap);
    m_field = new QLineEdit(w);
    m_field->setPlaceholderText(t.bookmarkTitle());
    m_field->setFont(monoFont(11));
    m_field->setText(b.label.value_or(QString()));
    // Return submits here and goes no further: the list under the field would take it as a jump.
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    auto button = [&](char32_t icon, const QString &tooltip, std::optional<QColor> colour, std::function<void()> tap) {
        auto *b = new IconButton(icon, iconButtonLooks::listEntry(), w);
        b->setTooltipText(tooltip);
        b->setTooltipDelayMs(600);
        b->setColour(colour);
        b->setOnTap(std::move(tap));
        row->addWidget(b);
    };
    button(icons::check, QString(), pal.accent, [this] { submitRename(); });
    button(icons::arrowForward, t.jumpToLine(), pal.accent, [this, index, isLeft] { jump(index, isLeft); });
    button(icons::close, t.removeBookmark(), std::nullopt, [this, index, isLeft] { remove(index, isLeft); });
    return w;
}

bool BookmarksDialog::eventFilter(QObject *watched, QEvent *event) {
    // Without an open edit m_field is null and matches no watched object.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            submitRename();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BookmarksDialog::startRename(int index, bool isLeft) {
    const QList<Bookmark> &list = isLeft ? m_left : m_right;
    if (index < 0 || index >= list.size())
        return;
    // Another entry's unfinished edit ends without saving.
    m_editing = std::pair{index, isLeft};
    rebuild();
    if (m_field) {
        // rebuild has filled the new field with the previous field's text or with nothing, so the
        // entry's own label is set only now.
        m_field->setText(list[index].label.value_or(QString()));
        m_field->setFocus();
    }
}

void BookmarksDialog::submitRename() {
    if (!m_editing || !m_field)
        return;
    // Copied by value, since m_editing is reset before the pair is used.
    const auto [index, isLeft] = *m_editing;
    const QList<Bookmark> &list = isLeft ? m_left : m_right;
    const QString text = m_field->text();
    // The edit is closed before the callback: an owner that calls setBookmarks from within it
    // triggers a rebuild, which must then show an ordinary row. The typed text was copied above
    // because that rebuild drops the field.
    m_editing.reset();
    // An empty text is passed on as no label, so the entry can go back to showing its line number
    // and text.
    if (index < list.size() && m_actions.onRename)
        m_actions.onRename(list[index].line, isLeft, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    // Takes the field away even when onRename is unset or the owner sends no new lists.
    rebuild();
}

void BookmarksDialog::jump(int index, bool isLeft) {
    const QList<Bookmark> &list = isLeft ? m_left : m_right;
    if (index < 0 || index >= list.size())
        return;
    // Uses the rows last given with setRows; without rows the jump goes to row 0.
    const int row = m_rows ? bookmarkJumpRow(*m_rows, list[index], isLeft) : 0;
    if (m_actions.onJump)
        m_actions.onJump(row);
}

// Changes neither the lists nor the view; the entry disappears once the owner sends the remaining
// bookmarks.
void BookmarksDialog::remove(int index, bool isLeft) {
    const QList<Bookmark> &list = isLeft ? m_left : m_right;
    if (index < 0 || index >= list.size())
        return;
    if (m_editing && *m_editing == std::pair{index, isLeft})
        m_editing.reset();
    if (m_actions.onRemove)
        m_actions.onRemove(list[index].line, isLeft);
}

// True clears the left side, false the right and none both. The dialog closes in each case, after
// the callback, so the owner can still reach it while clearing.
void BookmarksDialog::clear(std::optional<bool> isLeft) {
    if (m_actions.onClear)
        m_actions.onClear(isLeft);
    accept();
}

void BookmarksDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(this);
    p.setPen(QPen(pal.border, 1));
    p.setBrush(pal.surface);
    // The inset of half a pixel centres the 1 px pen on whole pixels, which keeps the border sharp
    // and inside the widget: at a width of 480 it runs from 0.5 to 479.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace pelidorn
