#pragma once
// Builds PDF objects from the tokens of a lexer: direct objects, indirect objects at an offset,
// and streams whose bytes stay inside the buffer they were read from. It is forgiving: only a
// value missing at the end of the data and a stream with no "endstream" at all are errors.

#include "pdf/pdf_lexer.h"
#include "pdf/pdf_object.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelidorn {

// The offsets of every "endstream" in one buffer, found in one pass on first use. Streams whose
// Length is wrong are delimited by searching for the marker; with the index that search stays
// cheap even when a hostile file holds thousands of such streams.
class PdfMarkerIndex {
public:
    explicit PdfMarkerIndex(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    // The first "endstream" at or after `from`, or -1.
    qint64 findFrom(qint64 from) const;

private:
    QByteArray m_bytes;
    mutable bool m_built = false;
    mutable std::vector<qint64> m_positions;
};

class PdfObjectParser {
public:
    // Answers the integer a reference stands for (a stream's indirect Length), or none.
    using LengthResolver = std::function<std::optional<qint64>(qint64 number, qint64 generation)>;

    // Arrays and dictionaries nested deeper than this read as PdfNull (their tokens are skipped),
    // so that crafted input cannot exhaust the call stack.
    static constexpr int kMaxNesting = 200;

    // `markers` must index the lexer's bytes; without one the parser makes its own when needed.
    explicit PdfObjectParser(PdfLexer &lexer, LengthResolver lengthResolver = {},
                             std::shared_ptr<const PdfMarkerIndex> markers = {});

    PdfLexer &lexer() { return m_lexer; }
    PdfObject parseObject();
    PdfObject parseObjectFrom(const PdfToken &token);
    PdfIndirectObject parseIndirectObject(qint64 offset);

private:
    PdfObject parseValue(const PdfToken &token, int depth);
    PdfObject parseArray(int depth);
    PdfObject parseDictionaryOrStream(int depth);
    PdfObject readStreamBody(PdfDictionary dict);
    void skipNested();
    const PdfMarkerIndex &markers();

    PdfLexer &m_lexer;
    LengthResolver m_lengthResolver;
    std::shared_ptr<const PdfMarkerIndex> m_markers;
};

} // namespace pelidorn
