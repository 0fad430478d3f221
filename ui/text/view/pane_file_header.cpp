/*
 * Shows one side's path in a bar with its buttons, state badge, progress line and error row, and
 * turns typing, clicks and menus into calls to the callbacks in m_in. Each setInputs stores a new
 * state and runs rebuild, which sets the buttons, the total height and the layout; painting then
 * reads the same state. The path field is a child whose focus and key events pass through
 * eventFilter first, where an edit begins, is given up or is committed. A committed path goes out
 * through commitEditedPath, and the side's own path changes only when setInputs brings a new one.
 */
#include "ui/text/view/pane_file_header.h"

#include "engine/edited_documents.h"
#include "engine/remote_path.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/text/view/view_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace pelidorn {

namespace {
// The bar is always there; the progress line or the error row is added below it. The header is
// therefore 40 px high at rest, 42 while fetching and 68 after a failed fetch. The two extras
// belong to different phases, so they are not shown together.
constexpr int kBarHeight = 40;
constexpr int kProgressHeight = 2;
constexpr int kErrorHeight = 28;

// The path box of the header: a line edit that is always there, so Tab reaches it and a screen
// reader reads the path, but that looks like the elided path label while it does not hold the focus.
// A click puts the cursor at the end of the text (the field's own press would place it under the
// pointer); a right click on the box at rest opens the header's menu, as everywhere else on it.
class PathField : public QLineEdit {
public:
    // Without this callback the field paints as a plain line edit. It is called from paintEvent
    // with a painter whose origin is the field's own corner, so a callback that draws in other
    // coordinates must translate first.
    std::function<void(QPainter &)> paintAtRest;
    std::function<void(QPoint global)> showHeaderMenu;
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent *event) override {
        if (hasFocus() || !paintAtRest) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter p(this);
        paintAtRest(p);
    }
    void mousePressEvent(QMouseEvent *event) override {
        if (!hasFocus()) {
            if (event->button() != Qt::LeftButton) {
                event->ignore(); // the header answers a right click on the box at rest
                return;
            }
            // In an active window the focus event runs before the next line, and through the
            // header's event filter it puts the path into the field again. The cursor must be
            // moved after that, or setting the text would decide where it stands.
            setFocus(Qt::MouseFocusReason);
            end(false);
            event->accept();
            return;
        }
        QLineEdit::mousePressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override {
        // The menu key opens the header's menu (copy the path, open it in the editor), which the
        // keyboard reaches no other way; a pointer on the box at rest has opened it already.
        if (event->reason() == QContextMenuEvent::Keyboard && showHeaderMenu) {
            showHeaderMenu(mapToGlobal(QPoint(0, height())));
            return;
        }
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QLineEdit::contextMenuEvent(event);
    }
};
} // namespace

// An empty result means there is no sentence to show, not that the fetch went well: a directory or
// a cancelled fetch in the error phase still gets its row and Retry button from rebuild. The
// message is used only for the unknown kind, and a not-found error without a status is reported as
// 404.
QString headerFetchErrorText(const HeaderRemoteState &s) {
    const AppLocalizations &t = appLocalizationsOf();
    switch (s.error) {
    case HeaderFetchError::notFound: return t.notFoundWithStatus(s.httpStatus.value_or(404));
    case HeaderFetchError::unauthorized: return t.authenticationFailed();
    case HeaderFetchError::connectionRefused: return t.connectionRefused();
    case HeaderFetchError::hostKeyMismatch: return t.hostKeyMismatch();
    case HeaderFetchError::hostKeyNotTrusted: return t.hostKeyNotTrusted();
    case HeaderFetchError::tlsUntrusted: return t.certificateNotTrusted();
    case HeaderFetchError::timeout: return t.requestTimedOut();
    case HeaderFetchError::tooLarge: return t.fileTooLarge();
    case HeaderFetchError::unknown: return t.fetchFailed(s.message);
    case HeaderFetchError::isDirectory:
    case HeaderFetchError::cancelled:
    case HeaderFetchError::none: return QString();
    }
    return QString();
}

