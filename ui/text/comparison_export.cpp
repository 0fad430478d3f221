/*
 * Turns the compared rows into an HTML report or a patch, asks the host for a target and reports
 * how the write went. The text is built before the dialog opens, so it holds the rows as they were
 * when the export began.
 */
#include "ui/text/comparison_export.h"

#include "engine/report_writers.h"
#include "engine/text_decoding.h"
#include "engine/write_guard.h"

namespace pelidorn {

namespace {

QString errorText(const std::exception &e) {
    // These types carry a ready QString message, so they are tried before the general what().
    if (auto *s = dynamic_cast<const StateError *>(&e))
        return s->message();
    if (auto *w = dynamic_cast<const FileWriteError *>(&e))
        return w->message();
    return QString::fromUtf8(e.what());
}

} // namespace

QString exportExtension(const QString &exportKind) {
    return exportKind == QLatin1String("html") ? QStringLiteral("html") : QStringLiteral("patch");
}

void exportComparison(ComparisonExportHost &host, const QString &exportKind) {
    const DiffRows rows = host.exportRows();
    if (rows.isEmpty())
        return;
    const QString left = host.exportLeftPath();
    const QString right = host.exportRightPath();
    const bool html = exportKind == QLatin1String("html");
    const QString text = html ? writeHtmlReport(rows, left, right) : writeUnifiedPatch(rows, left, right);
    const QString extension = exportExtension(exportKind);
    const std::optional<QString> target = host.askExportPath(QStringLiteral("comparison.") + extension, extension);
    if (!target || !host.isPageShown())
        return;
    const ExportTexts texts = host.exportTexts();
    try {
        WriteGuard::run([&] { writeUserTextFile(*target, text); });
    } catch (const std::exception &e) {
        // The page is asked again because it may have gone during the write; the outcome then
        // stays unreported, but a finished file remains.
        if (host.isPageShown())
            host.showExportNotice(ExportNotice{texts.exportFailedPrefix + errorText(e), 3000, true});
        return;
    }
    if (host.isPageShown())
        host.showExportNotice(ExportNotice{texts.exportedSuccessfully, 2000, false});
}

} // namespace pelidorn
