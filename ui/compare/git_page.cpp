/*
 * Shows a repository in a tab: branches and commits on the left, the files changed by the chosen
 * revision and the diff of the chosen file on the right. The page state loads the data and emits
 * changed; sync then carries that state into the lists, the commit details and the diff. Choices
 * travel the other way, as select calls on the state, and m_syncing keeps the two directions from
 * feeding each other while the lists are filled. One model class and one delegate serve the three
 * lists and tell them apart by kind. The last part ties the page to the window, where opened file
 * pairs get temporary folders that go when their tabs close.
 */
#include "ui/compare/git_page.h"

#include "app/app_controller.h"
#include "app/settings_model.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/commands.h"
#include "ui/text/view/text_diff_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pelidorn {

namespace {

// Dates are written with a fixed locale, so month names stay English whatever language the system
// or the application uses.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Takes what follows the last slash: "src/ui/a.cpp" gives "a.cpp", and a path without a slash
// comes back whole.
QString fileName(const QString &path) { return path.section(QLatin1Char('/'), -1); }

// "src/ui/a.cpp" gives "src/ui". A file at the top of the repository has no slash, so the result
// is empty, and the delegate then leaves out the folder line and makes the row lower.
QString folderOf(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

// Picks a chip's colours. The conflict kind never comes from a ref; the file rows ask for it
// directly.
enum class ChipKind { head, tag, branch, conflict };

// Only the exact text "HEAD" counts as head. Whatever is neither that nor starts with "tag:" is
// taken for a branch, so "main" and "origin/main" look alike.
ChipKind chipKindOf(const QString &ref) {
    if (ref == QLatin1String("HEAD"))
        return ChipKind::head;
    if (ref.startsWith(QLatin1String("tag:")))
        return ChipKind::tag;
    return ChipKind::branch;
}

// A rounded chip with its text; gives its width.
int paintChip(QPainter &p, const QPoint &at, const QString &ref, ChipKind kind, const AppPalette &pal, const QFont &font) {
    QString text = ref;
    QColor fg, bg, border;
    switch (kind) {
    case ChipKind::head:
        fg = accentColor();
        bg = withOpacity(fg, 0.18);
        border = withOpacity(fg, 0.5);
        break;
    case ChipKind::tag:
        fg = QColor(0x22, 0xD3, 0xEE);
        bg = withOpacity(fg, 0.18);
        border = withOpacity(fg, 0.5);
        // The prefix with its space is five characters, so "tag: v1.0" is shown as "v1.0". This
        // has to come before the width is measured, or the chip would be too wide for its text.
        if (text.startsWith(QLatin1String("tag: ")))
            text = text.mid(5);
        break;
    case ChipKind::branch:
        fg = pal.modifiedText;
        bg = pal.modifiedBackground;
        border = pal.modifiedStrong;
        break;
    case ChipKind::conflict:
        fg = pal.removedText;
        bg = pal.removedBackground;
        border = pal.removedStrong;
        break;
    }
    p.setFont(font);
    // Five pixels of room on either side of the text. Callers that reserve space for a chip before
    // painting it add the same 10, so a change here must be made there too.
    const int w = QFontMetrics(font).horizontalAdvance(text) + 10;
    const QRect r(at.x(), at.y(), w, 16);
    p.setPen(border);
    p.setBrush(bg);
    // The half pixel inset puts the one pixel border on pixel centres, which keeps it sharp under
    // antialiasing.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setPen(fg);
    p.drawText(r, Qt::AlignCenter, text);
    return w;
}

QLabel *sectionHeader(const QString &title, QWidget *parent) {
    auto *l = new QLabel(title.toUpper(), parent);
    l->setFont(uiFont(11, 600));
    l->setContentsMargins(10, 6, 10, 6);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QLabel *centredMessage(QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QProgressBar *busyBar(QWidget *parent) {
    auto *b = new QProgressBar(parent);
    // An empty range makes Qt show the bar as busy, without a percentage.
    b->setRange(0, 0);
    b->setTextVisible(false);
    b->setFixedSize(48, 6);
    return b;
}

} // namespace

// --- models -------------------------------------------------------------------------------------

GitListModel::GitListModel(Kind kind, const GitPageState &state, QObject *parent)
    : QAbstractListModel(parent), m_kind(kind), m_state(state) {}

// Answers with the count taken at the last refresh, not the live size of the state's list. The
// state can change before the model is told, and a view must not see the count move outside a
// reset.
int GitListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

// Takes the new row count between the begin and end of a reset, so the view drops all it knew
// about the rows. The reset also clears the view's current index, which is why syncLists notes the
// row beforehand and sets it again. Commits count one more than the list, for the working tree in
// row 0: 20 commits make 21 rows, and an empty history still has one.
void GitListModel::refresh() {
    beginResetModel();
    switch (m_kind) {
    case Kind::branches: m_rows = int(m_state.branches.size()); break;
    case Kind::commits: m_rows = 1 + int(m_state.commits.size()); break;
    case Kind::files: m_rows = int(m_state.changedFiles.size()); break;
    }
    endResetModel();
}

QVariant GitListModel::data(const QModelIndex &index, int role) const {
    // This check uses the counted rows; the cases below check the live list as well, because it
    // may have become shorter since the last refresh.
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const int row = index.row();
    // The delegate sees nothing but an index, so the kind travels as data and tells it how to read
    // the other roles. StatusRole, for one, is local or remote for a branch, the short hash for a
    // commit and the status letter for a file.
    if (role == KindRole)
        return int(m_kind);
    switch (m_kind) {
    case Kind::branches: {
        if (row >= m_state.branches.size())
            return {};
        const GitBranch &b = m_state.branches[row];
        switch (role) {
        case Qt::DisplayRole: return b.name;
        case Qt::AccessibleTextRole: return b.isCurrent ? b.name + QStringLiteral(" (HEAD)") : b.name;
        case SelectedRole: return m_state.isBranchSelected(b);
        case StatusRole: return b.isRemote ? QStringLiteral("remote") : QStringLiteral("local");
        // For a branch the chip list serves as a flag: the delegate tests whether it is empty to
        // learn whether this is the current branch.
        case ChipsRole: return b.isCurrent ? QStringList{QStringLiteral("HEAD")} : QStringList{};
        }
        return {};
    }
    case Kind::commits: {
        // Row 0 is the working tree and has no commit behind it. The roles not answered here,
        // subtitle and chips among them, come back empty.
        if (row == 0) {
            switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole: return appLocalizationsOf().workingTree();
            case SelectedRole: return m_state.selectedRevision == QLatin1String(gitWorkingTree);
            case StatusRole: return QStringLiteral("---");
            }
            return {};
        }
        if (row - 1 >= m_state.commits.size())
            return {};
        // The row is one ahead of the list because of the working tree: row 1 shows commits[0].
        const GitCommit &c = m_state.commits[row - 1];
        switch (role) {
        case Qt::DisplayRole: return c.subject;
        case Qt::AccessibleTextRole: return c.shortHash + QLatin1Char(' ') + c.subject + QStringLiteral(", ") + c.authorName;
        case SelectedRole: return m_state.selectedRevision == c.hash;
        case StatusRole: return c.shortHash;
        case SubtitleRole: return english.toString(c.date, QStringLiteral("MMM d, yyyy")) + QStringLiteral("  ") + c.authorName;
        // At most three refs are handed on, which bounds the chips on a row. An empty list also
        // makes the row lower, see sizeHint.
        case ChipsRole: return QStringList(c.refs.mid(0, 3));
        }
        return {};
    }
    case Kind::files: {
        if (row >= m_state.changedFiles.size())
            return {};
        const GitFileChange &f = m_state.changedFiles[row];
        // A file with an old path shows both names without folders: "src/a.cpp" moved to
        // "lib/b.cpp" reads "a.cpp → b.cpp". The folder line below it then names the new folder,
        // "lib".
        const QString name = f.oldPath ? fileName(*f.oldPath) + QStringLiteral(" → ") + fileName(f.path) : fileName(f.path);
        switch (role) {
        case Qt::DisplayRole: return name;
        case Qt::AccessibleTextRole:
            return f.status + QLatin1Char(' ') + f.path +
                   (f.status == QLatin1String("U") ? QStringLiteral(", ") + appLocalizationsOf().conflict() : QString());
        case SelectedRole: return m_state.selectedFile && m_state.selectedFile->path == f.path;
        case StatusRole: return f.status;
        case SubtitleRole: return folderOf(f.path);
        }
        return {};
    }
    }
    return {};
}

// --- delegate -----------------------------------------------------------------------------------

QSize GitRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    // The heights go with the fixed offsets in paint and must change together with them. A
    // commit's chips start 44 pixels down and are 16 high, ending at 60 of 64; without chips the
    // row stops at 44. A file's folder line runs from 23 to 39 of 42 and is left out at 30.
    switch (GitListModel::Kind(index.data(GitListModel::KindRole).toInt())) {
    case GitListModel::Kind::branches: return {100, 28};
    case GitListModel::Kind::commits:
        if (index.row() == 0)
            return {100, 32};
        return {100, index.data(GitListModel::ChipsRole).toStringList().isEmpty() ? 44 : 64};
    case GitListModel::Kind::files: return {100, index.data(GitListModel::SubtitleRole).toString().isEmpty() ? 30 : 42};
    }
    return {100, 28};
}

// The one source of the button's place, used both to paint it and to test clicks, so the two
// cannot drift apart. Rows with a status other than "U" get a null rectangle, which contains no
// point. In a row whose right edge is 299, a button 60 wide starts at 231, which leaves 8 pixels
// free beside it.
QRect GitRowDelegate::resolveButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (index.data(GitListModel::StatusRole).toString() != QLatin1String("U"))
        return {};
    const QString label = appLocalizationsOf().resolveConflict();
    const int w = QFontMetrics(uiFont(11, 600)).horizontalAdvance(label) + 14;
    return QRect(option.rect.right() - w - 8, option.rect.top() + 7, w, 18);
}

void GitRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QPainter &p = *painter;
    // The painter is shared with the other rows of the view, so the pens, brushes, fonts and hints
    // set here are put back by the restore at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(option.widget);
    const QRect r = option.rect;
    // The highlight follows the page state, not the view's own selection. A row made current
    // without being selected therefore shows the focus frame alone.
    const bool selected = index.data(GitListModel::SelectedRole).toBool();
    if (selected)
        p.fillRect(r, withOpacity(accentColor(), 0.12));
    else if (option.state & QStyle::State_MouseOver)
        p.fillRect(r, pal.surfaceHover);
    if (option.state & QStyle::State_HasFocus) {
        p.setPen(QPen(withOpacity(accentColor(), 0.7), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(r).adjusted(0.5, 0.5, -1.5, -1.5));
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString status = index.data(GitListModel::StatusRole).toString();
    const QFont body = uiFont(13), small = uiFont(11), chipFont = uiFont(10, 600);
    const int x0 = r.left() + 10;
    switch (GitListModel::Kind(index.data(GitListModel::KindRole).toInt())) {
    case GitListModel::Kind::branches: {
        const bool remote = status == QLatin1String("remote");
        paintIcon(p, QRectF(x0, r.top() + 6, 16, 16), remote ? icons::remote : icons::git, 16,
                  selected ? accentColor() : pal.textSecondary);
        const bool current = !index.data(GitListModel::ChipsRole).toStringList().isEmpty();
        const QFont f = uiFont(13, current ? 600 : 400);
        // Room for the chip: 10 pixels of padding, as paintChip adds, and 6 between name and chip.
        // It is taken off the name's width first, so a long name is shortened and the chip still
        // fits.
        int chipW = current ? QFontMetrics(chipFont).horizontalAdvance(QStringLiteral("HEAD")) + 16 : 0;
        const QRect textRect(x0 + 24, r.top(), r.right() - x0 - 24 - chipW - 6, r.height());
        p.setFont(f);
        p.setPen(pal.textPrimary);
        const QString shown = QFontMetrics(f).elidedText(text, Qt::ElideRight, textRect.width());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (current)
            paintChip(p, QPoint(x0 + 24 + QFontMetrics(f).horizontalAdvance(shown) + 6, r.top() + 6),
                      QStringLiteral("HEAD"), ChipKind::head, pal, chipFont);
        break;
    }
    case GitListModel::Kind::commits: {
        int x = x0;
        const bool workingTree = index.row() == 0;
        // The hash box moves the subject to the right by its own width and 8 pixels more. The
        // working tree has no hash, so its text starts at the left margin.
        if (!workingTree) {
            const QFont mono = monoFont(11);
            const int w = QFontMetrics(mono).horizontalAdvance(status) + 10;
            p.setPen(Qt::NoPen);
            p.setBrush(pal.surfaceSunken);
            p.drawRoundedRect(QRectF(x, r.top() + 6, w, 18), 4, 4);
            p.setFont(mono);
            p.setPen(pal.textSecondary);
            p.drawText(QRect(x, r.top() + 6, w, 18), Qt::AlignCenter, status);
            x += w + 8;
        }
        QFont f = body;
        if (workingTree) {
            f.setWeight(QFont::Bold);
            f.setItalic(true);
        }
        p.setFont(f);
        p.setPen(pal.textPrimary);
        const QRect line1(x, r.top() + 4, r.right() - x - 8, 22);
        p.drawText(line1, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(text, Qt::ElideRight, line1.width()));
        if (!workingTree) {
            p.setFont(small);
            p.setPen(pal.textMuted);
            const QRect line2(x0, r.top() + 26, r.right() - x0 - 8, 16);
            p.drawText(line2, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(small).elidedText(index.data(GitListModel::SubtitleRole).toString(), Qt::ElideRight,
                                                      line2.width()));
            int cx = x0;
            for (const QString &ref : index.data(GitListModel::ChipsRole).toStringList()) {
                // A chip is started only if at least 30 pixels are left. With the row's right edge
                // at 299, one may start at 269 but not at 270, and the refs after it are dropped.
                if (cx > r.right() - 30)
                    break;
                cx += paintChip(p, QPoint(cx, r.top() + 44), ref, chipKindOf(ref), pal, chipFont) + 4;
            }
        }
        break;
    }
    case GitListModel::Kind::files: {
        // The pencil in the modified colour stands for every status not named below. A renamed
        // file changes the icon but keeps this colour.
        char32_t icon = icons::edit;
        QColor colour = pal.modifiedText;
        if (status == QLatin1String("A")) {
            icon = icons::addCircle;
            colour = pal.addedText;
        } else if (status == QLatin1String("D")) {
            icon = icons::deleteOutline;
            colour = pal.removedText;
        } else if (status == QLatin1String("R")) {
            icon = icons::swapSides;
        } else if (status == QLatin1String("U")) {
            icon = icons::errorOutline;
            colour = pal.removedText;
        } else if (status == QLatin1String("?")) {
            icon = icons::add;
            colour = pal.addedText;
        }
        paintIcon(p, QRectF(x0, r.top() + 7, 16, 16), icon, 16, colour);
        const QRect button = resolveButtonRect(option, index);
        // Where name and folder must end. Without a button that is 8 pixels from the edge; with
        // one, it moves left of the conflict chip.
        int right = r.right() - 8;
        if (!button.isNull()) {
            p.setPen(Qt::NoPen);
            p.setBrush(accentColor());
            p.drawRoundedRect(QRectF(button), 4, 4);
            p.setFont(uiFont(11, 600));
            p.setPen(onAccentColor());
            p.drawText(button, Qt::AlignCenter, appLocalizationsOf().resolveConflict());
            const QString label = appLocalizationsOf().conflict();
            // Works out the width paintChip is going to use, because the chip is placed from its
            // right end, against the button. With the button at 231 and a chip 60 wide, the chip
            // starts at 165 and the text ends at 159, so both gaps are 6 pixels.
            const int w = QFontMetrics(chipFont).horizontalAdvance(label) + 10;
            paintChip(p, QPoint(button.left() - w - 6, r.top() + 8), label, ChipKind::conflict, pal, chipFont);
            right = button.left() - w - 12;
        }
        const int tx = x0 + 24;
        p.setFont(body);
        p.setPen(pal.textPrimary);
        const QRect nameRect(tx, r.top() + 4, right - tx, 20);
        p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(body).elidedText(text, Qt::ElideRight, nameRect.width()));
        const QString folder = index.data(GitListModel::SubtitleRole).toString();
        if (!folder.isEmpty()) {
            p.setFont(small);
            p.setPen(pal.textMuted);
            const QRect folderRect(tx, r.top() + 23, right - tx, 16);
            // The folder is shortened in the middle, so its beginning and its last part both stay
            // readable; names lose their end instead.
            p.drawText(folderRect, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(small).elidedText(folder, Qt::ElideMiddle, folderRect.width()));
        }
        break;
    }
    }
    p.restore();
}