HeaderRemoteState headerRemoteStateOf(const RemoteFetchState &s, bool watching) {
    HeaderRemoteState h;
    // The phase is carried over by its number, so both enums must keep their values in step;
    // adding or reordering a phase in one of them alone would silently show the wrong state. The
    // error kinds below are matched by name and do not depend on order.
    h.phase = HeaderRemoteState::Phase(int(s.phase));
    h.progress = s.progress;
    h.message = s.message.value_or(QString());
    h.httpStatus = s.httpStatus;
    h.watching = watching;
    if (s.phase == RemoteFetchPhase::error) {
        // The kind is read only in the error phase, and an error that carries no kind counts as
        // unknown, so its message is still shown.
        switch (s.errorKind.value_or(RemoteFetchErrorKind::unknown)) {
        case RemoteFetchErrorKind::notFound: h.error = HeaderFetchError::notFound; break;
        case RemoteFetchErrorKind::unauthorized: h.error = HeaderFetchError::unauthorized; break;
        case RemoteFetchErrorKind::connectionRefused: h.error = HeaderFetchError::connectionRefused; break;
        case RemoteFetchErrorKind::hostKeyMismatch: h.error = HeaderFetchError::hostKeyMismatch; break;
        case RemoteFetchErrorKind::hostKeyNotTrusted: h.error = HeaderFetchError::hostKeyNotTrusted; break;
        case RemoteFetchErrorKind::tlsUntrusted: h.error = HeaderFetchError::tlsUntrusted; break;
        case RemoteFetchErrorKind::timeout: h.error = HeaderFetchError::timeout; break;
        case RemoteFetchErrorKind::tooLarge: h.error = HeaderFetchError::tooLarge; break;
        case RemoteFetchErrorKind::isDirectory: h.error = HeaderFetchError::isDirectory; break;
        case RemoteFetchErrorKind::cancelled: h.error = HeaderFetchError::cancelled; break;
        case RemoteFetchErrorKind::unknown: h.error = HeaderFetchError::unknown; break;
        }
    }
    return h;
}

PaneFileHeader::PaneFileHeader(QWidget *parent) : QWidget(parent) {
    auto *field = new PathField(this);
    field->paintAtRest = [this, field](QPainter &p) {
        // paintPathAtRest works in the header's coordinates, because it takes its box from
        // pathBox. Shifting by the field's position makes that box land on the field; without it
        // the box would be drawn displaced and mostly clipped.
        p.translate(-field->pos());
        paintPathAtRest(p);
    };
    field->showHeaderMenu = [this](QPoint global) { showContextMenu(global); };
    m_field = field;
    m_field->setFont(monoFont(12));
    m_field->installEventFilter(this);
    m_history = new SmallIconButton(icons::history, 14, this);
    m_watch = new SmallIconButton(icons::visibility, 14, this);
    m_last = new SmallIconButton(icons::browse, 14, this);
    m_history->onPressed = [this] { showHistoryMenu(); };
    m_watch->onPressed = [this] {
        if (m_in.onToggleWatch)
            m_in.onToggleWatch();
    };
    // The error row's Retry: accent label, 12 px medium, no box; it sits in the 24 px row.
    m_retry = new AppTextButton(appLocalizationsOf().retry(), [this] {
        if (m_in.onFetch)
            m_in.onFetch();
    }, accentColor(), 500, this);
    m_retry->setMinimumHeight(0);
    rebuild();
}

QAbstractButton *PaneFileHeader::retryButton() const { return m_retry; }

