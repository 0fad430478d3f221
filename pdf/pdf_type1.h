#pragma once
// Type 1 font programs (the FontFile of a simple font): a clear-text part, then an eexec-encrypted part with
// the Private dictionary's Subrs and the CharStrings, each encrypted once more. Both are decrypted when the
// program is read, into one buffer of charstrings and subroutines. Every limit below is checked while reading,
// and reads outside the program raise PdfFormatException, so a damaged or hostile program costs only itself.

#include "pdf/pdf_cff.h"

#include <QByteArray>
#include <QHash>

#include <optional>
#include <vector>

namespace pelidorn {

class PdfObjectStore;

struct Type1Font {
    int unitsPerEm = 1000;
    QByteArray bytes;                  // the decrypted charstrings and subroutines, one after another
    std::vector<CffRange> charStrings; // glyph index -> charstring; index 0 is .notdef (empty when the font has none)
    std::vector<CffRange> subrs;
    QHash<QByteArray, int> glyphIds; // glyph name -> index

    std::optional<int> glyphIdForName(const QByteArray &name) const {
        const auto it = glyphIds.constFind(name);
        return it == glyphIds.constEnd() ? std::nullopt : std::optional<int>(*it);
    }
};

// Programs, glyphs and subroutines larger or more numerous than these are refused.
constexpr qint64 kMaxType1ProgramBytes = 16 * 1024 * 1024;
constexpr int kMaxType1Glyphs = 65536;
constexpr int kMaxType1Subrs = 65536;

// Decrypts eexec (r 55665) or charstring (r 4330) data, dropping the first `skip` plain bytes.
QByteArray type1Decrypt(const QByteArray &cipher, quint16 r, int skip);

// A whole program: clear text up to "eexec", then the encrypted part, binary or in hexadecimal. PFB segment
// headers are accepted. Throws PdfFormatException.
Type1Font parseType1Program(const QByteArray &program);
// FontFile of a font descriptor; none when the descriptor has none. Parse errors pass to the caller.
std::optional<Type1Font> loadType1FontProgram(const PdfDictionary &descriptor, PdfObjectStore &store);

} // namespace pelidorn
