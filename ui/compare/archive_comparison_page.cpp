/*
 * Extracts two archives into temporary folders, left then right, shows them in an embedded folder
 * comparison, and packs a folder back into its archive after a copy has changed it. The slow work
 * runs on worker threads, and each job's result is handled in a callback that starts the next step
 * or switches the visible view. Page and extraction jobs share a cancel flag and a locked list of
 * created folders, so the folders can be removed even when the page closes during a job. Repacking
 * depends on the folder paths that a finished extraction leaves behind.
 */
#include "ui/compare/archive_comparison_page.h"

#include "app/app_controller.h"
#include "engine/background_job.h"
#include "engine/path_names.h"
#include "l10n/app_localizations.h"
#include "ui/compare/folder_comparison_page.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/path_labels.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/dialogs.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pelidorn {

// Held by shared pointer from the page and its extraction jobs, so it outlives the page while a
// job is still running. The mutex guards both the list and the closed flag.
struct ArchiveComparisonPage::MadeFolders {
    QMutex mutex;
    QStringList folders;
    bool closed = false;
};

namespace {

// What a job hands back. After a cancelled extraction both folder and error are empty, so an empty
// error alone does not prove that there is a folder.
struct Extracted {
    QString folder;
    ExtractionReport report;
    QString error;
};

// Extracts one archive into a new folder; on failure (or when the page went away meanwhile) the
// folder is removed again.
template <typename Made>
Extracted extractOne(const QString &archive, ArchiveLimits limits, std::shared_ptr<std::atomic_bool> cancel,
                     std::shared_ptr<Made> made) {
    Extracted out;
    try {
        out.folder = makeExtractionFolder();
        {
            // The folder is registered before anything is written to it, under the lock the
            // destructor also takes. Either the destructor finds it in the list, or this job finds
            // closed set and cancels itself; no order of the two leaves a folder that nobody
            // removes.
            QMutexLocker lock(&made->mutex);
            if (!made->closed)
                made->folders.append(out.folder);
            else
                cancel->store(true);
        }
        out.report = extractArchive(archive, out.folder, limits, cancel.get());
    } catch (const std::exception &e) {
        deleteTempDirectory(out.folder);
        out.folder.clear();
        // The two-argument arg() fills both places in one pass, so a "%2" inside the archive's
        // path is not taken for a placeholder.
        out.error = QStringLiteral("Failed to extract \"%1\": %2").arg(archive, QString::fromUtf8(e.what()));
        // Cancelling is not a failure to report, so its message is dropped.
        if (QString::fromUtf8(e.what()) == QLatin1String("cancelled"))
            out.error.clear();
    }
    // Checked again because the flag may be set after the last entry was written; a complete
    // folder is then removed as well.
    if (cancel->load()) {
        deleteTempDirectory(out.folder);
        out.folder.clear();
    }
    return out;
}

// Reads the palette at each paint, so the icon follows a theme change without being told.
class ErrorIcon : public QWidget {
public:
    explicit ErrorIcon(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintIcon(p, QRectF(rect()), icons::errorOutline, 36, appPaletteOf(this).removedText);
    }
};

} // namespace

