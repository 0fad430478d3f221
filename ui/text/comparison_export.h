#pragma once
// The export flow shared by the text and the Word comparison pages. The page supplies its rows,
// paths, save dialog, visibility and notices through ComparisonExportHost; texts come from the
// message table, English by default. The writers themselves are engine/report_writers.h.

#include "engine/diff_types.h"

#include <QString>

#include <optional>

namespace pelidorn {

struct ExportTexts {
    QString exportedSuccessfully = QStringLiteral("Exported successfully");
    QString exportFailedPrefix = QStringLiteral("Export failed: ");
};

struct ExportNotice {
    QString text;
    int durationMs = 0;
    bool isError = false; // shown on the theme's error colour
};

class ComparisonExportHost {
public:
    virtual ~ComparisonExportHost() = default;
    virtual DiffRows exportRows() const = 0;
    virtual QString exportLeftPath() const = 0;
    virtual QString exportRightPath() const = 0;
    // The save dialog with a default file name and the only allowed extension; none when cancelled.
    virtual std::optional<QString> askExportPath(const QString &defaultFileName, const QString &extension) = 0;
    // False once the page is no longer shown (the user moved on while the dialog was open).
    virtual bool isPageShown() const = 0;
    virtual void showExportNotice(const ExportNotice &notice) = 0;
    virtual ExportTexts exportTexts() const { return {}; }
};

// "html" for the HTML report, anything else for the patch.
QString exportExtension(const QString &exportKind);

// Asks for a target, writes the chosen export inside a save flow and reports the outcome as a
// notice. Nothing happens without rows or when the dialog is cancelled.
void exportComparison(ComparisonExportHost &host, const QString &exportKind);

} // namespace pelidorn