// Makes the painted button work without a widget per row. A left release inside the button's
// rectangle calls onResolve with the row and is consumed; whatever else arrives goes on to the
// base class. Lists that set no onResolve skip the test altogether.
bool GitRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) {
    if (event->type() == QEvent::MouseButtonRelease && onResolve) {
        const auto *me = static_cast<QMouseEvent *>(event);
        const QRect button = resolveButtonRect(option, index);
        if (me->button() == Qt::LeftButton && button.contains(me->pos())) {
            onResolve(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- divider ------------------------------------------------------------------------------------

GitDivider::GitDivider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent), m_orientation(orientation) {
    // The orientation is that of the line, so a vertical divider is dragged sideways and gets the
    // horizontal resize cursor.
    setCursor(orientation == Qt::Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void GitDivider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // m_last holds a position only during a drag, so it also tells whether to paint the divider in
    // the accent colour.
    p.fillRect(rect(), m_last ? withOpacity(accentColor(), 0.3) : appPaletteOf(this).border);
}

void GitDivider::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton)
        m_last = e->globalPos();
    update();
}

void GitDivider::mouseMoveEvent(QMouseEvent *e) {
    if (!m_last)
        return;
    const QPoint d = e->globalPos() - *m_last;
    // Each move reports the distance since the last one, not since the press. Pointer positions
    // 100, 104 and 109 give steps of 4 and 5, which onDrag adds to the ratio one at a time.
    m_last = e->globalPos();
    if (onDrag)
        onDrag(m_orientation == Qt::Vertical ? d.x() : d.y());
}

void GitDivider::mouseReleaseEvent(QMouseEvent *) {
    m_last.reset();
    update();
}

// --- page ---------------------------------------------------------------------------------------

GitComparePage::GitComparePage(GitPageEnvironment env, const ComparisonTab &tab, const TabPageContext &context,
                               QWidget *parent)
    : TabPage(parent), m_context(context) {
    setObjectName(QStringLiteral("gitPage"));
    // The page holds the keys (F5) when it opens and while its lists are hidden, but Tab goes
    // through its lists and the diff's controls, which show where the focus is, not through the
    // page itself.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(tab.title);
    // Must exist before buildMain runs, since the list models take a reference to it. The same
    // goes for m_body, the parent of the main part.
    m_state = new GitPageState(std::move(env), tab.repoPath, this);
    const auto &t = appLocalizationsOf();

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    col->addWidget(m_body);
    m_loading = new LoadingStatusView(t.loadingRepository(), std::nullopt, std::nullopt, systemClock(), m_body);
    m_error = centredMessage(m_body);
    m_main = buildMain();
    m_body->addWidget(m_main);
    m_body->addWidget(m_loading);
    m_body->addWidget(m_error);

    // The command belongs to the page, so it can still be reached while the lists are hidden
    // behind the loading or error view.
    addCommandAction(this, Command::reload, [this] { m_state->loadRepository(); });
    connect(m_state, &GitPageState::changed, this, &GitComparePage::sync);
    // Settings may be null; syncDiff then uses its own defaults. A change of settings touches only
    // the font size and the minimap, so the lists are left alone.
    if (m_context.settings)
        connect(m_context.settings, &SettingsModel::changed, this, &GitComparePage::syncDiff);
    // No signal has come yet, so the first picture is drawn from the state as it stands.
    sync();
}

// Builds the lists, panels and dividers once; later calls of sync only fill them. The two columns
// and their panels have no layout around them, because layoutMain sets their places from the
// ratios. The drag handlers use m_main, which is assigned when this returns, so they must not run
// before then.
QWidget *GitComparePage::buildMain() {
    const auto &t = appLocalizationsOf();
    auto *main = new QWidget(m_body);
    m_left = new QWidget(main);
    m_right = new QWidget(main);
    m_columnDivider = new GitDivider(Qt::Vertical, main);
    m_columnDivider->onDrag = [this](int dx) {
        m_state->historyPaneRatio = GitPageState::draggedRatio(m_state->historyPaneRatio, m_main->width(), dx, 120);
        layoutMain();
    };

    // Makes a list with its model and delegate, both owned by the view and gone with it.
    auto makeList = [this](GitListModel::Kind kind, const QString &name, QWidget *parent) {
        auto *view = new QListView(parent);
        auto *model = new GitListModel(kind, *m_state, view);
        view->setModel(model);
        auto *delegate = new GitRowDelegate(view);
        view->setItemDelegate(delegate);
        // Without tracking, the view hears of pointer moves only while a button is held, and the
        // rows could not light up under the pointer.
        view->setMouseTracking(true);
        view->setFrameShape(QFrame::NoFrame);
        // Rows of one list differ in height, a commit with chips from one without, so the view has
        // to ask for every size.
        view->setUniformItemSizes(false);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setAccessibleName(name);
        // No cell editor ever opens. Mouse releases still reach the delegate's editorEvent, which
        // the resolve button depends on.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return std::pair{view, model};
    };

    // Left column: branches (a quarter of the height) above commits.
    m_branchPanel = new QWidget(m_left);
    auto *bl = new QVBoxLayout(m_branchPanel);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    bl->addWidget(sectionHeader(t.branchesLabel(), m_branchPanel));
    std::tie(m_branchList, m_branchModel) = makeList(GitListModel::Kind::branches, t.branchesLabel(), m_branchPanel);
    bl->addWidget(m_branchList, 1);
    auto *line = new QWidget(m_left);
    // The line and the commit panel below have no member of their own; layoutMain finds them by
    // these names and skips them silently if the names do not match.
    line->setObjectName(QStringLiteral("gitLeftLine"));
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, appPaletteOf(this).border);
    line->setPalette(lp);
    auto *commitPanel = new QWidget(m_left);
    commitPanel->setObjectName(QStringLiteral("gitCommitPanel"));
    auto *cl = new QVBoxLayout(commitPanel);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    cl->addWidget(sectionHeader(t.commitsLabel(), commitPanel));
    std::tie(m_commitList, m_commitModel) = makeList(GitListModel::Kind::commits, t.commitsLabel(), commitPanel);
    cl->addWidget(m_commitList, 1);

    // Right column: details and changed files above the diff.
    m_filesPanel = new QWidget(m_right);
    auto *fl = new QVBoxLayout(m_filesPanel);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    m_details = new QLabel(m_filesPanel);
    m_details->setWordWrap(true);
    // Rich text means that what syncLists puts here is read as HTML, so everything taken from a
    // commit has to be escaped there.
    m_details->setTextFormat(Qt::RichText);
    m_details->setContentsMargins(10, 8, 10, 4);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fl->addWidget(m_details);
    auto *headerRow = new QWidget(m_filesPanel);
    auto *hl = new QHBoxLayout(headerRow);
    hl->setContentsMargins(0, 0, 10, 0);
    hl->addWidget(sectionHeader(t.changedFiles(), headerRow));
    hl->addStretch(1);
    m_filesSpinner = busyBar(headerRow);
    hl->addWidget(m_filesSpinner);
    fl->addWidget(headerRow);
    m_filesBody = new QStackedWidget(m_filesPanel);
    m_filesMessage = centredMessage(m_filesBody);
    std::tie(m_fileList, m_fileModel) = makeList(GitListModel::Kind::files, t.changedFiles(), m_filesBody);
    m_filesBody->addWidget(m_filesMessage);
    m_filesBody->addWidget(m_fileList);
    fl->addWidget(m_filesBody, 1);

    m_rowDivider = new GitDivider(Qt::Horizontal, m_right);
    m_rowDivider->onDrag = [this](int dy) {
        m_state->filesPaneRatio = GitPageState::draggedRatio(m_state->filesPaneRatio, m_right->height(), dy, 60);
        layoutMain();
    };
    m_diffArea = new QStackedWidget(m_right);
    auto *spinnerBox = new QWidget(m_diffArea);
    auto *sl = new QVBoxLayout(spinnerBox);
    m_diffSpinner = busyBar(spinnerBox);
    sl->addWidget(m_diffSpinner, 0, Qt::AlignCenter);
    m_diffMessage = centredMessage(m_diffArea);
    m_diffArea->addWidget(m_diffMessage);
    m_diffArea->addWidget(spinnerBox);

    // What the rows do.
    connect(m_branchList, &QListView::clicked, this, [this](const QModelIndex &i) {
        if (i.row() < m_state->branches.size())
            m_state->selectBranch(m_state->branches[i.row()].name);
    });
    // Enter on a row or a double click ends up here. A click may have started a load just before,
    // so nothing more is asked for while the state is loading.
    connect(m_branchList, &QListView::activated, this, [this](const QModelIndex &i) {
        if (i.row() < m_state->branches.size() && !m_state->loading)
            m_state->selectBranch(m_state->branches[i.row()].name);
    });
    // Commits and files follow the current row, so the arrow keys choose as well as the mouse.
    // Changes made by syncLists are ignored: without that test, filling the list would count as a
    // choice, change the state and start the next sync.
    connect(m_commitList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &i) {
        if (m_syncing || !i.isValid())
            return;
        if (i.row() == 0)
            m_state->selectRevision(QLatin1String(gitWorkingTree));
        else if (i.row() - 1 < m_state->commits.size())
            m_state->selectRevision(m_state->commits[i.row() - 1].hash);
    });
    connect(m_fileList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &i) {
        if (!m_syncing && i.isValid() && i.row() < m_state->changedFiles.size())
            m_state->selectFile(m_state->changedFiles[i.row()]);
    });
    auto openPair = [this] {
        const QModelIndex i = m_fileList->currentIndex();
        if (i.isValid() && i.row() < m_state->changedFiles.size())
            m_state->openFilePair(m_state->changedFiles[i.row()]);
    };
    connect(m_fileList, &QListView::activated, this, openPair);
    addCommandAction(m_fileList, Command::gitOpenPair, openPair);
    // The painted button passes the row that was clicked, the command the current row. With no
    // current row that is -1, and the command can also meet a file without a conflict, so both are
    // checked here and not by the callers.
    auto resolve = [this](int row) {
        if (row >= 0 && row < m_state->changedFiles.size() && m_state->changedFiles[row].status == QLatin1String("U"))
            m_state->openConflictMerge(m_state->changedFiles[row]);
    };
    static_cast<GitRowDelegate *>(m_fileList->itemDelegate())->onResolve = resolve;
    addCommandAction(m_fileList, Command::gitResolveConflict, [this, resolve] { resolve(m_fileList->currentIndex().row()); })
        ->setText(t.resolveConflict());

    // Tab goes from branches to commits to files; syncDiff appends the diff view each time it
    // makes one.
    setTabOrder(m_branchList, m_commitList);
    setTabOrder(m_commitList, m_fileList);
    return main;
}

