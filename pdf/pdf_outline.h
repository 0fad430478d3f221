#pragma once
// A document's outline (bookmarks) as a tree of titles with the page each one points to.

#include "pdf/pdf_document.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace pelidorn {

struct PdfOutlineEntry {
    QString title; // never empty: "(untitled)" stands in
    std::optional<int> page; // 0-based index into the document's pages
    std::vector<PdfOutlineEntry> children;
};

// Outline items and name trees are read to this depth (the top being 0).
constexpr int kMaxOutlineDepth = 32;

using PdfNamedDestinations = QHash<QString, PdfArray>;
using PdfPageNumbers = QHash<qint64, int>; // page object number -> first page index with it

std::vector<PdfOutlineEntry> outlineOf(PdfDocument &document);
PdfNamedDestinations namedDestinations(PdfDocument &document);
PdfPageNumbers pageNumberMap(const PdfDocument &document);
std::optional<int> destinationPage(PdfObjectStore &store, const PdfDictionary &item,
                                   const PdfNamedDestinations &names, const PdfPageNumbers &pages);

} // namespace pelidorn