// Adds the side to a control's name for screen readers, so that equally named buttons of headers
// with different labels can be told apart.
QString PaneFileHeader::sideName(const QString &control) const {
    const AppLocalizations &t = appLocalizationsOf();
    if (m_in.sideLabel == QLatin1String("L"))
        return t.onLeftSide(control);
    if (m_in.sideLabel == QLatin1String("R"))
        return t.onRightSide(control);
    // A page that names its sides itself (the merge page's "BASE").
    return t.onNamedSide(control, m_in.sideLabel);
}

bool PaneFileHeader::isClipboard() const { return m_in.path == kClipboardPath; }
// The clipboard marker is ruled out first, so code that asks isRemote never gives clipboard
// content a fetch, watch or error state.
bool PaneFileHeader::isRemote() const { return !isClipboard() && isRemotePath(m_in.path); }

void PaneFileHeader::setInputs(const PaneFileHeaderInputs &inputs) {
    // The comparison has to come before m_in is replaced. An update with the same path leaves the
    // field's text and cursor alone, and a new path replaces the text unless the user is in the
    // middle of typing.
    const bool newPath = inputs.path != m_in.path;
    m_in = inputs;
    // A password inside an address is never shown (nor copied); editing keeps it unless the
    // address itself is changed.
    if (newPath && !(m_editing && m_field->isModified()))
        m_field->setText(maskLocationSecrets(m_in.path));
    rebuild();
}

void PaneFileHeader::startEditing() {
    if (isClipboard())
        return;
    if (m_field->hasFocus()) {
        // The field has the focus already, so no focus event will come to run enterField; the wish
        // to commit on leaving is recorded here directly.
        m_commitOnLeave = true;
    } else {
        // The flag is up only while setFocus runs, so that enterField can tell this request from
        // other ways of gaining the focus. Left standing, it would make a later pass with Tab
        // commit an unchanged path.
        m_startAsked = true;
        m_field->setFocus(Qt::OtherFocusReason);
        m_startAsked = false;
    }
    m_field->end(false);
}

void PaneFileHeader::enterField(Qt::FocusReason reason) {
    // An edit interrupted by a menu or another window keeps m_editing set, so its return ends here
    // and what was typed is not overwritten.
    if (m_editing)
        return;
    m_editing = true;
    // Passing through with Tab (or coming back to the window) is no edit: leaving again commits
    // only what was typed. A click, or a start of editing asked for, commits on leaving even an
    // unchanged path.
    m_commitOnLeave = reason == Qt::MouseFocusReason || m_startAsked;
    // Setting the text also clears the field's modified flag, which is what tells typed text from
    // untouched text when the focus leaves.
    m_field->setText(maskLocationSecrets(m_in.path));
    update();
}

// The focus stays and the edit goes on with the text selected, ready to be typed over. Since
// setText clears the modified flag and m_commitOnLeave is dropped, leaving now commits nothing,
// even when a click began the edit.
void PaneFileHeader::cancelEdit() {
    m_field->setText(maskLocationSecrets(m_in.path));
    m_field->selectAll();
    m_commitOnLeave = false;
}

// Shared by Enter, leaving the field and the history menu. Text equal to the masked form of the
// current path stands for that path, so the real one, password included, is passed on instead of
// the mask. An empty path is reported too, which lets the user clear the side, but it is not added
// to the history.
void PaneFileHeader::commitEditedPath(const QString &text) {
    QString path = text.trimmed();
    if (path == maskLocationSecrets(m_in.path))
        path = m_in.path;
    if (m_in.onPathChanged)
        m_in.onPathChanged(path);
    if (!path.isEmpty() && m_in.addPathHistory)
        m_in.addPathHistory(path);
}

void PaneFileHeader::submit(const QString &text) {
    commitEditedPath(text);
    // The fetch comes after the commit, so the owner has been told the new path before it is asked
    // to load it. In folder mode, or for a local path, only the commit happens.
    if (!m_in.folderMode && isRemotePath(text.trimmed()) && m_in.onFetch)
        m_in.onFetch();
    // The path is given: leaving the field later commits it again (as a click elsewhere would)
    // only when more is typed. The focus stays in the field, so the keyboard goes on from here.
    m_field->setModified(false);
    m_commitOnLeave = false;
}

