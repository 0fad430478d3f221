#pragma once
// The open comparison tabs of the window: their records, the active tab, the running number of
// untitled tabs and the autosave trigger. Lives as long as the window; the application
// controller owns it and passes its changes on.

#include "engine/clock.h"
#include "engine/diff_types.h"
#include "engine/edited_documents.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

// The viewer a file tab shows; chosen by the file tab from its two sides.
enum class FileViewType { empty, text, binary, image, pdf, word };
QString enumName(FileViewType v);

// Which record a tab is: a plain comparison, or one of the three kinds with fields of their own.
enum class TabKind { comparison, merge, git, archive };

// One open tab. A change makes a copy that keeps the id and shares the undo history.
struct ComparisonTab {
    QString id;
    QString title;
    ComparisonType type = ComparisonType::file;
    QString leftPath;  // a local path, a remote location text or the clipboard pseudo path
    QString rightPath;
    bool isIdentical = false;
    TabKind kind = TabKind::comparison;
    QString basePath;         // merge
    QString outputPath;       // merge
    QString repoPath;         // git
    QString leftArchivePath;  // archive
    QString rightArchivePath; // archive
    std::shared_ptr<UndoHistory> history = std::make_shared<UndoHistory>();

    const QList<UndoEntry> &undoStack() const { return history->undoStack(); }
    const QList<UndoEntry> &redoStack() const { return history->redoStack(); }

    bool operator==(const ComparisonTab &) const = default;
};

// What updateTab changes; fields left empty keep the tab's values. An update that leaves the tab as it
// was notifies nobody.
struct TabUpdate {
    std::optional<QString> leftPath;
    std::optional<QString> rightPath;
    std::optional<QString> title;
    std::optional<ComparisonType> type;
    std::optional<bool> isIdentical;
    std::optional<QString> basePath;
};

class TabManager : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultAutosaveDelayMs = 2000;

    explicit TabManager(IdSource &ids = appIdSource(), QObject *parent = nullptr);

    const QList<ComparisonTab> &tabs() const { return m_tabs; }
    int count() const { return int(m_tabs.size()); }
    // May point past the end after a close; readers use clampedActiveIndex.
    int activeIndex() const { return m_activeIndex; }
    int clampedActiveIndex() const;
    std::optional<ComparisonTab> activeTab() const;
    std::optional<ComparisonTab> tabById(const QString &id) const;
    int tabCounter() const { return m_tabCounter; }

    // Chooses the kind (archive, folder, workbook or file) and the title of a pair of sides.
    void openComparison(const QString &left, const QString &right);
    // Without a title the tab is "File #n" ("Dir #n" for a folder tab); every add counts.
    void addComparisonTab(const QString &left, const QString &right, const std::optional<QString> &title,
                          ComparisonType type);
    void openFilePairTab(const QString &left, const QString &right);
    void addMergeTab(const QString &basePath, const QString &leftPath, const QString &rightPath,
                     const QString &outputPath, const std::optional<QString> &title = std::nullopt);
    void openGitTab(const QString &repoPath);
    void openArchiveTab(const QString &leftArchive, const QString &rightArchive);
    void updateTab(const QString &tabId, const TabUpdate &update);
    void closeTab(int index);
    void setActiveIndex(int index);
    // Drops the path's entries from the active tab's undo and redo stacks.
    void removeUndoEntriesForPath(const QString &path);
    // A fresh tab id, for tabs built elsewhere (a restored session).
    QString newTabId() { return m_ids.next(); }
    // Replaces every tab with restored ones; the untitled count starts again at 1.
    void restoreTabs(const QList<ComparisonTab> &tabs, int activeIndex);

    // Starts (or restarts) the autosave delay; autosaveDue follows when it runs out.
    void scheduleAutosave();
    bool autosavePending() const { return m_autosaveTimer.isActive(); }
    void setAutosaveDelayMs(int ms) { m_autosaveTimer.setInterval(ms); }

    // Receives the pairs that enter the recent comparisons (file and folder tabs with two paths).
    void setRecentRecorder(std::function<void(const QString &, const QString &, ComparisonType)> recorder) {
        m_recordRecent = std::move(recorder);
    }

Q_SIGNALS:
    void changed();
    // The tab list should be written to the autosave file now (or the file removed when no tab
    // is left). Emitted by the autosave delay and at once after a close.
    void autosaveDue();

private:
    QString nextId() { return newTabId(); }
    void append(ComparisonTab tab);

    IdSource &m_ids;
    QList<ComparisonTab> m_tabs;
    int m_activeIndex = 0;
    int m_tabCounter = 1;
    QTimer m_autosaveTimer;
    std::function<void(const QString &, const QString &, ComparisonType)> m_recordRecent;
};

} // namespace pelidorn