ArchiveComparisonPage::ArchiveComparisonPage(const ComparisonTab &tab, const TabPageContext &context, QWidget *parent)
    : TabPage(parent), m_tab(tab), m_context(context), m_made(std::make_shared<MadeFolders>()) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_headers = new SidePathHeaders(tab.leftArchivePath, tab.rightArchivePath, this);
    column->addWidget(m_headers);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);
    // Must stay the first widget added: show() selects the idle view by index 0 and the others by
    // pointer.
    m_stack->addWidget(new QWidget(m_stack)); // idle
    m_loading = new LoadingStatusView(appLocalizationsOf().extractingArchives(), std::nullopt, std::nullopt,
                                      systemClock(), m_stack);
    m_stack->addWidget(m_loading);
    m_errorBox = new QWidget(m_stack);
    auto *errorColumn = new QVBoxLayout(m_errorBox);
    errorColumn->addStretch(1);
    errorColumn->addWidget(new ErrorIcon(m_errorBox), 0, Qt::AlignHCenter);
    m_errorText = new QLabel(m_errorBox);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setFont(uiFont(13));
    QPalette ep = m_errorText->palette();
    ep.setColor(QPalette::WindowText, appPaletteOf(this).removedText);
    m_errorText->setPalette(ep);
    errorColumn->addWidget(m_errorText);
    // Runs both sides again, even when only the right one failed.
    auto *retry = new RetryChipButton([this] { extractBothArchives(); }, m_errorBox);
    retry->setAccessibleName(appLocalizationsOf().retry());
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    m_stack->addWidget(m_errorBox);

    FolderComparisonBody::Hooks hooks;
    hooks.showEmptyState = false;
    hooks.openFilePair = [this](const QString &a, const QString &b) {
        if (m_context.controller)
            m_context.controller->openFilePairTab(a, b);
    };
    hooks.openInEditor = externalEditorOpener(this, m_context);
    // Copies made in the body change only the extracted folders; this hook is what carries them on
    // to the archives.
    hooks.copied = [this](const QList<FolderCopyRecord> &records) { repackAfterCopy(records); };
    m_body = new FolderComparisonBody(std::move(hooks), m_stack);
    m_stack->addWidget(m_body);

    // A replaceable function, so the question can be answered without a dialog. The result is the
    // index of the chosen button: 0 is cancel and 1 is rewrite, so any other answer leaves the
    // archives alone.
    confirmRewrite = [this](const QString &names) {
        const AppLocalizations &t = appLocalizationsOf();
        const ChoicePrompt prompt{t.rewriteArchiveTitle(),
                                  t.rewriteArchiveBody(names),
                                  {{t.cancel(), ChoiceButton::Tone::muted}, {t.rewriteArchive(), ChoiceButton::Tone::accent}}};
        return ChoiceDialog::ask(window(), prompt) == 1;
    };
    // Refreshes the loading view four times a second with the current text and start time while a
    // job runs.
    m_ticker.setInterval(250);
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        m_loading->setStatus(m_progressText, std::nullopt, m_tickerStart);
    });
    // Runs once control is back in the event loop, so whoever creates the page can still set
    // limits or confirmRewrite before the first extraction. With either path empty the page stays
    // idle.
    QTimer::singleShot(0, this, [this] {
        if (!m_tab.leftArchivePath.isEmpty() && !m_tab.rightArchivePath.isEmpty())
            extractBothArchives();
    });
}

// Cancels first so that a running job stops soon, and disposes the body's state before the folders
// it compares disappear. Setting closed and emptying the list happen under one lock, so a job
// cannot add a folder in between.
ArchiveComparisonPage::~ArchiveComparisonPage() {
    m_cancel->store(true);
    m_body->state()->dispose();
    QMutexLocker lock(&m_made->mutex);
    m_made->closed = true;
    // A job still writing removes its own folder when it stops.
    for (const QString &folder : m_made->folders)
        deleteTempDirectory(folder);
    m_made->folders.clear();
}

void ArchiveComparisonPage::notify(const QString &text, int ms) {
    m_lastNotice = text;
    showNotice(this, text, ms);
}

// The stored state is also what keeps extractBothArchives from starting twice, so switch views
// through here and not on the stack directly.
void ArchiveComparisonPage::show(ExtractionState state) {
    m_extraction = state;
    switch (state) {
    case ExtractionState::idle: m_stack->setCurrentIndex(0); break;
    case ExtractionState::extracting: m_stack->setCurrentWidget(m_loading); break;
    case ExtractionState::done: m_stack->setCurrentWidget(m_body); break;
    case ExtractionState::error: m_stack->setCurrentWidget(m_errorBox); break;
    }
}

