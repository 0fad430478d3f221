#pragma once
// The page of a file tab: the two path headers with the swap button between them, and below them
// one viewer chosen from the kind of the two files. Text pairs get the text comparison page; the
// other viewers are registered by their libraries (registerFileViewer); a kind without one shows
// the empty state.

#include "ui/shell/window/page_registry.h"
#include "ui/text/text_compare_state.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QAction;

namespace pelidorn {

class PaneFileHeader;
class TextComparePage;
class FileDropZone;

bool isPdfFileName(const QString &path);
bool isImageFileName(const QString &path);
bool isWordFileName(const QString &path);

// The content test of files whose name cannot tell (no "." in the base name): only regular files
// are read, off the UI thread, and the answer is kept per path and modification time, so a FIFO or
// a device never blocks the window and a file is not read again on every rebuild.
class TextContentProbe : public QObject {
    Q_OBJECT
public:
    static TextContentProbe &shared();
    // The answer when known for the file as it is now; otherwise none, and the test starts (once);
    // answered() follows when it ends.
    std::optional<bool> isText(const QString &path);

Q_SIGNALS:
    void answered(const QString &path);

private:
    struct Entry {
        qint64 modifiedMs = 0;
        qint64 size = 0;
        std::optional<bool> text; // none while the test runs
    };
    QHash<QString, Entry> m_entries;
};

// What the choice reads besides the two paths; the file tab fills it from the window's state.
struct FileViewInputs {
    QString leftPath, rightPath;
    bool forceBinary = false;
    std::function<bool(const QString &)> isRemote;
    std::function<bool(const QString &)> hasDocumentLines;
    std::function<bool(const QString &)> hasSideBytes;
    // The content kind of a fetched remote path: true text, false binary, none without a fetch.
    std::function<std::optional<bool>(const QString &)> remoteIsText;
    // The text test of a local path; none while it is not known yet.
    std::function<std::optional<bool>(const QString &)> localIsText;
};
// None while a content test is still running.
std::optional<FileViewType> chooseFileViewType(const FileViewInputs &in);

class FileComparisonPage : public TabPage {
    Q_OBJECT
public:
    FileComparisonPage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent = nullptr);

    void tabChanged(const ComparisonTab &tab) override;
    void setNavigationAnchor(QWidget *anchor) override;

    const ComparisonTab &tab() const { return m_tab; }
    // The viewer now shown and its key ("text_<left>_<right>", ...; empty for the empty state).
    FileViewType viewType() const { return m_viewType; }
    QString viewerKey() const { return m_viewerKey; }
    QWidget *viewer() const { return m_viewer; }
    TextComparePage *textPage() const;
    PaneFileHeader *header(bool left) const { return left ? m_leftHeader : m_rightHeader; }
    QWidget *swapButton() const { return m_swap; }
    FileDropZone *dropZone() const { return m_drop; }
    // A viewer that cannot show its files hands the tab to the binary viewer until a path changes.
    void forceBinaryView();
    bool forceBinary() const { return m_forceBinary; }
    // The switch between the text and the binary viewer of a text pair (hidden for other pairs).
    QAbstractButton *viewerSwitch() const { return m_viewerSwitch; }

private:
    void rebuild();
    void pathsChanged();
    void switchTabToDirectory();
    void autoFetchRemoteSides();
    void setSidePath(bool left, const QString &path);
    bool sideEdited(const QString &path) const;

    TextPageEnvironment m_env;
    ComparisonTab m_tab;
    bool m_forceBinary = false;
    FileViewType m_viewType = FileViewType::empty;
    QString m_viewerKey;
    QPointer<QWidget> m_viewer;
    QWidget *m_viewerHost;
    PaneFileHeader *m_leftHeader, *m_rightHeader;
    QWidget *m_swap;
    QAbstractButton *m_viewerSwitch;
    QAction *m_switchAction;
    FileDropZone *m_drop;
    QWidget *m_navigationAnchor = nullptr;
};

// The environment of a page in the window: dialogs, notices and the theme taken from the host.
TextPageEnvironment windowTextPageEnvironment(const TabPageContext &context, QWidget *host);

// Viewers built in layers above this one (PDF, ...) register how a file tab makes their page.
using FileViewerFactory =
    std::function<QWidget *(const TextPageEnvironment &env, const ComparisonTab &tab, QWidget *parent)>;
void registerFileViewer(FileViewType type, FileViewerFactory factory);

// Registers the file tab's page with the window's page registry.
void registerTextPages();

} // namespace pelidorn
