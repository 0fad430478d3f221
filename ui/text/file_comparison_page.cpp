/*
 * Hosts the comparison of two files in a tab, with a path header for each side above a viewer
 * chosen from what the paths hold. Signals from the controller, the remote service, the hex edits
 * and the text probe lead to rebuild, which refreshes the headers, asks chooseFileViewType and
 * keeps or replaces the viewer. A path changed in the page goes to the controller as a tab update,
 * and the page follows when tabChanged brings the new tab. Work that would change the tab or start
 * a fetch is put off to the event loop.
 */
#include "ui/text/file_comparison_page.h"

#include "app/app_controller.h"
#include "app/hex_edit_store.h"
#include "engine/background_job.h"
#include "engine/edited_documents.h"
#include "engine/file_language.h"
#include "engine/path_names.h"
#include "engine/remote_path.h"
#include "engine/text_decoding.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/file_picker.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/remote_dialogs/credentials_dialog.h"
#include "ui/shell/window/dialogs.h"
#include "ui/shell/window/commands.h"
#include "ui/shell/window/drop_targets.h"
#include "ui/text/syntax_colouring.h"
#include "ui/text/text_compare_page.h"
#include "ui/text/view/pane_file_header.h"
#include "ui/text/word_comparison_page.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace pelidorn {

namespace {
// Looks at the base name only and ignores case: "A.tar.GZ" gives "gz" and ".profile" gives
// "profile". No dot, or a dot at the end, gives an empty string.
QString extensionOf(const QString &path) {
    const QString base = pathBaseName(path).toLower();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : base.mid(dot + 1);
}

// Starts the key by which rebuild recognises the viewer it already shows; the empty kind has no
// key.
QString viewerKeyPrefix(FileViewType type) {
    switch (type) {
    case FileViewType::text: return QStringLiteral("text_");
    case FileViewType::binary: return QStringLiteral("bin_");
    case FileViewType::image: return QStringLiteral("img_");
    case FileViewType::pdf: return QStringLiteral("pdf_");
    case FileViewType::word: return QStringLiteral("word_");
    case FileViewType::empty: return {};
    }
    return {};
}
// The table is made on first use, so a registration does not depend on the order in which globals
// are initialised.
QHash<int, FileViewerFactory> &fileViewers() {
    static QHash<int, FileViewerFactory> factories;
    return factories;
}
} // namespace

// A later factory for the same type replaces the earlier one. rebuild makes the text and Word
// pages itself and does not look them up here.
void registerFileViewer(FileViewType type, FileViewerFactory factory) { fileViewers().insert(int(type), std::move(factory)); }

bool isPdfFileName(const QString &path) { return extensionOf(path) == QLatin1String("pdf"); }
bool isWordFileName(const QString &path) { return extensionOf(path) == QLatin1String("docx"); }
bool isImageFileName(const QString &path) {
    static const QStringList images{"png", "jpg", "jpeg", "gif", "bmp", "webp", "ico", "tiff", "tif"};
    const QString ext = extensionOf(path);
    return !ext.isEmpty() && images.contains(ext);
}

// One probe serves every page, so two tabs showing the same file share its test and its answer. It
// is never deleted.
TextContentProbe &TextContentProbe::shared() {
    static TextContentProbe *probe = new TextContentProbe;
    return *probe;
}