void GitComparePage::tabChanged(const ComparisonTab &tab) {
    setAccessibleName(tab.title);
    if (m_started)
        m_state->setRepoPath(tab.repoPath);
}

// Only the first show starts the load, so a tab that is never opened costs no repository access
// and coming back to a tab does not load again.
void GitComparePage::showEvent(QShowEvent *event) {
    TabPage::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    setFocus(Qt::OtherFocusReason);
    // The load starts once the first frame is up.
    QPointer<GitComparePage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->m_state->loadRepository();
    });
}

QWidget *GitComparePage::currentBody() const { return m_body->currentWidget(); }

// Runs at every change of the state and must be able to run at any time. While the state is
// loading or has an error, it returns before touching the lists; they are filled again at the
// first change without either.
void GitComparePage::sync() {
    const GitPageState &s = *m_state;
    // Read before any page of the stack is switched, because hiding the widget that has the keys
    // makes Qt pass them on.
    QWidget *focused = QApplication::focusWidget();
    if (s.loading || s.errorText) {
        // The control that had the keys is hidden with the lists: the page keeps them (F5 still
        // answers) and hands them back when the lists return.
        if (focused && m_main->isAncestorOf(focused)) {
            // Remembered once per busy time: from here on the page has the keys, and it does not
            // lie inside m_main, so further changes during the load do not overwrite this.
            m_focusBeforeBusy = focused;
            setFocus(Qt::OtherFocusReason);
        }
        // Loading is tested first, so an error text still set during a reload does not cover the
        // loading view.
        if (s.loading) {
            m_loading->setStatus(appLocalizationsOf().loadingRepository(), std::nullopt, s.busySince);
            m_body->setCurrentWidget(m_loading);
        } else {
            m_error->setText(*s.errorText);
            m_body->setCurrentWidget(m_error);
        }
        return;
    }
    // Has to be read before the switch in the next line; afterwards it would be true every time
    // and the keys would never be handed back.
    const bool wasShown = m_body->currentWidget() == m_main;
    m_body->setCurrentWidget(m_main);
    syncLists();
    syncDiff();
    layoutMain();
    // Acts only when the lists come back into view. The first time, the branch list takes the
    // keys. After a reload, the control that had them gets them back, provided the page still
    // holds them. If the user has moved on to something outside the page, the keys stay there.
    if (!wasShown && isVisible()) {
        // The page takes the keys when its lists first show, and gets them back after a reload.
        const bool pageHasKeys = focused && (focused == this || isAncestorOf(focused));
        // A reload empties the files: their list is gone and the commits take the keys.
        if (m_focusBeforeBusy && pageHasKeys)
            (m_focusBeforeBusy->isVisible() ? m_focusBeforeBusy.data() : m_commitList)->setFocus(Qt::OtherFocusReason);
        else if (!m_tookFocus || pageHasKeys)
            m_branchList->setFocus(Qt::OtherFocusReason);
        m_tookFocus = true;
        m_focusBeforeBusy.clear();
    }
}

