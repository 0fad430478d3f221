#pragma once
// The three-way merge: a base text and a left and a right version of it become one list of
// aligned MergeLine values. Changed lines are grouped into numbered chunks; the merge page
// resolves chunks, counts what is still open, shows a preview of the output and keeps the
// merged text (with conflict markers for what is unresolved) as the edited lines of the output
// file.

#include "engine/diff_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace pelidorn {

enum class ThreeWayStatus { unchanged, leftChanged, rightChanged, bothSame, conflict };
// How a chunk is resolved: one side's lines, or both in the given order.
enum class AcceptMode { left, right, bothLeftFirst, bothRightFirst };
// Where a preview line comes from.
enum class LineSource { unchanged, left, right };

QString enumName(ThreeWayStatus v);
QString enumName(AcceptMode v);
QString enumName(LineSource v);
QString enumText(ThreeWayStatus v); // "ThreeWayStatus.conflict"
QString enumText(AcceptMode v);     // "AcceptMode.bothLeftFirst"

struct MergeRequest {
    QStringList baseLines;
    QStringList leftLines;
    QStringList rightLines;
    DiffOptions options; // carried for the page; the merge always uses its own fixed options
};

struct MergeLine {
    std::optional<int> baseLine;  // 1-based
    std::optional<int> leftLine;  // 1-based
    std::optional<int> rightLine; // 1-based
    std::optional<QString> baseText;
    std::optional<QString> leftText;
    std::optional<QString> rightText;
    ThreeWayStatus status = ThreeWayStatus::unchanged;
    std::optional<QStringList> resolvedLines; // none while unresolved
    std::optional<AcceptMode> resolution;     // the choice that produced resolvedLines
    std::optional<int> conflictId;            // chunk number, set on every line that is not unchanged

    bool operator==(const MergeLine &) const = default;
};

// A copy with resolvedLines replaced and, when given, resolution replaced.
MergeLine withResolution(const MergeLine &line, const std::optional<QStringList> &resolvedLines,
                         const std::optional<AcceptMode> &resolution = std::nullopt);

struct MergeResult {
    QList<MergeLine> lines;
};

// Colours travel as plain 0xAARRGGBB values; the page takes them from its palette.
using ArgbColour = quint32;

struct MergeOutputLine {
    QString text;
    std::optional<ArgbColour> colour;
    LineSource source = LineSource::unchanged;
    std::optional<int> chunk;
    bool operator==(const MergeOutputLine &) const = default;
};
// Stands for an unresolved chunk in the preview.
struct UnresolvedConflictMarker {
    int chunk = 0;
    bool operator==(const UnresolvedConflictMarker &) const = default;
};
using MergeOutputItem = std::variant<MergeOutputLine, UnresolvedConflictMarker>;

// The application controller's edited-document services the merge page writes through.
struct MergeDocumentHooks {
    // Pushes the lines as an undo step of the path.
    std::function<void(const QString &path, const QStringList &lines)> recordEdit;
    // Keeps the lines as the path's unsaved edited text.
    std::function<void(const QString &path, const QStringList &lines)> setDocumentLines;
};

// The state of one merge page: what the page shows and where the merged text goes.
struct MergePageState {
    QList<MergeLine> lines;
    QList<MergeOutputItem> preview;
    int unresolvedCount = 0;
    QString outputPath;             // of the page's merge tab
    ArgbColour leftColour = 0;      // palette colour of lines taken from the left version
    ArgbColour rightColour = 0;     // palette colour of lines taken from the right version
    MergeDocumentHooks documents;
    std::function<void()> onRebuild; // the page redraws
    quint64 generation = 0;          // of the newest merge request; older results are dropped

    // Takes new lines, preview and count together, then lets the page redraw.
    void rebuild(QList<MergeLine> newLines, QList<MergeOutputItem> newPreview, int newUnresolvedCount);
};

MergeResult runThreeWayMergeJob(const MergeRequest &request);
MergeResult threeWayMerge(const QStringList &base, const QStringList &left, const QStringList &right);
// Both row lists have the base as their left side.
QList<MergeLine> alignThreeWay(const DiffRows &toLeft, const DiffRows &toRight);

// One-sided and identical changes take the obvious side; conflicts stay open.
QList<MergeLine> withDefaultResolutions(const QList<MergeLine> &lines);

void applyMergeResolution(MergePageState &state, int chunk, AcceptMode mode);
void clearMergeResolution(MergePageState &state, int chunk);
int countUnresolvedConflicts(const QList<MergeLine> &lines);
QStringList writeMergedText(const QList<MergeLine> &lines);
QList<MergeOutputItem> buildMergePreview(const QList<MergeLine> &lines, ArgbColour leftColour, ArgbColour rightColour);

// Starts the merge of a copied request in a background job and returns its generation. The
// result is handed to receiveMergeResult in the thread of `context`, which must outlive the
// state or be destroyed with it (then the result is dropped).
quint64 startThreeWayMerge(MergePageState &state, const MergeRequest &request, QObject *context);
// Takes a finished merge: drops it when a newer request was started since (answers false),
// else gives the default resolutions, builds preview, count and merged text, keeps the merged
// text as the output's edited lines and rebuilds.
bool receiveMergeResult(MergePageState &state, quint64 generation, const MergeResult &result);

} // namespace pelidorn
