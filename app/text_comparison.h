#pragma once
// One text comparison, the same for the console and for every page: both sides are read and
// decoded (or taken as the lines the caller holds), hashed, looked up in the result cache,
// compared (the semantic diff, with a line algorithm in its place when it gives nothing) and
// turned into rows. It runs on the calling thread under the thread's current cancel token, so a
// caller runs it as the body of a background job (engine/background_job.h) and a cancelled run
// ends with JobCancelled, never with rows.

#include "app/diff_result_cache.h"
#include "engine/diff_types.h"
#include "engine/report_writers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

namespace pelidorn {

// Where one side's text comes from.
struct TextSideSource {
    QString path; // the file read when no lines are held
    // Lines the caller holds (unsaved edits, the clipboard, a fetched text): used as they are,
    // never read again and never cached.
    std::optional<QStringList> heldLines;
    std::optional<QString> forcedEncoding; // none: detected
    std::optional<QString> language;       // the side's language id, from its name
};

// Which rows the comparison gives.
enum class TextRowForm {
    // The lines as a document holds them: the text after the last line break is one more line
    // (empty when the file ends with a break), so that the lines join back into the file; the
    // semantic diff's declaration header rows stay. What the window shows and edits.
    document,
    // The lines the files really have: the empty text after a final break is no line, a last
    // line without a break is a change against one with it, and there are no header rows (they
    // are no line of either file). What the console prints, and what patch reads.
    file,
};

// Where a running comparison is.
enum class TextComparisonStage { reading, comparing };

// The console's rows may come straight from the files' bytes, for a unified listing or a summary
// (app/headless_text.h).
struct ByteTextComparison;
enum class ByteRowsUse { none, unified, summary };

struct TextComparisonRequest {
    TextSideSource left, right;
    DiffOptions options;
    // The line algorithm that stands in for the semantic one when no side has a language the
    // semantic diff reads, or when it gives no rows.
    DiffAlgorithm semanticFallback = DiffAlgorithm::histogram;
    TextRowForm form = TextRowForm::document;
    // With the file form: whether the rows may come as byte rows, for which output.
    ByteRowsUse byteRows = ByteRowsUse::none;
    // The result cache; none caches nothing. Only a pair read from files is looked up and kept.
    std::shared_ptr<DiffResultCache> cache;
    // Set by the job as it goes, for a progress display; none: not reported.
    std::shared_ptr<std::atomic<TextComparisonStage>> stage;
};

// One side as the comparison read it.
struct TextSideRead {
    std::optional<QStringList> lines; // none: the file could not be read or decoded
    bool fromFile = false;            // read from the file, not held
    // The labels of the encoding bar; none where the side was not detected from its file (held
    // lines keep the page's labels; a forced side keeps its line-ending label).
    std::optional<QString> encoding, lineEnding;
    // The file form: the file's bytes, and the last line when it has no break (else 0).
    QByteArray bytes;
    int lineWithoutBreak = 0;
};

struct TextComparisonResult {
    TextSideRead left, right;
    // The options as compared: the semantic algorithm's languages settled, or its stand-in.
    DiffOptions options;
    std::optional<QString> cacheKey; // only when both sides were read from files
    bool fromCache = false;
    DiffRows rows;
    // Instead of everything above, when the byte rows served.
    std::shared_ptr<const ByteTextComparison> byteRows;

    bool readable() const { return left.lines && right.lines; }
    LinesWithoutBreak withoutBreak() const { return {left.lineWithoutBreak, right.lineWithoutBreak}; }
};

// One byte array holds a whole file, so a file from this size on is not read as one.
constexpr qint64 kMaxWholeFileBytes = qint64(std::numeric_limits<int>::max()) - (1 << 20);

// The whole content of a file, or none on any failure (also past kMaxWholeFileBytes).
std::optional<QByteArray> readFileBytesOrNull(const QString &path);

// The options with the semantic algorithm settled for two sides of these languages: the first
// language the semantic diff reads (left, then right) is the language, the right one the second
// language when both are read and differ; with none of them the fallback takes the algorithm's
// place. Other algorithms stay as they are.
DiffOptions settleSemanticOptions(const DiffOptions &options, const std::optional<QString> &leftLanguage,
                                  const std::optional<QString> &rightLanguage, DiffAlgorithm fallback);

// The whole comparison (see above). Unreadable sides give a result without rows (readable() is
// false).
TextComparisonResult runTextComparison(const TextComparisonRequest &request);

} // namespace pelidorn