// Refills the three models, sets their current rows from the state and then updates the commit
// details and the files area. m_syncing covers the whole refill, since setting a current row emits
// the same signal as a user's choice.
void GitComparePage::syncLists() {
    const GitPageState &s = *m_state;
    const auto &t = appLocalizationsOf();
    m_syncing = true;
    auto keepCurrent = [](QListView *view, GitListModel *model, int row) {
        // The reset in refresh forgets the current row, so it is read first. If the state names a
        // row, that one becomes current and selected. Otherwise the old position is kept for the
        // keyboard without selecting it, as long as it still exists: old row 4 is dropped when
        // three rows remain.
        const int oldRow = view->currentIndex().row();
        model->refresh();
        if (row >= 0 && row < model->rowCount())
            view->selectionModel()->setCurrentIndex(model->index(row), QItemSelectionModel::ClearAndSelect);
        else if (oldRow >= 0 && oldRow < model->rowCount())
            view->selectionModel()->setCurrentIndex(model->index(oldRow), QItemSelectionModel::NoUpdate);
    };
    int branchRow = -1;
    // The first match wins, should more than one branch count as selected. With none, the row
    // stays -1.
    for (int i = 0; i < s.branches.size(); ++i)
        if (s.isBranchSelected(s.branches[i]) && branchRow < 0)
            branchRow = i;
    keepCurrent(m_branchList, m_branchModel, branchRow);
    int commitRow = -1;
    if (s.selectedRevision == QLatin1String(gitWorkingTree))
        commitRow = 0;
    // Skipped when the working tree has already given row 0 or when no revision is chosen. A
    // commit found at index 3 sits in row 4. A revision that is not in the list leaves -1.
    for (int i = 0; i < s.commits.size() && commitRow < 0 && s.selectedRevision; ++i)
        if (s.commits[i].hash == *s.selectedRevision)
            commitRow = i + 1;
    keepCurrent(m_commitList, m_commitModel, commitRow);
    int fileRow = -1;
    for (int i = 0; i < s.changedFiles.size() && s.selectedFile && fileRow < 0; ++i)
        if (s.changedFiles[i].path == s.selectedFile->path)
            fileRow = i;
    keepCurrent(m_fileList, m_fileModel, fileRow);
    m_syncing = false;

    // The details of the chosen commit.
    if (s.commitDetails) {
        const GitCommit &c = s.commitDetails->commit;
        QString html = QStringLiteral("<b>") + c.subject.toHtmlEscaped() + QStringLiteral("</b>");
        // The order matters: the text is escaped first and its line ends become <br> afterwards.
        // The other way round, the breaks would be escaped too and show as text.
        if (!s.commitDetails->bodyLines.isEmpty())
            html += QStringLiteral("<br>") + s.commitDetails->bodyLines.join(QLatin1Char('\n')).toHtmlEscaped().replace(
                                                 QLatin1Char('\n'), QStringLiteral("<br>"));
        // Escapes label and value alike. The author's address needs it in any case, as its angle
        // brackets would otherwise be read as a tag.
        auto field = [](const QString &label, const QString &value) {
            return QStringLiteral("<b>") + label.toHtmlEscaped() + QStringLiteral(":</b> ") + value.toHtmlEscaped();
        };
        html += QStringLiteral("<br>") + field(t.authorColumn(), c.authorName + QStringLiteral(" <") + c.authorEmail + QLatin1Char('>')) +
                QStringLiteral("&nbsp;&nbsp; ") + field(t.dateColumn(), english.toString(c.date, QStringLiteral("MMM d, yyyy HH:mm"))) +
                QStringLiteral("&nbsp;&nbsp; ") + field(QStringLiteral("SHA"), c.shortHash);
        m_details->setText(html);
        m_details->show();
    } else {
        m_details->hide();
    }
    m_filesSpinner->setVisible(s.filesLoading);
    if (!s.selectedRevision) {
        m_filesMessage->setText(t.selectCommitHint());
        // The list stays up during a load even when it is empty, so "no changes" appears only once
        // the answer is known.
        m_filesBody->setCurrentWidget(m_filesMessage);
    } else if (!s.changedFiles.isEmpty() || s.filesLoading) {
        m_filesBody->setCurrentWidget(m_fileList);
    } else {
        m_filesMessage->setText(t.noChanges());
        m_filesBody->setCurrentWidget(m_filesMessage);
    }
}

