#pragma once
// Search in one side of the view: plain text, ignoring letter case. Case is folded one code
// point at a time with the simple mapping, so the folded text has the length of the original
// and every hit's columns are columns of the original line (lower-casing a whole string can
// change its length, as "İ" does, and would shift every later hit).

#include "engine/diff_types.h"

#include <QString>

#include <vector>

namespace pelidorn {

struct SearchHit {
    int row = 0;   // index into the change list
    int start = 0; // first matching UTF-16 column
    int end = 0;   // start + query length
    bool operator==(const SearchHit &) const = default;
};

// The text with every code point lower-cased by its simple mapping; a code point whose lower
// case would need another number of UTF-16 units is kept as it is.
QString foldCaseKeepingLength(const QString &text);

// Every occurrence of `query` in the side's texts of `rows`, in row order and by position;
// overlapping occurrences all count. An empty query finds nothing.
std::vector<SearchHit> searchSide(const DiffRows &rows, const QString &query, bool left);

// The hits of one row in list order: [first, last) indices into `hits` (sorted by row).
std::pair<int, int> hitsOfRow(const std::vector<SearchHit> &hits, int row);

} // namespace pelidorn