// A remote side gets a badge only after a successful fetch, a local one only with unsaved edits.
// pathBox reserves room by this same text, so what is painted and what is left free agree.
QString PaneFileHeader::badgeText() const {
    const AppLocalizations &t = appLocalizationsOf();
    if (isRemote() && m_in.remote.phase == HeaderRemoteState::Phase::success)
        return t.remoteKind();
    if (!isRemote() && !isClipboard() && m_in.hasUnsavedEdits)
        return t.changedBadge();
    return QString();
}

QStringList PaneFileHeader::buttonTooltips() const {
    QStringList out;
    // isHidden tells whether a button was itself hidden. isVisible would also be false for every
    // button while the window is not yet shown, and both this list and the layout would then come
    // out empty.
    for (SmallIconButton *b : {m_history, m_watch, m_last})
        if (!b->isHidden())
            out << b->tooltipText();
    return out;
}

QString PaneFileHeader::errorText() const {
    return isRemote() && m_in.remote.phase == HeaderRemoteState::Phase::error ? headerFetchErrorText(m_in.remote)
                                                                              : QString();
}

// The height in rebuild, the Retry position in resizeEvent and the painting all ask this, so the
// rows below the bar move together.
bool PaneFileHeader::progressShown() const {
    return isRemote() && m_in.remote.phase == HeaderRemoteState::Phase::fetching;
}

// Must run after every change of m_in. The last button has three roles: browse for a local path,
// cancel during a fetch, and fetch or fetch again otherwise. Its handlers look up the callback in
// m_in at the press, so they use the latest inputs.
void PaneFileHeader::rebuild() {
    const AppLocalizations &t = appLocalizationsOf();
    const bool remote = isRemote();
    const auto phase = m_in.remote.phase;
    const bool clip = isClipboard();
    m_history->setVisible(!clip);
    m_history->setTooltipText(t.recentPaths());
    m_watch->setVisible(!clip && remote && m_in.watchable && phase == HeaderRemoteState::Phase::success);
    m_watch->setTooltipText(m_in.remote.watching ? t.watchingClickToStop() : t.watchForChanges());
    m_watch->setColour(m_in.remote.watching ? std::optional<QColor>(accentColor()) : std::nullopt);
    m_last->setVisible(!clip);
    if (!remote) {
        m_last->setIcon(m_in.folderMode ? icons::folderOpen : icons::browse);
        m_last->setTooltipText(m_in.folderMode ? t.browseDirectory() : t.browseFile());
        m_last->onPressed = [this] {
            if (m_in.onBrowse)
                m_in.onBrowse();
        };
    } else if (phase == HeaderRemoteState::Phase::fetching) {
        m_last->setIcon(icons::close);
        m_last->setTooltipText(t.cancel());
        m_last->onPressed = [this] {
            if (m_in.onCancelFetch)
                m_in.onCancelFetch();
        };
    } else {
        m_last->setIcon(phase == HeaderRemoteState::Phase::success ? icons::refresh : icons::download);
        m_last->setTooltipText(phase == HeaderRemoteState::Phase::success ? t.refetchRemoteSource()
                                                                          : t.fetchThisRemoteSource());
        m_last->onPressed = [this] {
            if (m_in.onFetch)
                m_in.onFetch();
        };
    }
    m_field->setVisible(!clip);
    m_field->setPlaceholderText(t.filePathOrUrlHint());
    m_field->setAccessibleName(sideName(t.path()));
    m_history->setAccessibleName(sideName(t.recentPaths()));
    m_watch->setAccessibleName(sideName(m_watch->tooltipText()));
    m_last->setAccessibleName(sideName(m_last->tooltipText()));
    m_retry->setText(t.retry());
    m_retry->setAccessibleName(t.retry());
    m_retry->setAccessibleDescription(errorText());
    // The second condition keeps Retry for errors without a text, since their row is shown as
    // well.
    m_retry->setVisible(!errorText().isEmpty() || (remote && phase == HeaderRemoteState::Phase::error));
    const int h = kBarHeight + (progressShown() ? kProgressHeight : 0) +
                  (remote && phase == HeaderRemoteState::Phase::error ? kErrorHeight : 0);
    setFixedHeight(h);
    // setFixedHeight causes a resize only when the height really changes, but buttons and badge
    // can come or go at the same height. The layout is therefore run by hand; resizeEvent does not
    // use its argument, so null is fine.
    resizeEvent(nullptr);
    update();
}