// Shows a spinner, a hint or the diff of the chosen file. It is called from sync and also directly
// when the settings change.
void GitComparePage::syncDiff() {
    const GitPageState &s = *m_state;
    if (s.diffLoading) {
        // Returns without dropping the diff view or its key, so loading the same file and revision
        // again finds the old view and keeps its scroll position.
        m_diffArea->setCurrentWidget(m_diffSpinner->parentWidget());
        return;
    }
    if (!s.selectedFile) {
        m_diffMessage->setText(appLocalizationsOf().selectFileToSeeDiff());
        m_diffArea->setCurrentWidget(m_diffMessage);
        return;
    }
    // Another file or revision gets a fresh view: its scroll position and state start over.
    const QString key = QStringLiteral("git_diff_") + s.selectedRevision.value_or(QString()) + QLatin1Char('_') + s.selectedFile->path;
    if (!m_diffView || key != m_diffKey) {
        // The old view is deleted from the event loop, not here, so an event it may still be
        // handling can finish.
        if (m_diffView)
            m_diffView->deleteLater();
        m_diffView = new TextDiffView(m_diffArea);
        m_diffView->setObjectName(QStringLiteral("gitDiffView"));
        m_diffView->setAccessibleName(s.selectedFile->path);
        m_diffArea->addWidget(m_diffView);
        m_diffKey = key;
        setTabOrder(m_fileList, m_diffView);
    }
    TextDiffViewInputs in;
    in.changes = s.fileDiffRows;
    in.leftEditable = in.rightEditable = true;
    in.showMinimap = m_context.settings ? m_context.settings->showMinimap() : true;
    in.fontSize = m_context.settings ? m_context.settings->fontSize() : 13;
    in.showWhitespace = false;
    // This runs at every change of the state, most of which do not concern the diff. Passing
    // inputs only when the rows, the font size or the minimap differ spares the view needless
    // work.
    if (m_diffView->inputs().changes != in.changes || m_diffView->inputs().fontSize != in.fontSize ||
        m_diffView->inputs().showMinimap != in.showMinimap)
        m_diffView->setInputs(in);
    // The text view takes the keys when it shows; here they stay in the list that chose the file.
    QPointer<QWidget> focused = QApplication::focusWidget();
    m_diffArea->setCurrentWidget(m_diffView);
    if (focused && focused != QApplication::focusWidget() && !m_diffArea->isAncestorOf(focused))
        focused->setFocus(Qt::OtherFocusReason);
}