// Answers from the cache or starts a test in the background. None means that the answer is still
// to come: the caller waits for answered(path) and asks again.
std::optional<bool> TextContentProbe::isText(const QString &path) {
    // stat() never blocks on a FIFO or a device; only opening and reading them would.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false; // not a regular file: never read, never text
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    const qint64 size = info.size();
    auto it = m_entries.find(path);
    // The answer holds only for this modification time and size, so a file that has changed on
    // disk is tested again.
    if (it != m_entries.end() && it->modifiedMs == modified && it->size == size) {
        return it->text; // none while the test runs
    }
    // Stored before the job starts, so calls made while it runs find the entry and do not start a
    // second test.
    m_entries.insert(path, Entry{modified, size, std::nullopt});
    whenJobFinished(this, QtConcurrent::run([path] { return looksLikeTextFile(path); }),
                    [this, path, modified, size](bool text) {
                        // Looked up again because other paths may have been inserted since, which
                        // can invalidate an iterator into the hash.
                        auto e = m_entries.find(path);
                        if (e == m_entries.end() || e->modifiedMs != modified || e->size != size)
                            return; // a newer test of a changed file owns the entry
                        e->text = text;
                        Q_EMIT answered(path);
                    });
    return std::nullopt;
}

// The checks stand in order of priority: a missing path, forced bytes, remote content that has not
// arrived, the kind by name, and last the content. It reads only its inputs, so rebuild can ask it
// twice with different ones.
std::optional<FileViewType> chooseFileViewType(const FileViewInputs &in) {
    if (in.leftPath.isEmpty() || in.rightPath.isEmpty())
        return FileViewType::empty;
    // Stands before the remote check, so forced bytes win even while a remote side has no content
    // yet.
    if (in.forceBinary)
        return FileViewType::binary;
    const QString paths[2] = {in.leftPath, in.rightPath};
    bool anyRemote = false, anyClipboard = false;
    for (const QString &p : paths) {
        anyClipboard = anyClipboard || p == kClipboardPath;
        if (p != kClipboardPath && in.isRemote(p)) {
            anyRemote = true;
            if (!in.hasDocumentLines(p) && !in.hasSideBytes(p))
                return FileViewType::empty; // its content has not arrived yet
        }
    }
    // A viewer chosen by name needs two local files of the same kind: a.png with b.png is an image
    // pair, while a.png with b.pdf goes on to the content test.
    if (!anyRemote && !anyClipboard) {
        if (isPdfFileName(paths[0]) && isPdfFileName(paths[1]))
            return FileViewType::pdf;
        if (isImageFileName(paths[0]) && isImageFileName(paths[1]))
            return FileViewType::image;
        if (isWordFileName(paths[0]) && isWordFileName(paths[1]))
            return FileViewType::word;
    }
    bool pending = false, bothText = true;
    for (const QString &p : paths) {
        // The clipboard counts as text and a local file is tested. A remote side uses the kind its
        // fetch reported; where that is unknown, it is text if document lines are held for it.
        std::optional<bool> text;
        if (p == kClipboardPath)
            text = true;
        else if (!in.isRemote(p))
            text = in.localIsText(p);
        else if (const auto kind = in.remoteIsText(p))
            text = *kind;
        else
            text = in.hasDocumentLines(p);
        if (!text)
            pending = true;
        else if (!*text)
            bothText = false;
    }
    // One side known not to be text settles the matter without waiting: false and unknown give
    // binary at once, while true and unknown stay undecided.
    if (!bothText)
        return FileViewType::binary;
    if (pending)
        return std::nullopt;
    return FileViewType::text;
}

