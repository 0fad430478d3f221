#pragma once
// The one statement reader of the C-like languages (C, C++, Java, Dart, JavaScript and
// TypeScript): blocks, if/else, while, do-while, for, return and the statements it keeps as
// token text (jumps, switch, try, labels, expressions), over the shared records of
// semantic/ast.h.
//
// Where the languages read a form the same way, the form is read here once. Where they differ,
// the difference is a field of CLikeSyntax (a table row per language) or a hook the front end's
// parser overrides: how an expression becomes a record (buildExpr), how token texts are joined
// (statementText), what a language reads before the shared forms (languageStatement: the C
// preprocessor's lines) and what a for header says (readForHeader). The differences are kept
// because the records of every language must stay what they were: two texts that compared
// equal still do, and two that differed still differ.
//
// Every statement takes the nesting guard; every loop consumes a token per round or ends.

#include "semantic/parser_base.h"

namespace pelidorn::semantic {

// How a statement that no other form reads is taken as one plain statement, up to its ";".
struct SimpleStatementForm {
    enum class Groups {
        none,           // only braces are counted; parentheses and brackets are plain tokens
        parens,         // a parenthesised group is skipped whole; brackets are plain tokens
        parensBrackets, // parenthesised and bracketed groups are skipped whole
        counted,        // every opener counts a level; a closer at level 0 ends the statement
    };
    Groups groups = Groups::parensBrackets;
    // The statement ends at the "}" that brings the brace level back to 0 ("try { … }",
    // "switch (x) { … }" without a ";" after them).
    bool endsWithBlock = false;
};

// One language's row. The defaults are the C-like majority; each field says which languages
// differ.
struct CLikeSyntax {
    // Keywords whose statements are read as plain statements in keywordForm; every other
    // statement that no shared form reads is read in plainForm.
    const WordSet *keywordStatements = nullptr;
    SimpleStatementForm keywordForm;
    SimpleStatementForm plainForm;
    // Java: a "try" statement takes its "catch" and "finally" clauses with it.
    bool tryTakesClauses = false;
    // C, C++: where no statement starts (at "}" or the end) the reader gives null; the others
    // give an empty plain statement and leave the token to their caller.
    bool noStatementIsNull = false;
    // JavaScript: in a statement's place (a branch, a loop body, a block) a token that no form
    // reads (a stray closer) becomes a statement of its own, and a block skips ";" tokens and
    // takes the nesting guard itself.
    bool strayTokensAreStatements = false;
    // The parenthesised condition: read by skipping the balanced group (Java, Dart) or by
    // counting parentheses up to the one that closes it (C, C++, JavaScript). They differ only
    // on an unclosed group whose last token is ")".
    bool conditionBySkip = false;
    // Every language but JavaScript: an "else if" branch is wrapped in a block like any other
    // single statement, and a while loop's single-statement body carries the rule name.
    bool wrapsElseIf = true;
    bool whileBodyRule = true;
    // JavaScript: a "do" without its "while" ends with its body; the others end where the
    // reader stands and take a ";" there.
    bool doWithoutTestEndsWithBody = false;
    // Return: C, C++ and JavaScript read no value before "}" or the end (Java and Dart read an
    // empty one); JavaScript ends such a return on that token's line and drops an empty value.
    bool returnStopsAtClose = false;
    bool bareReturnEndsOnNextToken = false;
    bool emptyReturnValueIsNone = false;
    // Dart: an if whose whole condition is a negation is swapped while it is read (its rule
    // set has no swap of its own).
    bool swapsNegatedIf = false;
};

// What a for loop's header says: the loop's detail and the rule name it is read under.
struct ForHeader {
    QString detail;
    QString rule;
};

class CLikeParser : public ParserBase {
public:
    CLikeParser(TokList tokens, const CLikeSyntax &syntax, int depth = 0)
        : ParserBase(std::move(tokens), depth), syntax_(&syntax) {}
    CLikeParser(TokWindow tokens, const CLikeSyntax &syntax, int depth = 0) : ParserBase(tokens, depth), syntax_(&syntax) {}

    // One statement at the current token; null at the end (C and C++: also at "}").
    AstStmtPtr readStatement();
    // readStatement, but a token that no form reads becomes a statement of its own when the
    // language says so (strayTokensAreStatements); null only at the end then.
    AstStmtPtr readStatementInPlace();
    // An expression up to ";", "," or a closer at depth 0.
    AstExprPtr readExpression();

protected:
    const CLikeSyntax &syntax() const { return *syntax_; }
    // The record of tokens [from, to), read on lines startLine..endLine.
    virtual AstExprPtr buildExpr(int from, int to, int startLine, int endLine) = 0;
    // Called after "for": reads the header up to the loop body.
    virtual ForHeader readForHeader() = 0;
    // The text a plain statement keeps of tokens [from, to).
    virtual QString statementText(int from, int to) const { return joinTokenTexts(from, to); }
    // A statement only this language has, read before the shared forms; null (nothing consumed)
    // when none starts here.
    virtual AstStmtPtr languageStatement() { return nullptr; }

    // The line a statement or expression ending with token `index` ends on: the last line of a
    // token that spans lines.
    int endLineOf(int index) const { return tokenAt(index).lastLine(); }

    AstStmtPtr readBlock();
    AstStmtPtr readIf();
    AstStmtPtr readWhile();
    AstStmtPtr readDoWhile();
    AstStmtPtr readFor();
    AstStmtPtr readReturn();
    AstStmtPtr readPlainStatement(SimpleStatementForm form);
    AstExprPtr readCondition();

private:
    void readPlainTokens(SimpleStatementForm form);
    // A branch or loop body: a block as it is, a single statement wrapped in one (with `rule`
    // added when given), an empty block on `line` when there is none.
    AstStmtPtr asBody(AstStmtPtr stmt, int line, QStringList *rules, const QString &rule);

    const CLikeSyntax *syntax_;
};

} // namespace pelidorn::semantic