void GitComparePage::resizeEvent(QResizeEvent *event) {
    TabPage::resizeEvent(event);
    layoutMain();
}

// Places the columns, dividers and panels by hand from the two ratios, so it must run after each
// change of size or ratio. A main part 1000 wide with a ratio of 0.25 gives a left column of 250,
// the divider at 250 to 253 and a right column from 254, 746 wide.
void GitComparePage::layoutMain() {
    const int w = m_main->width(), h = m_main->height();
    const int leftW = int(w * m_state->historyPaneRatio);
    m_left->setGeometry(0, 0, leftW, h);
    m_columnDivider->setGeometry(leftW, 0, 4, h);
    // The 4 is the divider's thickness. In a very small window, or before the page has a size, the
    // rest would be negative, hence the lower bound of zero.
    const int rightW = std::max(0, w - leftW - 4);
    m_right->setGeometry(leftW + 4, 0, rightW, h);
    // The branches get a fixed quarter of the height; no divider changes it. At a height of 800
    // they take 200, the line sits at 200 and the commits fill 201 to 799.
    const int branchH = int(h * 0.25);
    m_branchPanel->setGeometry(0, 0, leftW, branchH);
    if (auto *line = m_left->findChild<QWidget *>(QStringLiteral("gitLeftLine")))
        line->setGeometry(0, branchH, leftW, 1);
    if (auto *commits = m_left->findChild<QWidget *>(QStringLiteral("gitCommitPanel")))
        commits->setGeometry(0, branchH + 1, leftW, std::max(0, h - branchH - 1));
    const int filesH = int(h * m_state->filesPaneRatio);
    m_filesPanel->setGeometry(0, 0, rightW, filesH);
    m_rowDivider->setGeometry(0, filesH, rightW, 4);
    m_diffArea->setGeometry(0, filesH + 4, rightW, std::max(0, h - filesH - 4));
}

