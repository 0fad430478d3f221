#pragma once
// Tokens shared by every language front end. One kind enum covers the kinds of all front ends;
// each lexer produces the subset its language has and every list ends with exactly one eof.

#include <QString>

#include <optional>
#include <vector>

namespace pelidorn::semantic {

// A new kind goes at the end so that the stored text forms stay put.
enum class TokKind {
    arrow,
    at,
    bang,
    colon,
    coloncolon,
    comma,
    dedent,
    dot,
    eof,
    eq,
    fatarrow,
    hash,
    ident,
    indent,
    keyword,
    lbrace,
    lbracket,
    lparen,
    newline,
    number,
    op,
    other,
    ppBlock,
    ppDefine,
    ppInclude,
    question,
    rbrace,
    rbracket,
    regex,
    rparen,
    semi,
    string,
};

// "ident", "lbrace", ...
QString tokKindName(TokKind kind);
// "_TokKind.ident"
QString tokKindText(TokKind kind);

struct Tok {
    TokKind kind = TokKind::eof;
    QString text; // the source characters; the eof token's text is empty
    int line = 1; // 1-based line where the token starts
    // Tokens that span lines (C preprocessor blocks) set their last line; all others leave 0,
    // which lastLine() reads as `line`.
    int endLine = 0;
    std::optional<QString> body; // the normalised body of a macro definition, else absent

    int lastLine() const { return endLine > 0 ? endLine : line; }
    bool is(TokKind k) const { return kind == k; }
    bool is(TokKind k, QLatin1String t) const { return kind == k && text == t; }
};

using TokList = std::vector<Tok>;

} // namespace pelidorn::semantic