void ArchiveComparisonPage::extractBothArchives() {
    // A second request during a run is ignored; otherwise it would delete the folders the running
    // job is writing to.
    if (m_extraction == ExtractionState::extracting)
        return;
    {
        // Clears what an earlier attempt left, such as the left folder when only the right archive
        // failed.
        QMutexLocker lock(&m_made->mutex);
        for (const QString &folder : m_made->folders)
            deleteTempDirectory(folder);
        m_made->folders.clear();
    }
    m_leftTemp.clear();
    m_rightTemp.clear();
    m_extractionError.clear();
    m_tickerStart = QDateTime::currentDateTime();
    m_progressText = appLocalizationsOf().extractingLeftArchive();
    // Each archive counts as half of the progress: 0.0 here, 0.5 once the left one is done.
    m_loading->setStatus(m_progressText, 0.0, m_tickerStart);
    m_ticker.start();
    show(ExtractionState::extracting);
    // The jobs get copies of paths and limits and never touch the page, which may be gone before
    // they end.
    const QString left = m_tab.leftArchivePath;
    const QString right = m_tab.rightArchivePath;
    const ArchiveLimits lim = limits;
    auto cancel = m_cancel;
    auto made = m_made;
    auto fail = [this](const QString &error) {
        m_ticker.stop();
        m_tickerStart.reset();
        m_extractionError = error;
        m_errorText->setText(appLocalizationsOf().extractArchiveFailed(error));
        show(ExtractionState::error);
    };
    whenJobFinished(
        this, QtConcurrent::run([left, lim, cancel, made] { return extractOne(left, lim, cancel, made); }),
        [this, right, lim, cancel, made, fail](const Extracted &l) {
                 if (!l.error.isEmpty()) {
                     fail(l.error);
                     return;
                 }
                 m_leftTemp = l.folder;
                 m_progressText = appLocalizationsOf().extractingRightArchive();
                 m_loading->setStatus(m_progressText, 0.5, m_tickerStart);
                 // Started only after the left side succeeded, so a broken left archive is
                 // reported without extracting the right one.
                 whenJobFinished(
                     this, QtConcurrent::run([right, lim, cancel, made] { return extractOne(right, lim, cancel, made); }),
                     [this, l, fail](const Extracted &r) {
                              if (!r.error.isEmpty()) {
                                  fail(r.error);
                                  return;
                              }
                              m_rightTemp = r.folder;
                              m_ticker.stop();
                              m_tickerStart.reset();
                              show(ExtractionState::done);
                              const AppLocalizations &t = appLocalizationsOf();
                              QStringList said;
                              for (const auto &rep : {l.report, r.report})
                                  if (!rep.limitHit.isEmpty())
                                      said << t.archiveLimitReached(rep.limitHit);
                              // Skipped entries are added up over both sides: 2 on the left and 1
                              // on the right give one message about 3. Limits are reported per
                              // side.
                              if (const int skipped = l.report.skippedUnsafe + r.report.skippedUnsafe; skipped > 0)
                                  said << t.archiveEntriesSkipped(skipped);
                              if (!said.isEmpty())
                                  notify(said.join(QStringLiteral(" · ")), 4000);
                              // The body needs both roots before it starts, and both folders are
                              // complete by now.
                              m_body->setRoots(m_leftTemp, m_rightTemp);
                              m_body->start();
                          });
             });
}

void ArchiveComparisonPage::repackAfterCopy(const QList<FolderCopyRecord> &records) {
    bool writtenLeft = false;
    bool writtenRight = false;
    // A copy from left to right changes the right side, and the reverse. Records in both
    // directions set both flags and lead to two jobs.
    for (const auto &r : records)
        (r.leftToRight ? writtenRight : writtenLeft) = true;
    // Right first, then left; each side's archive only after the user agreed to rewrite it.
    QList<QPair<QString, QString>> jobs;
    if (writtenRight && !m_rightTemp.isEmpty())
        jobs.append({m_rightTemp, m_tab.rightArchivePath});
    if (writtenLeft && !m_leftTemp.isEmpty())
        jobs.append({m_leftTemp, m_tab.leftArchivePath});
    if (jobs.isEmpty())
        return;
    QStringList names;
    // Every archive is checked before the user is asked or anything is written, so with a ZIP on
    // the right and another format on the left neither is rewritten.
    for (const auto &[folder, archive] : jobs) {
        QString kind;
        try {
            // When the kind cannot be read it stays empty, which falls into the unsupported case
            // below.
            kind = archiveKind(archive);
        } catch (const std::exception &) {
        }
        if (kind != QLatin1String("zip") && kind != QLatin1String("jar")) {
            notify(QStringLiteral("Re-packing is only supported for ZIP/JAR archives, got: ") + kind, 4000);
            return;
        }
        names << pathBaseName(archive);
    }
    // A missing function counts as a refusal. The copied files then stay in the temporary folder
    // only.
    if (!confirmRewrite || !confirmRewrite(names.join(QStringLiteral(", "))))
        return;
    m_repacking = true;
    m_body->setExtraBusy(true);
    // The archives are rewritten one after the other, and the first failure ends the job: if the
    // second fails, the first has already been rewritten. The exception is turned into a string
    // inside the job, and an empty string means success.
    whenJobFinished(this, QtConcurrent::run([jobs] {
                 try {
                     for (const auto &[folder, archive] : jobs)
                         repackArchive(folder, archive);
                 } catch (const std::exception &e) {
                     return QString::fromUtf8(e.what());
                 }
                 return QString();
             }), [this](const QString &error) {
                 if (!error.isEmpty())
                     notify(error, 4000);
                 // The busy state is lifted after a failure too, and before the signal, so
                 // listeners find the page usable again.
                 m_repacking = false;
                 m_body->setExtraBusy(false);
                 Q_EMIT repackFinished();
             });
}

} // namespace pelidorn