// The one source of the path's place, for both the field's geometry and the painting. For a local
// path, width 600, two buttons, a label no wider than 20 and no badge, right is 600 - 8 - 48 = 544
// and left is 38, giving a box from 38 to 536. A badge text 40 wide takes 64 more, so the box ends
// at 472. In a very narrow header the width stops at 20.
QRectF PaneFileHeader::pathBox() const {
    // Side label box at x 10; buttons at the right end; the badge before them.
    const int buttons = int(!m_history->isHidden()) + int(!m_watch->isHidden()) + int(!m_last->isHidden());
    double right = width() - 8 - buttons * 24;
    const QString badge = badgeText();
    if (!badge.isEmpty())
        right -= QFontMetricsF(uiFont(9, 700)).horizontalAdvance(badge) + 16 + (isRemote() ? 14 : 0) + 8;
    // A longer label (the merge page's "LEFT (OURS)") moves the path along.
    const double label = std::max(20.0, QFontMetricsF(uiFont(10, 700)).horizontalAdvance(m_in.sideLabel) + 10);
    const double left = 10 + label + 8;
    return QRectF(left, 7, std::max(20.0, right - left - 8), 26);
}

void PaneFileHeader::resizeEvent(QResizeEvent *) {
    int x = width() - 8;
    // Laid out from the right edge in 24 px steps, so a hidden button leaves no gap. At width 600
    // with all three shown, the slots start at 568, 544 and 520, and pathBox arrives at the same
    // 520 by counting them.
    for (SmallIconButton *b : {m_last, m_watch, m_history}) {
        if (b->isHidden())
            continue;
        x -= 24;
        b->move(x + 1, (kBarHeight - b->height()) / 2);
    }
    m_field->setGeometry(pathBox().toAlignedRect());
    m_retry->setGeometry(width() - 70, kBarHeight + (progressShown() ? kProgressHeight : 0) + 2, 60, kErrorHeight - 4);
}

void PaneFileHeader::paintPathAtRest(QPainter &p) const {
    const AppPalette &pal = appPaletteOf(this);
    const QRectF box = pathBox();
    const bool errored = isRemote() && m_in.remote.phase == HeaderRemoteState::Phase::error;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(errored ? pal.removedStrong : pal.border, 1));
    p.setBrush(pal.background);
    // The half pixel inset puts the 1 px pen on pixel centres, which keeps the frame sharp and
    // inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const QFont f = monoFont(12);
    p.setFont(f);
    const QRectF inner = box.adjusted(8, 0, -8, 0);
    if (m_in.path.isEmpty()) {
        p.setPen(pal.textMuted);
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, appLocalizationsOf().filePathOrUrlHint());
    } else {
        // Elided at the start, so the file name stays visible.
        p.setPen(pal.textPrimary);
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(f).elidedText(maskLocationSecrets(m_in.path), Qt::ElideLeft, inner.width()));
    }
}

void PaneFileHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(QRect(0, 0, width(), kBarHeight), pal.surfaceSunken);
    p.fillRect(QRect(0, kBarHeight - 1, width(), 1), pal.border);
    // Side label: bold 10 px black on an accent box.
    const QFont labelFont = uiFont(10, 700);
    const double lw = std::max(20.0, QFontMetricsF(labelFont).horizontalAdvance(m_in.sideLabel) + 10);
    const QRectF label(10, (kBarHeight - 18) / 2.0, lw, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(accentColor());
    p.drawRoundedRect(label, 3, 3);
    p.setFont(labelFont);
    p.setPen(Qt::black);
    p.drawText(label, Qt::AlignCenter, m_in.sideLabel);

    const QRectF box = pathBox();
    const bool errored = isRemote() && m_in.remote.phase == HeaderRemoteState::Phase::error;
    // The field is hidden for the clipboard, so the header itself has to draw the text in its
    // place.
    if (isClipboard()) {
        QFont f = monoFont(12);
        f.setItalic(true);
        p.setFont(f);
        p.setPen(pal.textMuted);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("<clipboard>"));
    } else if (m_editing) {
        p.setPen(QPen(m_field->hasFocus() ? accentColor() : (errored ? pal.removedStrong : pal.border),
                      m_field->hasFocus() ? 1.5 : 1));
        p.setBrush(pal.background);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        const QFont bf = uiFont(9, 700);
        const bool remote = isRemote();
        // Slightly narrower than what pathBox set aside. In its example the badge starts at 480, 8
        // px after the box, and with a text 40 wide ends at 532, 12 px before the first button.
        // The extra 14 px for a remote side hold the 10 px cloud and a 4 px gap.
        const double bw = QFontMetricsF(bf).horizontalAdvance(badge) + 12 + (remote ? 14 : 0);
        const QRectF b(box.right() + 8, (kBarHeight - 18) / 2.0, bw, 18);
        p.setPen(QPen(withOpacity(accentColor(), 0.45), 1));
        p.setBrush(withOpacity(accentColor(), 0.12));
        p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        double x = b.left() + 6;
        if (remote) {
            paintIcon(p, QRectF(x, b.top(), 10, b.height()), icons::cloud, 10, accentColor());
            x += 14;
        }
        p.setFont(bf);
        p.setPen(accentColor());
        p.drawText(QRectF(x, b.top(), b.right() - x, b.height()), Qt::AlignVCenter | Qt::AlignLeft, badge);
    }
    int y = kBarHeight;
    if (progressShown()) {
        p.fillRect(QRect(0, y, width(), kProgressHeight), pal.surfaceSunken);
        // Without a known progress the line stands at 30 percent, so a running fetch is still
        // visible; values above 1 are cut to the full width. At width 400, progress 0 fills 120 px
        // and 0.5 fills 200 px.
        const double f = m_in.remote.progress > 0 ? std::min(1.0, m_in.remote.progress) : 0.3;
        p.fillRect(QRectF(0, y, width() * f, kProgressHeight), accentColor());
        y += kProgressHeight;
    }
    if (isRemote() && m_in.remote.phase == HeaderRemoteState::Phase::error) {
        const QRect row(0, y, width(), kErrorHeight);
        p.fillRect(row, pal.removedBackground);
        paintIcon(p, QRectF(10, y, 14, kErrorHeight), icons::error, 14, pal.removedText);
        p.setFont(uiFont(11));
        p.setPen(pal.removedText);
        // The text runs from 30 to width - 80, which leaves 10 px before the Retry button at width
        // - 70.
        p.drawText(QRectF(30, y, width() - 110, kErrorHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(uiFont(11)).elidedText(errorText(), Qt::ElideRight, width() - 110));
    }
}

