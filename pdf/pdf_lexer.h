#pragma once
// The PDF tokenizer. It reads straight out of the file's byte array (never copying it) and never
// fails on content: any bytes give a sequence of tokens that ends with eof.

#include <QByteArray>
#include <QString>

namespace pelidorn {

enum class TokenType { integer, real, name, string, arrayOpen, arrayClose, dictOpen, dictClose, keyword, eof };
QString enumName(TokenType type); // "TokenType.integer"

struct PdfToken {
    TokenType type = TokenType::eof;
    qint64 intValue = 0;  // integer tokens
    double realValue = 0; // real tokens
    QByteArray text;      // names (without "/", escapes decoded) and keywords
    QByteArray bytes;     // strings
    // "int(5)", "real(1.5)", "name(/A)", "string(3 bytes)", "kw(obj)", "arrayOpen", ...
    QString toString() const;
};

class PdfLexer {
public:
    PdfLexer() = default;
    explicit PdfLexer(QByteArray bytes, qint64 position = 0) : m_bytes(std::move(bytes)), m_pos(position) {}

    const QByteArray &bytes() const { return m_bytes; }
    // A position at or beyond the end reads as the end. Callers check offsets taken from the file
    // before they set them; a negative one also reads as the end rather than outside the bytes.
    qint64 position() const { return m_pos; }
    void setPosition(qint64 position) { m_pos = position; }
    qint64 size() const { return m_bytes.size(); }

    PdfToken nextToken();
    PdfToken peekToken();
    void skipWhitespaceAndComments();

private:
    bool atEnd() const { return m_pos < 0 || m_pos >= m_bytes.size(); }
    PdfToken readNumber();
    PdfToken readName();
    PdfToken readLiteralString();
    PdfToken readHexString();

    QByteArray m_bytes;
    qint64 m_pos = 0;
};

bool isKeyword(const PdfToken &token, const char *text);
bool isPdfWhitespace(uchar c);
bool isPdfDelimiter(uchar c);

// Reads a run of number bytes leniently: "1.2.3" is 1.23, "5-3" is 53, "--5" is -5, junk is 0.
double readRealText(const QByteArray &text);

} // namespace pelidorn
