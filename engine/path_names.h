#pragma once
// Names taken from the paths of comparison sides: base names for titles, and the name tests that
// choose a tab's kind.

#include <QString>

namespace pelidorn {

// The last non-empty piece of the path split at every "/" and "\" ("C:\work\a.txt" gives
// "a.txt", "/srv/data/" gives "data", "C:\" gives "C:"); the empty text when there is none.
QString pathBaseName(const QString &path);

// A ZIP, JAR, TAR, GZIP or TAR-in-GZIP/BZIP2 name, by the lower-cased base name.
bool isArchivePath(const QString &path);

// A workbook name: the lower-cased base name's extension is "xlsx".
bool isXlsxName(const QString &path);

// The name of a side in a tab title: the base name of a local path; for a remote path the last
// non-empty segment of its address, else its host, else the whole text.
QString sideDisplayName(const QString &path);

// The title of a pair: one name when both are equal or one is empty, else "left ↔ right"; the
// empty text when both names are empty.
QString pairTitle(const QString &leftPath, const QString &rightPath);
// The same with each side named by sideDisplayName.
QString sidePairTitle(const QString &leftPath, const QString &rightPath);

} // namespace pelidorn
