#pragma once
// Writers that turn the rows of a finished comparison into text: a unified diff (printed by the
// command line, or returned as the text of a patch export) and a self-contained HTML page showing
// both sides next to each other. They print the rows as they come and never compare anything.

#include "engine/diff_types.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelidorn {

// A run of changed rows: start = first changed row, end = index after the last changed row.
struct HunkRange {
    int start = 0;
    int end = 0;
    bool operator==(const HunkRange &) const = default;
};

// Runs of rows whose status is not same (moved rows count as changed); runs never touch.
QList<HunkRange> groupHunks(const DiffRows &rows);

// Receives the unified diff one line at a time, each line with its "\n".
using UnifiedDiffSink = std::function<void(const QString &line)>;

// "--- left", "+++ right", then hunks with 3 rows of context; paths are printed as given.
void writeUnifiedDiff(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                      const UnifiedDiffSink &sink);
// The same, written to a device as UTF-8 (the command line's standard output).
void writeUnifiedDiff(const DiffRows &rows, const QString &leftPath, const QString &rightPath, QIODevice &out);
// The same unified diff as one text, for the patch export.
QString writeUnifiedPatch(const DiffRows &rows, const QString &leftPath, const QString &rightPath);

// Replaces &, <, > and " (apostrophes stay).
QString escapeHtml(const QString &text);

// The HTML page; the footer carries the given local time as yyyy-MM-dd HH:mm.
QString writeHtmlReport(const DiffRows &rows, const QString &leftPath, const QString &rightPath,
                        const QDateTime &generatedAt = QDateTime::currentDateTime());

// The export flow shared by the text and the Word comparison pages. The page supplies its rows,
// paths, save dialog, visibility and notices through this interface; texts come from the message
// table, English by default.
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
