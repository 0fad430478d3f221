/*
 * Shows two sides byte by byte in a hex view, lets the user overwrite bytes and saves them.
 * checkBinaryIdentical opens both sides in a background job; its answer lays the stored edits over
 * the fresh data and hands both sides to the view, whose row count comes back through counted and
 * sets the tab's identical flag. Typed bytes go into HexEditStore together with the baseline of
 * the last load, so they outlive this widget while its tab is open. Saving writes the local sides
 * in a second job, drops their edits and loads again. The jobs work on captured copies, while
 * their answers change the page.
 */
#include "ui/compare/binary_comparison_page.h"

#include "app/app_controller.h"
#include "engine/background_job.h"
#include "engine/edited_documents.h"
#include "engine/remote_path.h"
#include "l10n/app_localizations.h"
#include "ui/compare/hex_view.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/commands.h"
#include "ui/text/file_comparison_page.h"

#include <QDateTime>

#include <algorithm>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

namespace pelidorn {

namespace {
// The error panel: a 32 px icon above the message, both in the removed text colour.
class BinaryErrorPanel : public QWidget {
public:
    explicit BinaryErrorPanel(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("binaryError")); }
    void setText(const QString &text) {
        m_text = text;
        // The text is painted by hand, so the accessible name is what a screen reader gets.
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QColor colour = appPaletteOf(this).removedText;
        // The icon's lower edge lies at mid-height: in a panel 200 px high it spans 68 to 100, and
        // the text starts at 112.
        const QRectF icon(0, height() / 2.0 - 32, width(), 32);
        paintIcon(p, icon, icons::errorOutline, 32, colour);
        p.setPen(colour);
        p.setFont(uiFont(12));
        p.drawText(QRectF(24, icon.bottom() + 12, width() - 48, height() / 2.0), Qt::AlignHCenter | Qt::TextWordWrap,
                   m_text);
    }

private:
    QString m_text;
};
} // namespace

