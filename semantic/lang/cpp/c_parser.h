#pragma once
// The one parser of C and C++. It skims: declarations are found by keywords and a name scan,
// ordinary statements are kept as token text, and nothing is reported as a syntax error. With
// isCpp the C++ declaration reader handles every item that is no preprocessor token.
//
// Whatever a record does not model but the program depends on (a function's signature, the
// storage words of a variable, a loop header, the bases of a class, a template's parameters,
// a declaration a member list could not read) is kept as normalised token text in the record's
// detail, so that no change of code can hash like an unchanged declaration.

#include "semantic/lang/cpp/c_ast.h"
#include "semantic/c_like_statements.h"

namespace pelidorn::semantic::cpp {

// A token text against a literal word or operator. The lengths are compared first, so most tests
// end there, and none calls into the string library (the parser asks thousands of them per file).
template <size_t N> bool textIs(QStringView text, const char (&word)[N]) {
    if (text.size() != qsizetype(N - 1))
        return false;
    for (size_t i = 0; i + 1 < N; ++i)
        if (text[qsizetype(i)].unicode() != ushort(uchar(word[i])))
            return false;
    return true;
}

class CParser : public CLikeParser {
public:
    CParser(TokList tokens, bool isCpp, int depth = 0) : CLikeParser(std::move(tokens), cSyntax(), depth), isCpp(isCpp) {}
    CParser(TokWindow tokens, bool isCpp, int depth = 0) : CLikeParser(tokens, cSyntax(), depth), isCpp(isCpp) {}

    bool isCpp = false;

    // The whole token list through the shared top-level loop (counters set on the parser).
    AstDeclList parseAll();

    // One top-level item, or null when none starts here; may throw.
    AstDeclPtr parseTopLevelItem();
    // Recovery after a failed item: to the next preprocessor token or a "struct", "union",
    // "enum", "typedef", "static" or "extern" keyword (not consumed), or just past a "}".
    void skipToNextItem();
    // The statements of a body token list, read by a fresh parser at this parser's depth.
    AstStmtList parseBodyStatements(TokWindow body);

    // C++ reader.
    AstDeclPtr parseCppDeclaration(bool inClass);
    // At "{": the members through the matching "}" (consumed). `residue` receives the text of
    // every token inside that no member took, `closeLine` the line where the list ended.
    AstDeclList parseCppMemberList(QString *residue = nullptr, int *closeLine = nullptr);
    AstDeclPtr parseCppClass(int startLine, int declStart);
    AstDeclPtr parseCppEnum(int startLine, int declStart);
    // `declStart`: the first specifier before "namespace" ("inline" makes its names the
    // enclosing namespace's too).
    AstDeclPtr parseCppNamespace(int startLine, int declStart);
    AstDeclPtr parseUsingDeclaration(int startLine);
    AstDeclPtr parseTemplateDeclaration(int startLine, bool inClass);
    std::optional<QString> scanDeclaratorName();
    void skipTemplateArguments();
    QString readOperatorName();
    void skipAttributeGroups();
    bool atKeyword(QLatin1String word) const { return isKeyword(word); }
    // The current token is this keyword, or an operator token (op, eq or bang) with this text.
    template <size_t N> bool atWord(const char (&word)[N]) const {
        return cur().kind == TokKind::keyword && textIs(cur().text, word);
    }
    template <size_t N> bool atOp(const char (&text)[N]) const {
        const Tok &t = cur();
        return (t.kind == TokKind::op || t.kind == TokKind::eq || t.kind == TokKind::bang) && textIs(t.text, text);
    }

    // Shared by both paths.
    AstDeclPtr finishCDeclaration(int startLine, QString name, int from, int declStart);
    AstDeclPtr parseTypedef(int startLine, int declStart);
    std::optional<QString> scanTypedefName();
    QStringList parseEnumerators();

private:
    AstDeclPtr parseCDeclaration();
    std::optional<QString> scanCDeclName();
    AstDeclPtr taggedDeclaration(int startLine, const std::optional<QString> &tag, int declStart);
    AstDeclPtr parseStructOrUnion(int startLine, int declStart);
    AstDeclPtr parseCEnum(int startLine, int declStart);
    AstDeclList parseStructMembers(QString *residue);
    AstDeclPtr preprocessorDecl(); // the record of a preprocessor token, consumed
    AstDeclPtr parseStructField(int startLine);
    void skipToDeclarationEnd(); // to ";", "}" or eof, parenthesised groups whole; nothing consumed at the end

    // The statements of bodies are read by the shared C-like reader; these are its C hooks.
    static const CLikeSyntax &cSyntax();
    AstStmtPtr languageStatement() override;
    ForHeader readForHeader() override;
    QString statementText(int from, int to) const override { return text(from, to); }
    AstExprPtr buildExpr(int from, int to, int startLine, int endLine) override;

    // Texts of tokens [from, to) joined by single spaces, or without separators. A preprocessor
    // token stands for what it says (its directive, or a conditional region's whole text), so
    // that a directive after a label, inside an initialiser or after a macro line counts.
    QString text(int from, int to) const;
    QString tightText(int from, int to) const;
};

// The [begin, end) token ranges that a member list's declarations took, in order. Gathered
// during a parse, so from its arena like the records (one list per class, namespace or struct).
using CoveredRanges = std::vector<std::pair<int, int>, ListAllocator<std::pair<int, int>>>;

// Texts of the tokens in `list` at indices not covered by any of the [begin, end) ranges.
QString uncoveredText(const TokWindow &list, int from, int to, const CoveredRanges &covered);

} // namespace pelidorn::semantic::cpp
