/*
 * Keeps the ordered list of open tabs and the index of the active one, and tells listeners when
 * either changes. The open and add methods each build a ComparisonTab and end in append, which
 * activates the new tab, emits changed and restarts the autosave timer. The stored index may lie
 * out of range, so reads of the active tab go through clampedActiveIndex. Nothing is written to
 * disk here: autosaveDue only signals that a save is wanted, after a quiet period or at once when
 * a tab closes.
 */
#include "app/tab_manager.h"

#include "engine/path_names.h"
#include "engine/remote_path.h"

#include <QFileInfo>

namespace pelidorn {

QString enumName(FileViewType v) {
    // Without a default case, compilers can warn when a new enumerator has no name here; a value
    // outside the list yields a null string.
    switch (v) {
    case FileViewType::empty: return QStringLiteral("empty");
    case FileViewType::text: return QStringLiteral("text");
    case FileViewType::binary: return QStringLiteral("binary");
    case FileViewType::image: return QStringLiteral("image");
    case FileViewType::pdf: return QStringLiteral("pdf");
    case FileViewType::word: return QStringLiteral("word");
    }
    return QString();
}

TabManager::TabManager(IdSource &ids, QObject *parent) : QObject(parent), m_ids(ids) {
    // Single-shot, so a burst of new tabs leads to one autosaveDue after the last of them.
    m_autosaveTimer.setSingleShot(true);
    m_autosaveTimer.setInterval(defaultAutosaveDelayMs);
    connect(&m_autosaveTimer, &QTimer::timeout, this, &TabManager::autosaveDue);
}

// With three tabs, a stored 7 gives 2 and a stored -1 gives 0. With no tabs the result 0 is not a
// valid position, so callers must check for an empty list first.
int TabManager::clampedActiveIndex() const {
    if (m_tabs.isEmpty())
        return 0;
    return qBound(0, m_activeIndex, int(m_tabs.size()) - 1);
}

// Returns a copy: assigning to its fields does not reach the list, which is what updateTab is for.
std::optional<ComparisonTab> TabManager::activeTab() const {
    if (m_tabs.isEmpty())
        return std::nullopt;
    return m_tabs.at(clampedActiveIndex());
}

std::optional<ComparisonTab> TabManager::tabById(const QString &id) const {
    for (const ComparisonTab &t : m_tabs)
        if (t.id == id)
            return t;
    return std::nullopt;
}

void TabManager::append(ComparisonTab tab) {
    ++m_tabCounter;
    m_tabs.append(std::move(tab));
    m_activeIndex = int(m_tabs.size()) - 1;
    Q_EMIT changed();
    scheduleAutosave();
}

void TabManager::openComparison(const QString &left, const QString &right) {
    const bool leftRemote = isRemotePath(left);
    const bool rightRemote = isRemotePath(right);
    // Only a pair of local archives gets an archive tab. This path returns before
    // addComparisonTab, so it is not passed to m_recordRecent.
    if (!leftRemote && !rightRemote && isArchivePath(left) && isArchivePath(right)) {
        openArchiveTab(left, right);
        return;
    }
    ComparisonType kind = ComparisonType::file;
    // The left side alone decides whether this is a folder comparison; an empty left path counts
    // as a file. Excel needs both sides to be local.
    if (leftRemote ? namesRemoteFolder(left) : !left.isEmpty() && QFileInfo(left).isDir())
        kind = ComparisonType::directory;
    else if (!leftRemote && !rightRemote && isXlsxName(left) && isXlsxName(right))
        kind = ComparisonType::excel;
    addComparisonTab(left, right, sidePairTitle(left, right), kind);
}

void TabManager::addComparisonTab(const QString &left, const QString &right, const std::optional<QString> &title,
                                  ComparisonType type) {
    ComparisonTab tab;
    tab.id = nextId();
    // The number is read before append raises the counter: at 3, an untitled file tab becomes
    // "File #3" and the next untitled one gets 4.
    tab.title = title ? *title
                      : (type == ComparisonType::directory ? QStringLiteral("Dir #") : QStringLiteral("File #")) +
                            QString::number(m_tabCounter);
    tab.type = type;
    tab.leftPath = left;
    tab.rightPath = right;
    append(std::move(tab));
    // Excel pairs and half-empty pairs are not recorded. The callback is optional and runs after
    // changed has been emitted.
    if ((type == ComparisonType::file || type == ComparisonType::directory) && !left.isEmpty() &&
        !right.isEmpty() && m_recordRecent)
        m_recordRecent(left, right, type);
}

void TabManager::openFilePairTab(const QString &left, const QString &right) {
    addComparisonTab(left, right, pairTitle(left, right), ComparisonType::file);
}

void TabManager::addMergeTab(const QString &basePath, const QString &leftPath, const QString &rightPath,
                             const QString &outputPath, const std::optional<QString> &title) {
    ComparisonTab tab;
    tab.id = nextId();
    tab.kind = TabKind::merge;
    tab.type = ComparisonType::threeWay;
    tab.title = title ? *title : QStringLiteral("3-way: ") + pathBaseName(basePath);
    tab.basePath = basePath;
    tab.leftPath = leftPath;
    tab.rightPath = rightPath;
    tab.outputPath = outputPath;
    append(std::move(tab));
}

void TabManager::openGitTab(const QString &repoPath) {
    ComparisonTab tab;
    tab.id = nextId();
    tab.kind = TabKind::git;
    tab.type = ComparisonType::git;
    tab.title = QStringLiteral("Git: ") + pathBaseName(repoPath);
    tab.repoPath = repoPath;
    append(std::move(tab));
}

void TabManager::openArchiveTab(const QString &leftArchive, const QString &rightArchive) {
    ComparisonTab tab;
    tab.id = nextId();
    tab.kind = TabKind::archive;
    tab.type = ComparisonType::archive;
    tab.title = pairTitle(leftArchive, rightArchive);
    tab.leftArchivePath = leftArchive;
    tab.rightArchivePath = rightArchive;
    append(std::move(tab));
}

// Fields left unset in the update keep their value, and an unknown id does nothing. All edits go
// to a copy first, so the old and new state can be compared before anyone is notified.
void TabManager::updateTab(const QString &tabId, const TabUpdate &u) {
    for (ComparisonTab &tab : m_tabs) {
        if (tab.id != tabId)
            continue;
        ComparisonTab copy = tab; // keeps the id and the shared history
        copy.leftPath = u.leftPath.value_or(tab.leftPath);
        copy.rightPath = u.rightPath.value_or(tab.rightPath);
        if (u.title) {
            copy.title = *u.title;
        } else if (u.leftPath || u.rightPath) {
            // A new path renames the tab unless the update brings its own title; an empty pair
            // title leaves the old one in place.
            const QString title = pairTitle(copy.leftPath, copy.rightPath);
            if (!title.isEmpty())
                copy.title = title;
        }
        if (u.isIdentical)
            copy.isIdentical = *u.isIdentical;
        // A base path is taken only by merge tabs. Merge and archive tabs ignore a type in the
        // update, so their type stays in step with their kind.
        switch (tab.kind) {
        case TabKind::merge:
            if (u.basePath)
                copy.basePath = *u.basePath;
            break;
        case TabKind::archive:
            break;
        case TabKind::comparison:
        case TabKind::git:
            if (u.type)
                copy.type = *u.type;
            break;
        }
        // An update that changes nothing (a page that stays identical after a keystroke) is no
        // reason for every page to look again.
        if (copy == tab)
            return;
        tab = std::move(copy);
        Q_EMIT changed();
        return;
    }
}

void TabManager::closeTab(int index) {
    if (index < 0 || index >= m_tabs.size())
        return;
    m_tabs.removeAt(index);
    // Closing the last remaining tab leaves -1 here, which clampedActiveIndex and the empty checks
    // allow for.
    if (m_activeIndex >= m_tabs.size())
        m_activeIndex = int(m_tabs.size()) - 1;
    Q_EMIT changed();
    // The save is requested right away, so a pending delayed one would only repeat it.
    m_autosaveTimer.stop();
    Q_EMIT autosaveDue();
}

void TabManager::setActiveIndex(int index) {
    // Stored unchecked, since readers clamp it.
    m_activeIndex = index;
    Q_EMIT changed();
}

void TabManager::removeUndoEntriesForPath(const QString &path) {
    if (m_tabs.isEmpty())
        return;
    // Only the active tab's history is touched, and changed is not emitted.
    m_tabs[clampedActiveIndex()].history->removePath(path);
}

void TabManager::restoreTabs(const QList<ComparisonTab> &tabs, int activeIndex) {
    // The restored ids are reserved before the tabs are installed, ahead of any new tab asking for
    // an id.
    for (const ComparisonTab &t : tabs)
        m_ids.reserve(t.id);
    m_tabs = tabs;
    m_activeIndex = activeIndex;
    // Numbering of untitled tabs starts again at 1, whatever number of tabs was restored. No
    // autosave is scheduled by a restore.
    m_tabCounter = 1;
    Q_EMIT changed();
}

// Starting a running timer restarts its full delay.
void TabManager::scheduleAutosave() { m_autosaveTimer.start(); }

} // namespace pelidorn
