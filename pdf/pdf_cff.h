#pragma once
// CFF font programs (bare, or the "CFF " table of an OpenType file): charstrings, subroutines,
// charset, strings and, for CID-keyed fonts, FDArray and FDSelect. Items are views into the
// program's bytes. Every read is checked: a read outside the program raises PdfFormatException,
// so a damaged embedded font costs only its own program.

#include "pdf/pdf_object.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace pelidorn {

class PdfObjectStore;

struct CffRange {
    qint64 offset = 0;
    qint64 length = 0;
    friend bool operator==(const CffRange &, const CffRange &) = default;
};

struct CffIndex {
    std::vector<CffRange> items;
    qint64 end = 0; // just past the INDEX
};

using CffDict = QHash<int, std::vector<double>>; // operator code -> operands

struct CffPrivateDict {
    std::vector<CffRange> localSubrs;
};

struct CffFont {
    int unitsPerEm = 1000;
    bool isCidKeyed = false;
    QByteArray bytes;
    std::vector<CffRange> charStrings;
    std::vector<CffRange> globalSubrs;
    std::vector<CffRange> strings;
    std::vector<int> charset;
    std::shared_ptr<const CffPrivateDict> fontPrivate; // name-keyed fonts
    std::optional<std::vector<int>> fdSelect;          // CID-keyed fonts
    std::optional<std::vector<std::shared_ptr<const CffPrivateDict>>> fdPrivates;
    QHash<int, int> cidToGid;

    int glyphForCid(int cid) const { return cidToGid.value(cid, 0); }
};

CffFont parseCffProgram(const QByteArray &bytes);
std::optional<CffRange> findOttoCffTable(const QByteArray &bytes);
CffIndex readCffIndex(const QByteArray &bytes, qint64 offset);
CffDict parseCffDict(const QByteArray &bytes, qint64 offset, qint64 length);
std::vector<int> readCffCharset(const QByteArray &bytes, qint64 offset, int glyphCount);
std::vector<int> readFdSelect(const QByteArray &bytes, qint64 offset, int glyphCount);
std::shared_ptr<const CffPrivateDict> readCffPrivate(const QByteArray &bytes, const CffDict &dict);
std::optional<int> cffStandardStringId(std::string_view name);
std::optional<int> cffSidForName(const CffFont &font, std::string_view name);
std::optional<int> cffGlyphIdForName(const CffFont &font, std::string_view name);
// FontFile3 as bare CFF or OpenType "OTTO"; none otherwise. Parse errors pass to the caller.
std::optional<CffFont> loadCffFontProgram(const PdfDictionary &descriptor, PdfObjectStore &store);

} // namespace pelidorn
