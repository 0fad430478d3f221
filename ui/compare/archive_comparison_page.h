#pragma once
// The page of an archive tab: both archives are extracted into private folders in the background,
// then compared as folders by the folder page's body. Files copied into a ZIP or JAR side are
// written back into that archive after the user agreed.

#include "ui/compare/archive_files.h"
#include "ui/shell/window/page_registry.h"

#include <QDateTime>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace pelidorn {

class FolderComparisonBody;
class LoadingStatusView;
class SidePathHeaders;
struct FolderCopyRecord;

enum class ExtractionState { idle, extracting, done, error };

class ArchiveComparisonPage : public TabPage {
    Q_OBJECT
public:
    ArchiveComparisonPage(const ComparisonTab &tab, const TabPageContext &context, QWidget *parent = nullptr);
    ~ArchiveComparisonPage() override;

    ExtractionState extractionState() const { return m_extraction; }
    QString extractionError() const { return m_extractionError; }
    QString leftTempFolder() const { return m_leftTemp; }
    QString rightTempFolder() const { return m_rightTemp; }
    FolderComparisonBody *body() const { return m_body; }
    // The last notice the page showed (extraction limits, re-packing failures).
    QString lastNotice() const { return m_lastNotice; }
    bool repacking() const { return m_repacking; }

    // Limits of the extraction (tests set small ones before the first frame).
    ArchiveLimits limits;
    // The re-pack question; replaceable for tests. True when the user agrees.
    std::function<bool(const QString &archiveNames)> confirmRewrite;

    void extractBothArchives();

Q_SIGNALS:
    void repackFinished();

private:
    void show(ExtractionState state);
    void repackAfterCopy(const QList<FolderCopyRecord> &records);
    void notify(const QString &text, int ms);

    ComparisonTab m_tab;
    TabPageContext m_context;
    SidePathHeaders *m_headers;
    QStackedWidget *m_stack;
    LoadingStatusView *m_loading;
    QWidget *m_errorBox;
    QLabel *m_errorText;
    FolderComparisonBody *m_body;
    ExtractionState m_extraction = ExtractionState::idle;
    QString m_extractionError;
    QString m_leftTemp;
    QString m_rightTemp;
    QString m_progressText;
    std::optional<QDateTime> m_tickerStart;
    QTimer m_ticker;
    QString m_lastNotice;
    bool m_repacking = false;
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
    // Every folder an extraction made for this page, also those whose answer never arrives
    // because the page closed first; all are removed when it closes.
    struct MadeFolders;
    std::shared_ptr<MadeFolders> m_made;
};

} // namespace pelidorn
