#pragma once
// The console's text comparison worked on the files' bytes. Both files are read once; their
// lines are cut and told apart as byte ranges, and only the rows that the output shows (the
// changes and the context around them) are ever decoded to text. Its output is the output of the
// decoded comparison (readTextFile, computeLineDiff, writeTextResult), which still serves every
// case this one leaves out: JSON rows, the ignore options, the semantic algorithm, UTF-16 and a
// pair whose two encodings differ.

#include "app/headless_output.h"
#include "engine/diff_types.h"

#include <QString>

#include <optional>

namespace pelidorn {

// Whether the two files are identical, after writing the result to the sink; none, with nothing
// written, when the comparison on bytes does not apply (or a file cannot be read that way). The
// output names the files by the names.
std::optional<bool> compareTextFilesOnBytes(const QString &leftPath, const QString &rightPath,
                                            const QString &format, const DiffOptions &options, OutputSink &sink,
                                            const QString &leftName, const QString &rightName);

} // namespace pelidorn