FileComparisonPage::FileComparisonPage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent)
    : TabPage(parent), m_env(std::move(env)), m_tab(tab) {
    setObjectName(QStringLiteral("fileComparisonPage"));
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *headers = new QWidget(content);
    auto *row = new QHBoxLayout(headers);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Made in the order they stand, which is the order Tab visits them.
    m_leftHeader = new PaneFileHeader(headers);
    // Sends the exchanged paths to the controller and leaves m_tab alone; headers and viewer
    // follow when the changed tab arrives.
    m_swap = new SwapSidesButton(
        [this] {
            TabUpdate u;
            u.leftPath = m_tab.rightPath;
            u.rightPath = m_tab.leftPath;
            m_env.controller->updateTab(m_tab.id, u);
        },
        headers);
    m_rightHeader = new PaneFileHeader(headers);
    // The bars line up at the top: a side's error row grows its header downwards only.
    row->addWidget(m_leftHeader, 1, Qt::AlignTop);
    row->addWidget(m_swap, 0, Qt::AlignTop);
    row->addWidget(m_rightHeader, 1, Qt::AlignTop);
    // Text pairs can be looked at as bytes and back.
    auto *viewerSwitch = new QToolButton(headers);
    viewerSwitch->setObjectName(QStringLiteral("viewerSwitch"));
    viewerSwitch->setCheckable(true);
    viewerSwitch->setAutoRaise(true);
    viewerSwitch->setFocusPolicy(Qt::StrongFocus);
    viewerSwitch->setVisible(false);
    viewerSwitch->setFont(uiFont(11, 600));
    // clicked comes from a user's click or from click(), not from setChecked, so rebuild can set
    // the button's state without starting another rebuild.
    connect(viewerSwitch, &QToolButton::clicked, this, [this](bool binary) {
        m_forceBinary = binary;
        rebuild();
    });
    m_viewerSwitch = viewerSwitch;
    // The switch's key: from anywhere in the tab the other viewer opens and takes the focus.
    m_switchAction = addCommandAction(this, Command::switchViewer, [this] {
        // Goes through the button, so the key and the mouse share one path. The handler has
        // rebuilt the page by the time click() returns, so m_viewer below is the new viewer.
        m_viewerSwitch->click();
        if (m_viewer)
            m_viewer->setFocus();
    });
    // Stays off until rebuild finds a pair that can be shown as text.
    m_switchAction->setEnabled(false);
    viewerSwitch->setToolTip(appLocalizationsOf().useBinaryComparison() + QStringLiteral(" (") +
                             m_switchAction->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));
    // Centred in the 40 px bar, level with the path bars.
    auto *switchBar = new QWidget(headers);
    switchBar->setFixedHeight(40);
    auto *switchColumn = new QVBoxLayout(switchBar);
    switchColumn->setContentsMargins(0, 0, 0, 0);
    switchColumn->addWidget(viewerSwitch, 0, Qt::AlignVCenter);
    row->addWidget(switchBar, 0, Qt::AlignTop);
    col->addWidget(headers);
    m_viewerHost = new QWidget(content);
    // rebuild casts the host's layout back to QStackedLayout, so the type must stay the same in
    // both places.
    auto *stack = new QStackedLayout(m_viewerHost);
    stack->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_viewerHost, 1);

    m_drop = new FileDropZone(content, this);
    m_drop->onDropOne = [this](const QString &path, bool onLeft) {
        if (QFileInfo(path).isDir())
            return; // a dropped folder is ignored
        setSidePath(onLeft, path);
    };
    // Two files dropped together go to openComparison as a pair instead of changing a side of this
    // tab, so the side they landed on is not used.
    m_drop->onDropTwo = [this](const QString &first, const QString &second, bool) {
        m_env.controller->openComparison(first, second);
    };
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_drop);

    // This signal names no path, so the page rebuilds whatever has changed. A viewer that still
    // fits is kept, so the user does not lose its state.
    connect(m_env.controller, &AppController::changed, this, &FileComparisonPage::rebuild);
    connect(m_env.controller, &AppController::documentChanged, this, [this](const QString &path) {
        if (path == m_tab.leftPath || path == m_tab.rightPath)
            rebuild();
    });
    if (m_env.remote)
        connect(m_env.remote, &RemoteSourceService::changed, this, &FileComparisonPage::rebuild);
    connect(&HexEditStore::of(m_env.controller), &HexEditStore::changed, this, [this](const QString &path) {
        if (path == m_tab.leftPath || path == m_tab.rightPath)
            rebuild();
    });
    // Replaces the busy view: the first rebuild got no answer from the probe, and this one finds
    // it in the cache.
    connect(&TextContentProbe::shared(), &TextContentProbe::answered, this, [this](const QString &path) {
        if (path == m_tab.leftPath || path == m_tab.rightPath)
            rebuild();
    });
    // Gives the page a viewer at once; the two calls after it only queue work for the event loop.
    rebuild();
    switchTabToDirectory();
    autoFetchRemoteSides();
}

