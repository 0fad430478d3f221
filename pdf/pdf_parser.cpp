/*
 * Recursive descent over the lexer's tokens. parseValue takes a token already read and hands
 * containers to parseArray or parseDictionaryOrStream, which call it back one level deeper. They
 * share the lexer's position, so a look ahead that fails must put it back. A dictionary followed
 * by the stream keyword goes on to readStreamBody, which measures raw bytes and then moves the
 * lexer past the end marker.
 */
#include "pdf/pdf_parser.h"

#include <algorithm>
#include <cstring>

namespace pelidorn {

namespace {
constexpr char kEndstream[] = "endstream";
constexpr qint64 kEndstreamLength = 9;
} // namespace

qint64 PdfMarkerIndex::findFrom(qint64 from) const {
    if (!m_built) {
        m_built = true;
        const char *d = m_bytes.constData();
        const size_t n = size_t(m_bytes.size());
        size_t p = 0;
        // Written as a sum because n is unsigned: n - 9 would wrap in a buffer shorter than the
        // marker.
        while (p + kEndstreamLength <= n) {
            const void *hit = memmem(d + p, n - p, kEndstream, kEndstreamLength);
            if (!hit)
                break;
            const size_t at = size_t(static_cast<const char *>(hit) - d);
            m_positions.push_back(qint64(at));
            p = at + 1;
        }
    }
    // The scan appends offsets in ascending order, which the binary search needs. With markers at
    // 40 and 90, from 41 gives 90 and from 91 gives -1.
    const auto it = std::lower_bound(m_positions.begin(), m_positions.end(), std::max<qint64>(from, 0));
    return it == m_positions.end() ? -1 : *it;
}

PdfObjectParser::PdfObjectParser(PdfLexer &lexer, LengthResolver lengthResolver,
                                 std::shared_ptr<const PdfMarkerIndex> markers)
    : m_lexer(lexer), m_lengthResolver(std::move(lengthResolver)), m_markers(std::move(markers)) {}

const PdfMarkerIndex &PdfObjectParser::markers() {
    if (!m_markers)
        m_markers = std::make_shared<PdfMarkerIndex>(m_lexer.bytes());
    return *m_markers;
}

PdfObject PdfObjectParser::parseObject() { return parseValue(m_lexer.nextToken(), 0); }

PdfObject PdfObjectParser::parseObjectFrom(const PdfToken &token) { return parseValue(token, 0); }

PdfObject PdfObjectParser::parseValue(const PdfToken &token, int depth) {
    switch (token.type) {
    case TokenType::integer: {
        // An integer may open a reference, which takes two more tokens to tell. In [1 2 3] the 1
        // reads 2 and 3, finds no R and rewinds, so both are read again as elements.
        const qint64 saved = m_lexer.position();
        const PdfToken g = m_lexer.nextToken();
        if (g.type == TokenType::integer) {
            const PdfToken r = m_lexer.nextToken();
            if (isKeyword(r, "R"))
                return PdfObject::reference(token.intValue, g.intValue);
        }
        m_lexer.setPosition(saved);
        return PdfObject::integer(token.intValue);
    }
    case TokenType::real:
        return PdfObject::real(token.realValue);
    case TokenType::name:
        return PdfObject::name(token.text);
    case TokenType::string:
        return PdfObject::string(token.bytes);
    case TokenType::arrayOpen:
        // The outermost container arrives with depth 0, so 200 levels are built and the 201st
        // reads as null.
        if (depth >= kMaxNesting) {
            skipNested();
            return {};
        }
        return parseArray(depth + 1);
    case TokenType::dictOpen:
        if (depth >= kMaxNesting) {
            skipNested();
            return {};
        }
        return parseDictionaryOrStream(depth + 1);
    case TokenType::arrayClose:
    case TokenType::dictClose:
        return {};
    case TokenType::keyword:
        if (token.text == "true")
            return PdfObject::boolean(true);
        if (token.text == "false")
            return PdfObject::boolean(false);
        return {};
    case TokenType::eof:
        break;
    }
    throw PdfFormatException(QStringLiteral("Unexpected end of input"));
}

// Skips the rest of a container opened too deep, counting brackets without recursion.
void PdfObjectParser::skipNested() {
    // The opener is already consumed. Both bracket kinds share the count, so a mismatched closer
    // still closes a level.
    qint64 open = 1;
    while (open > 0) {
        const PdfToken t = m_lexer.nextToken();
        switch (t.type) {
        case TokenType::arrayOpen:
        case TokenType::dictOpen:
            ++open;
            break;
        case TokenType::arrayClose:
        case TokenType::dictClose:
            --open;
            break;
        case TokenType::eof:
            return;
        default:
            break;
        }
    }
}

PdfObject PdfObjectParser::parseArray(int depth) {
    PdfArray items;
    for (;;) {
        const PdfToken t = m_lexer.nextToken();
        // The end of input closes the array as a bracket does, so a truncated [1 2 keeps its two
        // elements.
        if (t.type == TokenType::arrayClose || t.type == TokenType::eof)
            break;
        items.push_back(parseValue(t, depth));
    }
    return PdfObject::array(std::move(items));
}

PdfObject PdfObjectParser::parseDictionaryOrStream(int depth) {
    PdfDictionary dict;
    for (;;) {
        const PdfToken t = m_lexer.nextToken();
        if (t.type == TokenType::dictClose || t.type == TokenType::eof)
            break;
        if (t.type != TokenType::name)
            continue; // only this one token is dropped
        dict.set(t.text, parseValue(m_lexer.nextToken(), depth));
    }
    // Any token but stream belongs to whatever follows the dictionary and has to be given back.
    const qint64 saved = m_lexer.position();
    if (isKeyword(m_lexer.nextToken(), "stream"))
        return readStreamBody(std::move(dict));
    m_lexer.setPosition(saved);
    return PdfObject::dictionary(std::move(dict));
}

PdfObject PdfObjectParser::readStreamBody(PdfDictionary dict) {
    const QByteArray &bytes = m_lexer.bytes();
    const char *d = bytes.constData();
    const qint64 n = bytes.size();
    qint64 start = std::min(m_lexer.position(), n);
    // Skips one line break after the keyword, be it CR LF, LF or CR alone; further ones are data.
    if (start < n && d[start] == '\r')
        ++start;
    if (start < n && d[start] == '\n')
        ++start;

    std::optional<qint64> declared;
    const PdfObject length = dict.get("Length");
    if (length.isNumber())
        declared = length.intValue();
    else if (length.isReference() && m_lengthResolver)
        declared = m_lengthResolver(length.refNumber(), length.refGeneration());

    qint64 end = -1;
    // Compared with the bytes left instead of adding first, so a huge Length cannot overflow. The
    // value counts only if endstream follows, after optional white space: with start 100 and
    // Length 50, a CR LF moves p to 152 while end stays 150.
    if (declared && *declared >= 0 && *declared <= n - start) {
        qint64 p = start + *declared;
        while (p < n && (d[p] == '\t' || d[p] == '\n' || d[p] == '\r' || d[p] == ' '))
            ++p;
        if (p + kEndstreamLength <= n && std::memcmp(d + p, kEndstream, kEndstreamLength) == 0)
            end = start + *declared;
    }
    if (end < 0) {
        const qint64 found = markers().findFrom(start);
        if (found < 0)
            throw PdfFormatException(QStringLiteral("Unterminated stream (no endstream)"));
        end = found;
        // The line break before the marker is not data. LF goes before CR so that a CR LF pair is
        // removed whole: a marker at 200 then gives 198.
        if (end > start && d[end - 1] == '\n')
            --end;
        if (end > start && d[end - 1] == '\r')
            --end;
    }
    PdfObject stream = PdfObject::stream(std::move(dict), bytes, start, end - start);
    // Searched from end, not start, so that an endstream inside data of a confirmed Length is not
    // taken for the closing one.
    const qint64 after = markers().findFrom(end);
    m_lexer.setPosition(after < 0 ? end : after + kEndstreamLength);
    return stream;
}

PdfIndirectObject PdfObjectParser::parseIndirectObject(qint64 offset) {
    // An offset equal to the size passes here and fails at the header check below.
    if (offset < 0 || offset > m_lexer.size())
        throw PdfFormatException(QStringLiteral("Expected \"N G obj\" at offset %1, got an offset outside the file").arg(offset));
    m_lexer.setPosition(offset);
    const PdfToken a = m_lexer.nextToken();
    const PdfToken b = m_lexer.nextToken();
    const PdfToken c = m_lexer.nextToken();
    if (a.type == TokenType::integer && b.type == TokenType::integer && isKeyword(c, "obj"))
        return PdfIndirectObject{a.intValue, b.intValue, parseObject()};
    throw PdfFormatException(QStringLiteral("Expected \"N G obj\" at offset %1, got ").arg(offset) + a.toString() +
                             QLatin1Char(' ') + b.toString() + QLatin1Char(' ') + c.toString());
}

} // namespace pelidorn
