#pragma once
// The 40 px bar above one side of a comparison page: the side's label, its path (shown elided
// at the start, edited in place on a click), the "CHANGED" or "Remote" badge, the history,
// browse, fetch and watch buttons, and for a remote path the progress line and the error row.
//
// The page owns the path and the remote fetching: the header reports through its callbacks
// and shows what it is given, so it holds no service of its own.

#include "remote/remote_source_service.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QLabel;
class QPainter;

namespace pelidorn {

class SmallIconButton;
class AppTextButton;

// Why the last fetch of a remote side failed, as the header words it.
enum class HeaderFetchError {
    none, notFound, unauthorized, connectionRefused, hostKeyMismatch, hostKeyNotTrusted, tlsUntrusted, timeout, tooLarge,
    unknown, isDirectory, cancelled
};

struct HeaderRemoteState {
    enum class Phase { idle, fetching, success, error };
    Phase phase = Phase::idle;
    double progress = 0; // 0..1; 0 while unknown
    HeaderFetchError error = HeaderFetchError::none;
    std::optional<int> httpStatus;
    QString message;
    bool watching = false;
};

// The error row's text for a failed fetch.
QString headerFetchErrorText(const HeaderRemoteState &state);
// What the header shows of a path's fetch state: its phase, progress, the failure's kind, status
// and message.
HeaderRemoteState headerRemoteStateOf(const RemoteFetchState &state, bool watching);

struct PaneFileHeaderInputs {
    QString path;
    QString sideLabel;
    bool folderMode = false;
    bool hasUnsavedEdits = false;
    HeaderRemoteState remote; // read only for a remote path
    bool watchable = true;    // false: a listed remote folder, which is not watched (no watch button)
    std::function<void(const QString &)> onPathChanged;
    // The path history, newest first, and how a committed path is added to it.
    std::function<QStringList()> pathHistory;
    std::function<void(const QString &)> addPathHistory;
    std::function<void()> onFetch;
    std::function<void()> onCancelFetch;
    std::function<void()> onToggleWatch;
    std::function<void()> onBrowse;
    std::function<void()> onOpenInExternalEditor;
};

class PaneFileHeader : public QWidget {
public:
    explicit PaneFileHeader(QWidget *parent = nullptr);
    void setInputs(const PaneFileHeaderInputs &inputs);
    const PaneFileHeaderInputs &inputs() const { return m_in; }

    // Editing lasts while the path field holds the focus (a click, Tab or startEditing puts it there).
    bool isEditing() const { return m_editing; }
    void startEditing();
    // Trims the text, hands it to the page and, when not empty, adds it to the history.
    void commitEditedPath(const QString &text);
    // Enter in the field: commit, then fetch a remote path (not in folder mode).
    void submit(const QString &text);

    QLineEdit *field() const { return m_field; }
    QString badgeText() const;
    // The tooltips of the buttons shown, left to right.
    QStringList buttonTooltips() const;
    QString errorText() const;
    // The error row's Retry button (shown with the row): fetches again.
    QAbstractButton *retryButton() const;
    bool progressShown() const;
    // The entries of the right-click menu (none for an empty path).
    QStringList contextMenuEntries() const;
    QStringList historyMenuEntries() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *, QEvent *) override;

private:
    bool isClipboard() const;
    bool isRemote() const;
    // The field got the focus: show the side's path to edit.
    void enterField(Qt::FocusReason reason);
    // Escape: the typed text goes, the side's path is back in the field, nothing is committed.
    void cancelEdit();
    void paintPathAtRest(QPainter &painter) const;
    // A control's name for assistive technology with the side it belongs to.
    QString sideName(const QString &control) const;
    void rebuild();
    void showHistoryMenu();
    void showContextMenu(QPoint global);
    QRectF pathBox() const;

    PaneFileHeaderInputs m_in;
    bool m_editing = false;
    // Leaving the field commits its text even when nothing was typed.
    bool m_commitOnLeave = false;
    bool m_startAsked = false;
    QLineEdit *m_field;
    SmallIconButton *m_history, *m_watch, *m_last;
    AppTextButton *m_retry;
};

} // namespace pelidorn