TextComparePage *FileComparisonPage::textPage() const { return qobject_cast<TextComparePage *>(m_viewer.data()); }

// Stored as well as passed on, because rebuild hands it to text pages made later.
void FileComparisonPage::setNavigationAnchor(QWidget *anchor) {
    m_navigationAnchor = anchor;
    if (auto *p = textPage())
        p->setNavigationAnchor(anchor);
}

// m_tab is left as it is, so the headers and the viewer do not run ahead of the controller.
void FileComparisonPage::setSidePath(bool left, const QString &path) {
    TabUpdate u;
    (left ? u.leftPath : u.rightPath) = path;
    m_env.controller->updateTab(m_tab.id, u);
}

// For a local path, lines or bytes held by the controller count as edits. For a remote path they
// are also how fetched content is recognised, so they say nothing about edits and such paths are
// left out.
bool FileComparisonPage::sideEdited(const QString &path) const {
    if (path.isEmpty() || isRemotePath(path))
        return false;
    return m_env.controller->hasDocumentLines(path) || m_env.controller->hasSideBytes(path) ||
           HexEditStore::of(m_env.controller).hasEdits(path);
}

void FileComparisonPage::tabChanged(const ComparisonTab &tab) {
    // Compared before m_tab is overwritten; pathsChanged comes after that, since it works on the
    // new paths.
    const bool newPaths = tab.leftPath != m_tab.leftPath || tab.rightPath != m_tab.rightPath;
    m_tab = tab;
    if (newPaths)
        pathsChanged();
    rebuild();
}

void FileComparisonPage::pathsChanged() {
    // A new pair starts in its natural viewer, even if the previous one was shown as bytes.
    m_forceBinary = false;
    switchTabToDirectory();
    autoFetchRemoteSides();
}

void FileComparisonPage::forceBinaryView() {
    m_forceBinary = true;
    rebuild();
}

