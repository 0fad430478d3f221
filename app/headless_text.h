#pragma once
// The console's text comparison worked on the files' bytes: the comparison job's fast path
// (app/text_comparison.h) where the output allows it. Both files are read once; their lines are
// cut and told apart as byte ranges, and only the rows that the output shows (the changes and
// the context around them) are ever decoded to text. Its output is the output of the decoded
// comparison, which still serves every case this one leaves out: JSON rows, the ignore options,
// the semantic algorithm, UTF-16 and a pair whose two encodings differ.

#include "app/headless_output.h"
#include "engine/diff_types.h"

#include <QString>

#include <memory>
#include <optional>

namespace pelidorn {

// The rows of two files compared on their bytes, ready to be written (the unified listing, or
// the summary line when asked for the summary).
struct ByteTextComparison;

// None when the comparison on bytes does not apply to these files and options (or a file cannot
// be read that way).
std::shared_ptr<const ByteTextComparison> compareTextBytes(const QString &leftPath, const QString &rightPath,
                                                           const DiffOptions &options, bool summary);

// Writes the comparison, the files named by the names, and answers whether they are identical;
// none, with nothing written, when a mapped file lost pages meanwhile (the decoded comparison
// then reads the files again).
std::optional<bool> writeByteTextComparison(const ByteTextComparison &compared, OutputSink &sink,
                                            const QString &leftName, const QString &rightName);

} // namespace pelidorn
