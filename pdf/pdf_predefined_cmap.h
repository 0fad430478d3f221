#pragma once
// Predefined CMaps of composite fonts ("90ms-RKSJ-H", "UniGB-UCS2-H", ...) and the CID-to-Unicode tables of the
// Adobe character collections, read at run time from the system's poppler-data files, which this program does
// not ship. Where they are missing such fonts stay unreadable as before: their glyphs count as unknown text, so
// the garbled-text warning says so.

#include "pdf/pdf_cmap.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace pelidorn {

// Where poppler-data installs its files.
QString defaultPdfCMapRoot(); // "/usr/share/poppler"

// The CMap of that name from ROOT/cMap/<collection>/<name>, with the CMaps it builds on (usecmap, at most
// kMaxUsedCMaps deep). None when the name is not a plain CMap name, no such file exists or it defines no codes.
// Each name is read once per process and root.
constexpr int kMaxUsedCMaps = 4;
std::shared_ptr<const PdfCMap> predefinedCMap(const QByteArray &name, const QString &root = defaultPdfCMapRoot());

// The Unicode text of each CID of a character collection ("Adobe-Japan1") from ROOT/cidToUnicode/<collection>:
// one code point per CID, 0 where the collection gives none. None when the table is missing.
std::shared_ptr<const std::vector<char32_t>> collectionUnicode(const QByteArray &collection,
                                                               const QString &root = defaultPdfCMapRoot());

} // namespace pelidorn