// Can run as often as signals arrive: the headers and the switch are refreshed each time, but the
// viewer is replaced only when its key or kind no longer fits.
void FileComparisonPage::rebuild() {
    AppController *controller = m_env.controller;
    auto headerInputs = [&](bool left) {
        PaneFileHeaderInputs h = (left ? m_leftHeader : m_rightHeader)->inputs();
        h.path = left ? m_tab.leftPath : m_tab.rightPath;
        h.sideLabel = left ? QStringLiteral("L") : QStringLiteral("R");
        h.folderMode = false;
        h.hasUnsavedEdits = sideEdited(h.path);
        // The header may call back after the page is gone, so the callback holds a guarded pointer
        // instead of this.
        QPointer<FileComparisonPage> self(this);
        h.onPathChanged = [self, left](const QString &p) {
            if (self)
                self->setSidePath(left, p);
        };
        // The history callbacks hold the controller's plain pointer, so the controller has to
        // outlive them.
        h.pathHistory = [controller] { return controller->pathHistory(); };
        h.addPathHistory = [controller](const QString &p) { controller->addToPathHistory(p); };
        if (m_env.remote && !h.path.isEmpty() && isRemotePath(h.path)) {
            h.remote = headerRemoteStateOf(m_env.remote->fetchStateOf(h.path), m_env.remote->isWatchingRemote(h.path));
            RemoteSourceService *remote = m_env.remote;
            const QString path = h.path;
            h.onFetch = [remote, path, prompt = m_env.promptOrNone()] { remote->fetchRemote(path, prompt); };
            h.onCancelFetch = [remote, path] { remote->cancelRemoteFetch(path); };
        }
        return h;
    };
    m_leftHeader->setInputs(headerInputs(true));
    m_rightHeader->setInputs(headerInputs(false));

    RemoteSourceService *remote = m_env.remote;
    FileViewInputs in;
    in.leftPath = m_tab.leftPath;
    in.rightPath = m_tab.rightPath;
    in.forceBinary = m_forceBinary;
    in.isRemote = [](const QString &p) { return isRemotePath(p); };
    in.hasDocumentLines = [controller](const QString &p) { return controller->hasDocumentLines(p); };
    in.hasSideBytes = [controller](const QString &p) { return controller->hasSideBytes(p); };
    // Answers only after a successful fetch that reported a kind. In other cases the chooser falls
    // back to whether document lines are held.
    in.remoteIsText = [remote](const QString &p) -> std::optional<bool> {
        if (!remote)
            return std::nullopt;
        const RemoteFetchState s = remote->fetchStateOf(p);
        if (s.phase != RemoteFetchPhase::success || !s.contentKind)
            return std::nullopt;
        return *s.contentKind == RemoteContentKind::text;
    };
    in.localIsText = [](const QString &p) -> std::optional<bool> {
        // A name that settles the question saves the background test; only the undecided ones
        // reach the probe.
        if (const auto byName = isTextByFileName(p))
            return byName;
        return TextContentProbe::shared().isText(p);
    };
    const std::optional<FileViewType> chosen = chooseFileViewType(in);
    // With bytes forced the choice can never be text, so the pair is judged a second time without
    // the force. Otherwise the switch would vanish as soon as it was used and there would be no
    // way back.
    FileViewInputs unforced = in;
    unforced.forceBinary = false;
    const bool textPair = m_forceBinary ? chooseFileViewType(unforced) == FileViewType::text : chosen == FileViewType::text;
    m_viewerSwitch->setVisible(textPair);
    m_switchAction->setEnabled(textPair);
    m_viewerSwitch->setChecked(m_forceBinary);
    m_viewerSwitch->setText(m_forceBinary ? appLocalizationsOf().textMode() : appLocalizationsOf().binaryHexHeader());
    m_viewerSwitch->setAccessibleName(m_viewerSwitch->text());
    const FileViewType type = chosen.value_or(FileViewType::empty);
    // For a text pair the key looks like "text_/a/x.txt_/b/x.txt"; an undecided pair has an empty
    // one.
    const QString key = chosen && type != FileViewType::empty
                            ? viewerKeyPrefix(type) + m_tab.leftPath + QLatin1Char('_') + m_tab.rightPath
                            : QString();
    // The empty state and the busy view share an empty key and the empty kind. The last test makes
    // an undecided pair go on to build the busy view instead of leaving the empty state in place.
    if (m_viewer && key == m_viewerKey && type == m_viewType && !(type == FileViewType::empty && !chosen)) {
        // A text page that stays is given the new tab data, since the tab can change without its
        // paths changing.
        if (auto *p = textPage())
            p->tabChanged(m_tab);
        return;
    }
    // Another pair (or kind) gets a fresh viewer with fresh state.
    delete m_viewer.data();
    m_viewType = type;
    m_viewerKey = key;
    auto *stack = static_cast<QStackedLayout *>(m_viewerHost->layout());
    QWidget *viewer = nullptr;
    if (type == FileViewType::text) {
        auto *page = new TextComparePage(m_env, m_tab, m_viewerHost);
        // A fresh page knows nothing of an anchor set earlier, so it is passed on here.
        page->setNavigationAnchor(m_navigationAnchor);
        viewer = page;
    } else if (type == FileViewType::word) {
        viewer = new WordComparisonPage(m_env, m_tab, m_viewerHost);
    } else if (!chosen) {
        // The content test is still running: a short busy view, then the viewer.
        viewer = new LoadingStatusView(QString(), std::nullopt, std::nullopt, systemClock(), m_viewerHost);
    } else if (const FileViewerFactory make = fileViewers().value(int(type))) {
        viewer = make(m_env, m_tab, m_viewerHost);
    } else {
        // A kind whose viewer is not registered (the empty kind among them): the empty state.
        viewer = new EmptyStateView(EmptyStateView::Kind::filesNotChosen, m_viewerHost);
        viewer->setObjectName(QStringLiteral("emptyTabState"));
    }
    m_viewer = viewer;
    // Deleting the old viewer has also taken it out of the layout, so the stack holds just this
    // one.
    stack->addWidget(viewer);
    stack->setCurrentWidget(viewer);
}