BinaryComparisonPage::BinaryComparisonPage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_controller(m_env.controller), m_tab(tab) {
    setObjectName(QStringLiteral("binaryComparisonPage"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_loading = new LoadingStatusView(appLocalizationsOf().comparingFiles(), std::nullopt, std::nullopt, systemClock(), this);
    m_error = new BinaryErrorPanel(this);
    m_hex = new HexView(this);
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_error);
    m_stack->addWidget(m_hex);
    // The view reports a typed byte and gets it back through setSides, so edits take the one path
    // through byteWritten and the store.
    m_hex->onByteWritten = [this](bool isLeft, qint64 offset, char value) { byteWritten(isLeft, offset, value); };
    connect(m_hex, &HexView::differingRowsCounted, this, &BinaryComparisonPage::counted);
    // Not silent: a reload the user asked for shows the loading panel and announces identical
    // sides again.
    addCommandAction(this, Command::reload, [this] { checkBinaryIdentical(false); });
    // A side fetched again (or its held bytes dropped) is read again, without the loading panel.
    if (m_env.controller)
        connect(m_env.controller, &AppController::changed, this, [this] {
            // The controller's signal says nothing about what changed, so the held bytes are
            // compared first. Before the first load has arrived there is nothing to renew.
            if (m_loaded && heldBytesChanged())
                checkBinaryIdentical(true);
        });
    addCommandAction(this, Command::saveFile, [this] { saveBinarySides(); });

    if (!m_tab.leftPath.isEmpty() && !m_tab.rightPath.isEmpty()) {
        m_busy = true; // the first frame shows the loading panel
        // Runs from the event loop, once the constructor is done. With the page as context the
        // call is dropped if the page is deleted first.
        QTimer::singleShot(0, this, [this] { checkBinaryIdentical(false); });
    }
    showState();
}

BinaryComparisonPage::~BinaryComparisonPage() {
    m_token.cancel();
    // The edits outlive a switch of the viewer, not the tab: a tab closed without saving drops
    // them, so a later comparison of the same file never shows (or saves) them unasked.
    if (!m_controller || !m_env.controller)
        return;
    const QList<ComparisonTab> &tabs = m_env.controller->tabManager().tabs();
    // Found by id: a tab still listed means that only the viewer is going away. The tab must
    // therefore leave the list before its page is destroyed, or the edits stay in the store.
    const bool tabOpen = std::any_of(tabs.begin(), tabs.end(), [this](const ComparisonTab &t) { return t.id == m_tab.id; });
    if (!tabOpen) {
        HexEditStore &store = HexEditStore::of(m_env.controller);
        store.dropEdits(m_tab.leftPath);
        store.dropEdits(m_tab.rightPath);
    }
}

void BinaryComparisonPage::showState() {
    // Loading goes before an error, and an error before the hex view. A change to m_busy or
    // m_errorText shows only after a call of this method.
    if (m_busy) {
        m_stack->setCurrentWidget(m_loading);
    } else if (!m_errorText.isEmpty()) {
        static_cast<BinaryErrorPanel *>(m_error)->setText(m_errorText);
        m_stack->setCurrentWidget(m_error);
    } else {
        // Asked before the switch, because hiding the loading panel takes the focus away from it
        // and the answer would be lost.
        const bool hadFocus = m_loading->hasFocus() || hasFocus();
        m_stack->setCurrentWidget(m_hex);
        if (hadFocus)
            m_hex->setFocus();
    }
}

void BinaryComparisonPage::checkBinaryIdentical(bool silent) {
    const QString leftPath = m_tab.leftPath, rightPath = m_tab.rightPath;
    if (leftPath.isEmpty() || rightPath.isEmpty())
        return;
    m_token.cancel();
    m_token = JobCancelToken();
    // Cancelling cannot call back an answer that is already on its way, so each load also gets a
    // number. A reload during load 1 starts load 2, and the answer of 1 is then dropped by the
    // comparison with m_generation.
    const quint64 generation = ++m_generation;
    // A silent load leaves the hex view up. If it replaces a load that was not silent, m_busy is
    // still set and the loading panel stays until the newer answer arrives.
    if (!silent) {
        m_busy = true;
        m_loading->setStatus(appLocalizationsOf().readingFiles(), 0.0, QDateTime::currentDateTime());
    }
    m_errorText.clear();
    m_loadRunning = true;
    showState();
    // Held bytes are taken as they are (a fetched remote side, the pasted clipboard text); a
    // local side is opened and read piece by piece later, never whole.
    auto held = [this](const QString &path) -> std::optional<QByteArray> {
        // The clipboard is held as lines, so its bytes are these lines joined with line feeds,
        // with none added at the end, in UTF-8.
        if (path == kClipboardPath) {
            const auto lines = m_env.controller ? m_env.controller->documentLines(path) : std::nullopt;
            return lines ? std::optional<QByteArray>(lines->join(QLatin1Char('\n')).toUtf8()) : std::nullopt;
        }
        if (m_env.controller && m_env.controller->hasSideBytes(path))
            return m_env.controller->sideBytes(path);
        return std::nullopt;
    };
    const std::optional<QByteArray> leftHeld = held(leftPath), rightHeld = held(rightPath);
    // Kept for heldBytesChanged, which compares data addresses: while this reference lives, the
    // buffer cannot be freed and its address taken by a later fetch.
    m_leftHeld = leftHeld;
    m_rightHeld = rightHeld;
    // The clipboard counts as remote here, since its path names no file that could be opened
    // either.
    const bool leftRemote = isRemotePath(leftPath) || leftPath == kClipboardPath;
    const bool rightRemote = isRemotePath(rightPath) || rightPath == kClipboardPath;
    auto open = [](const QString &path, const std::optional<QByteArray> &bytes, bool remote) {
        if (bytes)
            return ByteSource::fromBytes(*bytes);
        if (remote) // a remote side whose bytes have not arrived cannot be read from disk
            throw ByteReadError("no content");
        return ByteSource::openFile(path);
    };
    whenJobFinished(
        this,
        startJob<std::optional<Loaded>>(
            QStringLiteral("binary load"), m_token,
            [=]() -> std::optional<Loaded> {
                try {
                    Loaded loaded;
                    // Taken before the files are opened. If a file changes in between, the
                    // baseline is older than the bytes shown, rather than newer than what the user
                    // has seen.
                    loaded.leftBaseline = saveBaselineOf(leftPath);
                    loaded.rightBaseline = saveBaselineOf(rightPath);
                    loaded.left = open(leftPath, leftHeld, leftRemote);
                    loaded.right = open(rightPath, rightHeld, rightRemote);
                    return loaded;
                } catch (const ByteReadError &) {
                    // A side that cannot be read gives an empty result, which the answer below
                    // reports with the general text for unreadable files.
                    return std::nullopt;
                }
            }),
        [this, generation, silent](const JobOutcome<std::optional<Loaded>> &out) {
            if (generation != m_generation)
                return;
            m_busy = false;
            m_loadRunning = false;
            if (!out.done()) {
                if (!out.cancelled())
                    m_errorText = appLocalizationsOf().errorPrefix(out.error);
                showState();
                return;
            }
            // Two layers: the job finished, yet the optional it returned is empty because a side
            // could not be opened.
            if (!*out.value) {
                m_errorText = appLocalizationsOf().failedToReadFiles();
                showState();
                return;
            }
            m_loaded = **out.value;
            HexEditStore &store = HexEditStore::of(m_env.controller);
            // The held edits now lie over the file just read: a save, here or from the window's
            // questions, checks the path against this reading.
            auto withStored = [&store](const QString &path, const ByteSource &source, const SaveBaseline &baseline) {
                ByteEdits edits = store.editsOf(path);
                // Edits past a file that became shorter meanwhile have nothing to overwrite.
                edits.erase(edits.lower_bound(source.size()), edits.end());
                // Puts back the trimmed edits with the new baseline. Without the test, a side that
                // was never edited would get an entry too.
                if (store.hasEdits(path))
                    store.setEdits(path, edits, baseline);
                return ByteSide(source, std::move(edits));
            };
            // Must be set before the sides are handed over, for counted reads it when the count
            // they cause comes in.
            m_announce = !silent;
            m_hex->setSides(withStored(m_tab.leftPath, m_loaded->left, m_loaded->leftBaseline),
                            withStored(m_tab.rightPath, m_loaded->right, m_loaded->rightBaseline), silent);
            showState();
        });
}

void BinaryComparisonPage::counted(qint64 differingRows) {
    // Differing rows alone do not settle it; the sides must also have the same length.
    const bool identical = differingRows == 0 && m_hex->left().size() == m_hex->right().size();
    // m_tab is the page's own copy and holds the last verdict, so the controller hears of a change
    // only, not of every count.
    if (m_env.controller && m_tab.isIdentical != identical) {
        m_tab.isIdentical = identical;
        TabUpdate u;
        u.isIdentical = identical;
        m_env.controller->updateTab(m_tab.id, u);
    }
    if (m_announce && identical && m_env.showIdentical)
        m_env.showIdentical();
    // One load announces at most once: the counts that follow typed bytes find the flag cleared,
    // even if the edit makes both sides equal.
    m_announce = false;
}

void BinaryComparisonPage::byteWritten(bool isLeft, qint64 offset, char value) {
    ByteSide left = m_hex->left(), right = m_hex->right();
    ByteSide &side = isLeft ? left : right;
    // withByte returns a new side, and the reference decides which of the two local copies it
    // replaces. The view shows the byte only after setSides below.
    side = side.withByte(offset, value);
    // The baseline is the one from the load, not the file's present state, so a save is checked
    // against what the user was looking at.
    if (m_loaded)
        HexEditStore::of(m_env.controller)
            .setEdits(isLeft ? m_tab.leftPath : m_tab.rightPath, side.edits(),
                      isLeft ? m_loaded->leftBaseline : m_loaded->rightBaseline);
    m_hex->setSides(left, right, true);
}

bool BinaryComparisonPage::heldBytesChanged() const {
    auto changed = [this](const QString &path, const std::optional<QByteArray> &loaded) {
        // Clipboard text never counts as changed here; it is read again only when another cause
        // starts a load.
        if (path == kClipboardPath || !m_env.controller)
            return false;
        const std::optional<QByteArray> now = m_env.controller->sideBytes(path);
        // Bytes that appeared or went away are a change. Two local sides hold none before and
        // after, and so never cause a reload here.
        if (!now || !loaded)
            return now.has_value() != loaded.has_value();
        // Held bytes are shared, not copied: the same data means the same fetch.
        return now->constData() != loaded->constData() || now->size() != loaded->size();
    };
    return changed(m_tab.leftPath, m_leftHeld) || changed(m_tab.rightPath, m_rightHeld);
}

bool BinaryComparisonPage::writable(const QString &path) const {
    // Tells only whether the path names a local file; permissions show when the write is tried.
    return !path.isEmpty() && path != kClipboardPath && !isRemotePath(path);
}

void BinaryComparisonPage::saveBinarySides() {
    // A second save while one runs would write the same files again, and without a finished load
    // there are no baselines to check against.
    if (m_saving || !m_loaded)
        return;
    // Copies of all that a write needs, so the job's thread never touches the page or its widgets.
    struct Target {
        QString path;
        ByteSide side;
        SaveBaseline baseline;
    };
    QList<Target> targets;
    bool remoteEdited = false;
    const ByteSide sides[2] = {m_hex->left(), m_hex->right()};
    const QString paths[2] = {m_tab.leftPath, m_tab.rightPath};
    const SaveBaseline baselines[2] = {m_loaded->leftBaseline, m_loaded->rightBaseline};
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && paths[1] == paths[0])
            break; // one file on both sides is written once
        // Held bytes are shown in place of the file's own content, so a local side that has them
        // is written even if no byte was typed.
        const bool edited = sides[i].edited() || (m_env.controller && m_env.controller->hasSideBytes(paths[i]));
        if (!edited)
            continue;
        if (!writable(paths[i])) {
            // A remote side's bytes are never written to a local file named by its address.
            remoteEdited = remoteEdited || sides[i].edited();
            continue;
        }
        targets.append(Target{paths[i], sides[i], baselines[i]});
    }
    if (targets.isEmpty()) {
        if (remoteEdited && m_env.notice)
            m_env.notice(appLocalizationsOf().saveFailed(QStringLiteral("a remote side is not written")));
        return;
    }
    m_saving = true;
    whenJobFinished(this, startJob<bool>(QStringLiteral("binary save"), JobCancelToken(), [targets] {
                        // Both files are written in one guarded run, left before right; if the
                        // first throws, the second is not tried.
                        return WriteGuard::run([&targets] {
                            for (const Target &t : targets)
                                writeByteSideOver(t.path, t.side, t.baseline);
                            return true;
                        });
                    }),
                    [this, targets](const JobOutcome<bool> &out) {
                        // Cleared before the outcome is looked at, so that a failed save can be
                        // tried again.
                        m_saving = false;
                        if (!out.done()) {
                            // The edits stay; nothing was dropped.
                            if (m_env.notice)
                                m_env.notice(appLocalizationsOf().saveFailed(out.error));
                            return;
                        }
                        HexEditStore &store = HexEditStore::of(m_env.controller);
                        for (const Target &t : targets) {
                            store.dropEdits(t.path);
                            // A load prefers held bytes to the file on disk, so they are let go
                            // before the reload below.
                            if (m_env.controller && m_env.controller->hasSideBytes(t.path))
                                m_env.controller->removeFetchedContent(t.path);
                        }
                        // The open files are the ones replaced: read the saved ones.
                        checkBinaryIdentical(true);
                    });
}

void registerBinaryViewer() {
    registerFileViewer(FileViewType::binary, [](const TextPageEnvironment &env, const ComparisonTab &tab, QWidget *parent) {
        // The cast fixes the lambda's return type to the base class; the parent passed in takes
        // ownership of the page.
        return static_cast<QWidget *>(new BinaryComparisonPage(env, tab, parent));
    });
}

} // namespace pelidorn