bool PaneFileHeader::eventFilter(QObject *o, QEvent *e) {
    if (o == m_field) {
        if (e->type() == QEvent::FocusIn) {
            enterField(static_cast<QFocusEvent *>(e)->reason());
        } else if (e->type() == QEvent::FocusOut && m_editing) {
            // A menu over the field or another window in front leaves the edit as it is.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
            if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
                return QWidget::eventFilter(o, e);
            // The order matters here. The typed text and the modified flag are read before setText
            // replaces one and clears the other, and the edit is ended before the commit, so that
            // a setInputs made from the callback can put the new path into the field.
            m_editing = false;
            const QString text = m_field->text();
            const bool commit = m_commitOnLeave || m_field->isModified();
            m_field->setText(maskLocationSecrets(m_in.path));
            update();
            if (commit)
                commitEditedPath(text);
        } else if (e->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(e);
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                submit(m_field->text());
                // The key stops here, so the line edit does not handle Enter as well. The focus
                // events above are passed on, because the field needs them for its own cursor and
                // state.
                return true;
            }
            // Escape gives up what was typed: the field shows the side's path again and nothing is
            // committed. With nothing typed it goes on to the page (which may close a bar with it).
            if (ke->key() == Qt::Key_Escape && ke->modifiers() == Qt::NoModifier &&
                m_field->text() != maskLocationSecrets(m_in.path)) {
                cancelEdit();
                return true;
            }
        } else if (e->type() == QEvent::ShortcutOverride) {
            // Escape that gives up an edit is the field's, before any shortcut of the page.
            auto *ke = static_cast<QKeyEvent *>(e);
            if (ke->key() == Qt::Key_Escape && ke->modifiers() == Qt::NoModifier &&
                m_field->text() != maskLocationSecrets(m_in.path)) {
                // Accepting the override makes Qt send Escape as an ordinary key press, which then
                // reaches the cancelling branch above. Both conditions must stay alike, or Escape
                // would be claimed here and then not give up the edit.
                e->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

void PaneFileHeader::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::RightButton) {
        showContextMenu(e->globalPos());
        return;
    }
}

QStringList PaneFileHeader::historyMenuEntries() const {
    const QStringList history = m_in.pathHistory ? m_in.pathHistory() : QStringList();
    return history.isEmpty() ? QStringList{appLocalizationsOf().noRecentPaths()} : history;
}

void PaneFileHeader::showHistoryMenu() {
    QMenu menu(this);
    const QStringList history = m_in.pathHistory ? m_in.pathHistory() : QStringList();
    if (history.isEmpty()) {
        menu.addAction(appLocalizationsOf().noRecentPaths())->setEnabled(false);
    } else {
        for (const QString &h : history) {
            QAction *a = menu.addAction(QFontMetrics(monoFont(12)).elidedText(h, Qt::ElideMiddle, 420));
            // The label is shortened to 420 px, so the whole path travels in the action's data.
            // The placeholder for an empty history has no data and is disabled, so it can never be
            // committed.
            a->setData(h);
        }
    }
    QAction *chosen = menu.exec(m_history->mapToGlobal(QPoint(0, m_history->height())));
    if (chosen && chosen->data().isValid())
        commitEditedPath(chosen->data().toString());
}

// The order is relied on by showContextMenu, which takes entry 0 as copy and entry 1 as open. An
// empty path gives no entries and so no menu.
QStringList PaneFileHeader::contextMenuEntries() const {
    if (m_in.path.isEmpty())
        return {};
    const AppLocalizations &t = appLocalizationsOf();
    return {t.copyPathToClipboard(), t.openInExternalEditorAction()};
}

void PaneFileHeader::showContextMenu(QPoint global) {
    const QStringList entries = contextMenuEntries();
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    QAction *copy = menu.addAction(entries[0]);
    QAction *open = menu.addAction(entries[1]);
    QAction *chosen = menu.exec(global);
    if (chosen == copy) {
        // The copy is the masked path, like the one on display. A menu closed without a choice
        // gives null, which matches neither action.
        QApplication::clipboard()->setText(maskLocationSecrets(m_in.path));
    } else if (chosen == open && m_in.onOpenInExternalEditor) {
        m_in.onOpenInExternalEditor();
    }
}

} // namespace pelidorn
