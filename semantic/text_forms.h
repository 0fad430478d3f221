#pragma once
// Text forms that the parsers, the rewrite rules and the converters share. It sits below all of
// them so that none has to include another for it.

#include <QString>

namespace pelidorn::semantic {

// Runs of tab, LF, CR and space become one space; the result is trimmed. Blanks inside string
// and character literals are kept as they are.
QString collapseWhitespace(const QString &text);

} // namespace pelidorn::semantic