// --- window -------------------------------------------------------------------------------------

namespace {

// The temporary folders of the pairs a Git page opened, each removed when its tab closes; those
// still open are removed when the tab list goes (at exit) or the application quits.
class GitPairFolders : public QObject {
public:
    explicit GitPairFolders(TabManager &tabs) : QObject(&tabs), m_tabs(tabs) {
        // The class has no Q_OBJECT, so findChild cannot tell it from any other QObject. The name
        // alone identifies it and must be unique among the tab manager's direct children.
        setObjectName(QStringLiteral("gitPairFolders"));
        connect(&tabs, &TabManager::changed, this, &GitPairFolders::sweep);
        if (QCoreApplication::instance())
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &GitPairFolders::removeAll);
    }
    // As a child of the tab manager this is destroyed when the manager's own part is already gone,
    // so removeAll must not use m_tabs.
    ~GitPairFolders() override { removeAll(); }
    void keep(const QString &tabId, const QString &folder) { m_folders.insert(tabId, folder); }

private:
    void sweep() {
        // Runs at every change of the tab list. Erasing returns the next entry, so the iterator
        // moves on by itself only where the tab still exists.
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (m_tabs.tabById(it.key())) {
                ++it;
                continue;
            }
            QDir(it.value()).removeRecursively();
            it = m_folders.erase(it);
        }
    }
    void removeAll() {
        for (const QString &folder : std::as_const(m_folders))
            QDir(folder).removeRecursively();
        // Emptied so that the destructor finds nothing left to do after the application's quit
        // signal has run this.
        m_folders.clear();
    }
    TabManager &m_tabs;
    QHash<QString, QString> m_folders;
};

} // namespace

GitPageEnvironment windowGitPageEnvironment(AppController &controller) {
    // The page's callbacks may be called after the controller is gone, so they hold a guarded
    // pointer and check it at each call.
    QPointer<AppController> c(&controller);
    GitPageEnvironment env;
    env.openFilePair = [c](const QString &left, const QString &right, const QString &folder) {
        if (!c) {
            // With no window to open the pair in, no tab will ever own the folder, so it is
            // removed at once.
            QDir(folder).removeRecursively();
            return;
        }
        TabManager &tabs = c->tabManager();
        // One keeper serves all Git pages of a tab manager; it is made with the first pair and
        // found again later.
        auto *folders = tabs.findChild<GitPairFolders *>(QStringLiteral("gitPairFolders"), Qt::FindDirectChildrenOnly);
        if (!folders)
            folders = new GitPairFolders(tabs);
        // The tab must be open before the folder is entered under its id. Entered earlier, the
        // folder would belong to an id without a tab, and the change signal would make sweep
        // delete it. The new tab is recognised by its two paths.
        c->openFilePairTab(left, right);
        for (const ComparisonTab &tab : tabs.tabs())
            if (tab.leftPath == left && tab.rightPath == right)
                folders->keep(tab.id, folder);
    };
    env.openMerge = [c](const MergeTabRequest &request) {
        if (c)
            openMergeTab(*c, request);
    };
    return env;
}

void registerGitPage() {
    // The context must carry a controller, which is used here without a check; the settings, in
    // contrast, may be missing.
    registerTabPage(ComparisonType::git, [](const ComparisonTab &tab, const TabPageContext &context, QWidget *parent) {
        return static_cast<QWidget *>(
            new GitComparePage(windowGitPageEnvironment(*context.controller), tab, context, parent));
    });
}

} // namespace pelidorn