// Turns the tab into a folder comparison when its left path is a local folder; the right path is
// not examined.
void FileComparisonPage::switchTabToDirectory() {
    const QString left = m_tab.leftPath;
    if (left.isEmpty() || isRemotePath(left) || left == kClipboardPath || !QFileInfo(left).isDir())
        return;
    QPointer<FileComparisonPage> self(this);
    // Put off because this runs from the constructor or from within tabChanged, and updateTab
    // would change the tab while the page is still taking it over. The names are read when the
    // timer fires.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        const QString l = pathBaseName(self->m_tab.leftPath);
        const QString r = pathBaseName(self->m_tab.rightPath);
        TabUpdate u;
        // Two folders both called "src" give the title "src"; "old" and "new" give both names with
        // the arrow between them.
        u.title = l == r ? l : l + QStringLiteral(" \u2194 ") + r;
        u.type = ComparisonType::directory;
        self->m_env.controller->updateTab(self->m_tab.id, u);
    });
}

void FileComparisonPage::autoFetchRemoteSides() {
    if (!m_env.remote)
        return;
    QPointer<FileComparisonPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_env.remote)
            return;
        // Only an idle path is fetched, so a fetch that is running, done or failed is not started
        // again from here.
        for (const QString &p : {self->m_tab.leftPath, self->m_tab.rightPath})
            if (!p.isEmpty() && isRemotePath(p) &&
                self->m_env.remote->fetchStateOf(p).phase == RemoteFetchPhase::idle)
                self->m_env.remote->fetchRemote(p, self->m_env.promptOrNone());
    });
}

// The callbacks hold a guarded pointer to the host and look up its window when they run. If the
// host is gone, notices are dropped and dialogs are opened without a parent.
TextPageEnvironment windowTextPageEnvironment(const TabPageContext &context, QWidget *host) {
    TextPageEnvironment env;
    env.controller = context.controller;
    env.settings = context.settings;
    env.remote = context.remote;
    QPointer<QWidget> anchor(host);
    AppController *controller = context.controller;
    env.isDark = [anchor] { return appPaletteOf(anchor.data()).isDark; };
    env.showIdentical = [anchor, controller] {
        if (anchor)
            showIdenticalNotice(anchor, controller->identicalPopup());
    };
    env.ask = [anchor](const ChoicePrompt &prompt) { return ChoiceDialog::ask(anchor ? anchor->window() : nullptr, prompt); };
    env.notice = [anchor](const QString &text) {
        if (anchor)
            showNotice(anchor, text, 3000);
    };
    // The dialog opens over the window the page is in when the fetch asks, not when it was built.
    env.credentialPrompt = [anchor](const RemoteLocation &location, bool isRetry) {
        return promptForRemoteCredentials(anchor ? anchor->window() : nullptr)(location, isRetry);
    };
    env.pickSaveFile = [anchor](const FileDialogRequest &request) {
        return NativeFilePicker(anchor ? anchor->window() : nullptr).pickForRequest(request);
    };
    env.highlight = [](const QStringList &lines, const QString &languageId, bool dark) {
        return highlightLines(lines, languageId, dark);
    };
    return env;
}

void registerTextPages() {
    // The parent serves both as the page's owner and as the host from which dialogs and notices
    // find their window.
    registerTabPage(ComparisonType::file, [](const ComparisonTab &tab, const TabPageContext &context, QWidget *parent) {
        return static_cast<QWidget *>(new FileComparisonPage(windowTextPageEnvironment(context, parent), tab, parent));
    });
}

} // namespace pelidorn
