#pragma once
// CMap programs: the encoding CMaps of composite fonts (codes to CIDs) and ToUnicode maps (codes
// to text), read by one parser over the PDF tokenizer. Codes are the big-endian value of their
// bytes; longer strings wrap at 64 bits (a defined wrap instead of a signed overflow).

#include "pdf/pdf_object.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace pelidorn {

class PdfObjectStore;

using PdfCode = quint64;

struct CodespaceRange {
    int byteCount = 0; // bytes of its low end as written
    PdfCode low = 0;
    PdfCode high = 0;
};

struct CidRange {
    PdfCode low = 0;
    PdfCode high = 0;
    qint64 firstCid = 0;
};

struct BfRange {
    PdfCode low = 0;
    PdfCode high = 0;
    std::optional<std::vector<char16_t>> units; // a string destination
    std::optional<std::vector<QString>> texts;  // an array destination
};

struct CMapParseResult {
    std::vector<CodespaceRange> codespaceRanges;
    std::vector<CidRange> cidRanges;
    QHash<PdfCode, qint64> cidChars;
    QHash<PdfCode, QString> bfChars;
    std::vector<BfRange> bfRanges;
};

struct PdfCMap {
    bool identity = false;
    std::vector<CodespaceRange> codespaceRanges;
    std::vector<CidRange> cidRanges;
    QHash<PdfCode, qint64> cidChars;
    int codeWidth = 2; // used by the identity CMap only
    bool sortedRanges = false; // cidRanges sorted by their low ends (the large predefined CMaps)
    bool vertical = false;     // writing mode 1 (Identity-V, the -V CMaps): glyphs advance downwards
    QByteArray collection;     // a predefined CMap's character collection ("Adobe-Japan1"), whose CIDs it gives

    static PdfCMap identityCMap(); // Identity-H and Identity-V alike
    static PdfCMap fromProgram(const CMapParseResult &r);
};

struct ToUnicodeMap {
    QHash<PdfCode, QString> bfChars;
    std::vector<BfRange> bfRanges;
};

struct PdfCodeSpan {
    int byteCount = 0;
    PdfCode code = 0;
    friend bool operator==(const PdfCodeSpan &, const PdfCodeSpan &) = default;
};

CMapParseResult parseCMapProgram(const QByteArray &bytes);
// Whether a CMap program sets writing mode 1 ("/WMode 1 def").
bool cmapProgramIsVertical(const QByteArray &bytes);
// The font's ToUnicode stream as a map; none when it is not a stream. Decoding errors pass on.
std::optional<ToUnicodeMap> readToUnicode(const PdfDictionary &font, PdfObjectStore &store);
QString unicodeForCode(const ToUnicodeMap &map, PdfCode code);
std::vector<PdfCodeSpan> splitCodes(const PdfCMap &cmap, const QByteArray &bytes);
qint64 cidForCode(const PdfCMap &cmap, PdfCode code);

} // namespace pelidorn
