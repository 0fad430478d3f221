/*
 * Reads the Python token list into declaration records and turns those records into nodes. The
 * top-level driver asks for one declaration at a time; function bodies become statement records,
 * while class bodies and module-level blocks become member lists. All methods move one shared
 * cursor over the tokens, and each construct must consume its own newline and closing dedent, or
 * the enclosing suite would end at the wrong place. Code without a record of its own is kept as
 * token texts joined by single spaces. Conversion then adds what is special to Python: decorators
 * and module-level blocks.
 */
#include "semantic/lang/python/python_front_end.h"

#include "semantic/parser_base.h"
#include "semantic/rewrite_rules.h"

namespace pelidorn::semantic::python {

namespace {

// joinCode drops these tokens, so joined text does not depend on line breaks or indentation,
// whereas readIndentedBlock writes them out as punctuation.
bool isLayout(const Tok &t) {
    return t.kind == TokKind::newline || t.kind == TokKind::indent || t.kind == TokKind::dedent;
}

// The names carry no arguments; those reach a record only through the text that starts at `from`.
struct Decorators {
    QStringList names;
    int from = 0; // first token of the decorators, for the declaration's detail
};

class PythonParser : public ParserBase {
public:
    using ParserBase::ParserBase;

    AstDeclPtr parseTopLevelDecl();
    void recoverTopLevel();

private:
    // An indent does not count as an end, so readLineText has to step over one itself.
    bool atLayoutEnd() const { return at(TokKind::newline) || at(TokKind::dedent) || atEnd(); }
    void skipLayoutTokens() {
        while (!atEnd() && isLayout(cur()))
            advance();
    }
    int skipLine();
    int readLineText(QString &buffer);
    // Token texts of [from, to) without the layout tokens, joined by single spaces.
    QString joinCode(int from, int to) const;
    // The text of an indented block at the current indent token, through its closing dedent
    // (consumed); lines end in ";", the nesting shows as "{" and "}". Gives the line of the
    // block's last token.
    int readIndentedBlock(QString &buffer);

    Decorators parseDecorators();
    AstDeclPtr parseImport(int startLine);
    AstDeclPtr tryParseAssignment(int startLine);
    AstDeclPtr parseDef(int startLine, const Decorators &decorators);
    // A def (async or not) or a class at the current token; absent at anything else (with an
    // "async" before it consumed).
    std::optional<AstDeclPtr> parseDefOrClass(int startLine, const Decorators &decorators);
    AstDeclPtr parseClass(int startLine, const Decorators &decorators);
    AstDeclList parseClassBody(int &lastLine);
    AstDeclPtr parseMember();
    void recoverMember();
    AstDeclPtr unnamedStatement(int startLine, int from);

    std::pair<int, AstStmtList> parseSuite();
    void readIndentedStatements(AstStmtList &stmts, int &endLine);
    void readStatementInto(AstStmtList &stmts, int &endLine);
    AstStmtPtr parseStatement();
    AstStmtPtr parseSimpleStatement(int from);
    AstStmtPtr parseCompoundStatement(int from);
    AstStmtPtr parseReturn();
    AstStmtPtr parseIf();
    AstStmtPtr parseWhile();
    AstStmtPtr parseFor(int from);
    AstStmtPtr parseBlock(int startLine);
    AstExprPtr parseCondition();
    AstExprPtr parseExpression();
    AstExprPtr buildExpr(int from, int to, int startLine, int endLine);
};

// Consumes the newline but stops in front of a dedent, which the enclosing suite needs to see.
int PythonParser::skipLine() {
    int line = cur().line;
    while (!atEnd() && !at(TokKind::dedent)) {
        line = cur().line;
        const bool nl = at(TokKind::newline);
        advance();
        if (nl)
            break;
    }
    return line;
}

// Appends to what the caller has already put in the buffer. The result is the last line of the
// last token read, so a triple-quoted string counts to its end; the newline is consumed without
// affecting that line.
int PythonParser::readLineText(QString &buffer) {
    int line = cur().line;
    while (!atLayoutEnd()) {
        if (at(TokKind::indent)) {
            advance();
            continue;
        }
        if (!buffer.isEmpty())
            buffer += QLatin1Char(' ');
        buffer += cur().text.toString();
        line = cur().lastLine();
        advance();
    }
    if (at(TokKind::newline))
        advance();
    return line;
}

// The range is clamped to the token list, and an empty range gives an empty string. "f(x)" comes
// out as "f ( x )", however it was spaced in the source.
QString PythonParser::joinCode(int from, int to) const {
    QString out;
    for (int i = std::max(from, 0); i < to && i <= lastIndex(); ++i) {
        const Tok &t = tokens[size_t(i)];
        if (t.kind == TokKind::eof)
            break;
        if (isLayout(t))
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += t.text.toString();
    }
    return out;
}

// For an indent, "x", a newline and a dedent, the buffer gains "{ x ; }". Layout tokens leave
// `line` alone because a dedent carries the line of the statement after the block.
int PythonParser::readIndentedBlock(QString &buffer) {
    int line = cur().line;
    int level = 0;
    while (!atEnd()) {
        QString piece;
        if (at(TokKind::indent)) {
            ++level;
            piece = QStringLiteral("{");
        } else if (at(TokKind::dedent)) {
            --level;
            piece = QStringLiteral("}");
        } else if (at(TokKind::newline)) {
            piece = QStringLiteral(";");
        } else {
            piece = cur().text.toString();
            line = cur().lastLine();
        }
        if (!buffer.isEmpty())
            buffer += QLatin1Char(' ');
        buffer += piece;
        advance();
        // The test comes after advance, so the dedent that brings the level back to 0 is consumed
        // as well.
        if (level <= 0)
            break;
    }
    return line;
}

// `from` is set even when there is no decorator, so callers can start the detail there in either
// case. "@app.route(p)" gives the name "app.route"; the argument list is skipped here, and the
// newline after it too, so that another decorator or the definition comes next.
Decorators PythonParser::parseDecorators() {
    Decorators d;
    d.from = pos;
    while (at(TokKind::at)) {
        advance();
        QString name;
        while (!atEnd() && !at(TokKind::lparen) && !at(TokKind::newline)) {
            name += cur().text.toString();
            advance();
        }
        skipBalanced(TokKind::lparen, TokKind::rparen);
        d.names << name;
        skipLayoutTokens();
    }
    return d;
}

std::optional<AstDeclPtr> PythonParser::parseDefOrClass(int startLine, const Decorators &decorators) {
    if (isKeyword(QLatin1String("async")))
        advance();
    if (isKeyword(QLatin1String("def")))
        return parseDef(startLine, decorators);
    if (isKeyword(QLatin1String("class")))
        return parseClass(startLine, decorators);
    return std::nullopt;
}

// Null means that the statement declares nothing, with its tokens already passed. The start line
// is taken after the decorators, so a decorated function starts at its "def" or "async" line.
AstDeclPtr PythonParser::parseTopLevelDecl() {
    Decorators decorators = parseDecorators();
    if (atEnd())
        return nullptr;
    const int startLine = cur().line;
    if (auto d = parseDefOrClass(startLine, decorators))
        return *d;
    if (isKeyword(QLatin1String("import")) || isKeyword(QLatin1String("from")))
        return parseImport(startLine);
    // A failed attempt puts the cursor back, so the scan below still starts at the statement's
    // first token.
    if (at(TokKind::ident)) {
        if (AstDeclPtr v = tryParseAssignment(startLine))
            return v;
    }
    // A header whose block follows ("if c:", "else:", "try:") is a record over its block; any
    // other statement declares nothing and its lines are compared as text.
    const int from = pos;
    while (!atLayoutEnd())
        advance();
    // The colon must be the last token of the line. "if c:" with an indented block becomes a
    // record with the header "if c :", while "if c: x = 1" on one line does not. The cursor stays
    // on the newline because parseClassBody starts by stepping over it.
    if (pos > from && tokenAt(pos - 1).is(TokKind::colon) && at(TokKind::newline) &&
        tokenAt(pos + 1).is(TokKind::indent)) {
        QString header = joinCode(from, pos);
        int lastLine = startLine;
        AstDeclList members = parseClassBody(lastLine);
        return make<PythonBlockDecl>(startLine, std::max(startLine, lastLine), std::move(header), std::move(members));
    }
    if (at(TokKind::newline))
        advance();
    return nullptr;
}

// Gives up the rest of the current line only; reading resumes after its newline.
void PythonParser::recoverTopLevel() {
    while (!atEnd()) {
        const bool nl = at(TokKind::newline);
        advance();
        if (nl)
            return;
    }
}

// Line ends inside brackets give no newline token, so a parenthesized import list over several
// lines is read whole, and the end line is that of its last token.
AstDeclPtr PythonParser::parseImport(int startLine) {
    QString text;
    const int endLine = readLineText(text);
    return make<AstImportDecl>(startLine, endLine, text.trimmed());
}

// Walks over a target made of names, dots, commas and subscripts until "=" or ":". Anything else,
// such as the "(" of a call or a "+=", restores the cursor and gives null, so the caller can read
// the statement another way.
AstDeclPtr PythonParser::tryParseAssignment(int startLine) {
    const int start = pos;
    const QString name = cur().text.toString();
    advance();
    while (true) {
        if (at(TokKind::newline) || atEnd() || at(TokKind::dedent)) {
            pos = start;
            return nullptr;
        }
        // The cursor is still on the "=" or ":", so the text begins with it. "x: int = 3" gives
        // the name "x", an empty detail and the text ": int = 3"; "a, b = c" gives the name "a",
        // the detail ", b" and the text "= c".
        if (at(TokKind::eq) || at(TokKind::colon)) {
            // The other targets ("a, b = ...", "x[0] = ...", "obj.attr = ...") are no node.
            const QString detail = joinCode(start + 1, pos);
            QString rest;
            const int endLine = readLineText(rest);
            return make<AstVariableDecl>(startLine, endLine, name, rest.trimmed(), false, detail);
        }
        if (at(TokKind::dot)) {
            advance();
            if (at(TokKind::ident))
                advance();
            continue;
        }
        if (at(TokKind::lbracket)) {
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
            continue;
        }
        if (at(TokKind::comma) || at(TokKind::ident)) {
            advance();
            continue;
        }
        pos = start;
        return nullptr;
    }
}

// The detail is taken before the body is read, while the cursor is at the end of the header.
// Bracketed groups in the result annotation are skipped whole, so a colon inside them does not end
// the header.
AstDeclPtr PythonParser::parseDef(int startLine, const Decorators &decorators) {
    DepthGuard guard(depth);
    advance(); // def
    std::optional<QString> name = takeIdent();
    skipBalanced(TokKind::lparen, TokKind::rparen);
    skipOverGroupsUntil(kindMask(TokKind::colon, TokKind::newline), kindMask(TokKind::lparen, TokKind::lbracket), false);
    // Decorator arguments, "async", the parameters and the result annotation.
    const QString detail = joinCode(decorators.from, pos);
    // Without a colon there is no body to read, and the record covers only its start line.
    if (!at(TokKind::colon))
        return make<PythonFunctionDecl>(startLine, startLine, std::move(name), AstStmtList(), decorators.names, detail);
    advance();
    auto [endLine, body] = parseSuite();
    return make<PythonFunctionDecl>(startLine, std::max(startLine, endLine), std::move(name), std::move(body),
                                    decorators.names, detail);
}

// For "class A: pass" the detail becomes "class A : pass" and the member list stays empty. With a
// body on the following lines, the cursor must be on the newline when parseClassBody is called.
AstDeclPtr PythonParser::parseClass(int startLine, const Decorators &decorators) {
    DepthGuard guard(depth);
    advance(); // class
    std::optional<QString> name = takeIdent();
    skipBalanced(TokKind::lparen, TokKind::rparen);
    QString detail = joinCode(decorators.from, pos);
    if (!at(TokKind::colon))
        return make<PythonClassDecl>(startLine, startLine, std::move(name), AstDeclList(), decorators.names, detail);
    advance();
    int lastLine = startLine;
    AstDeclList members;
    if (at(TokKind::newline)) {
        members = parseClassBody(lastLine);
    } else {
        // A body on the header's line ("class A: pass") gives no member; its text stays in the
        // detail.
        QString rest;
        lastLine = readLineText(rest);
        detail += QStringLiteral(" : ") + rest;
    }
    return make<PythonClassDecl>(startLine, std::max(startLine, lastLine), std::move(name), std::move(members),
                                 decorators.names, detail);
}

// Reads the members of a class or of a module-level block. The cursor must be on the newline after
// the header. `lastLine` starts as that line and then follows the end of the latest member;
// without an indent the list is empty.
AstDeclList PythonParser::parseClassBody(int &lastLine) {
    lastLine = cur().line;
    advance(); // newline
    AstDeclList members;
    if (!at(TokKind::indent))
        return members;
    advance();
    while (!atEnd() && !at(TokKind::dedent)) {
        if (at(TokKind::newline)) {
            advance();
            continue;
        }
        const int start = pos;
        // An error in one member keeps the members read before it. A depth error is passed on
        // instead, because it concerns the nesting as a whole and not a single member.
        try {
            if (AstDeclPtr m = parseMember()) {
                lastLine = m->endLine;
                members.push_back(std::move(m));
            }
        } catch (const ParseDepthError &) {
            throw;
        } catch (const std::runtime_error &) {
            // The cursor is kept between the member's first token and the last token of the list
            // before recoverMember moves on from there.
            pos = std::min(std::max(pos, start), lastIndex());
            recoverMember();
        }
        // A round that consumed nothing would repeat forever, so one token is dropped.
        if (pos == start)
            advance();
    }
    if (at(TokKind::dedent))
        advance();
    return members;
}

// Tokens already consumed from `from` on, such as decorators or "async", come first in the text.
// "if c:" over an indented "x = 1" gives "if c : { x = 1 ; }". With no text at all there is no
// member.
AstDeclPtr PythonParser::unnamedStatement(int startLine, int from) {
    QString text = joinCode(from, pos);
    int endLine = startLine;
    if (at(TokKind::indent)) {
        endLine = readIndentedBlock(text);
    } else {
        endLine = readLineText(text);
        if (at(TokKind::indent))
            endLine = readIndentedBlock(text);
    }
    if (text.isEmpty())
        return nullptr;
    return make<AstVariableDecl>(startLine, std::max(startLine, endLine), std::nullopt, text);
}

// Everything in a class body is kept: what declares nothing (a docstring, "pass", a call, an if
// with its block) is a member without name whose text is the statement, so a change there shows.
AstDeclPtr PythonParser::parseMember() {
    // An import or a nested "if" has no case of its own here, unlike at module level, and ends up
    // as a statement without name.
    Decorators decorators = parseDecorators();
    if (atEnd() || at(TokKind::dedent))
        return nullptr;
    const int startLine = cur().line;
    const int from = pos;
    if (auto d = parseDefOrClass(startLine, decorators))
        return *d;
    if (at(TokKind::ident)) {
        if (AstDeclPtr v = tryParseAssignment(startLine))
            return v;
    }
    // Starting at decorators.from keeps both the decorators and an "async" that parseDefOrClass
    // consumed in the statement's text.
    return unnamedStatement(startLine, std::min(from, decorators.from));
}

// Passes over nested blocks by counting their indents and stops in front of the first dedent that
// has no partner. That dedent is left for parseClassBody, which ends the body there, so the
// members after the failed one are skipped.
void PythonParser::recoverMember() {
    int level = 0;
    while (!atEnd()) {
        if (at(TokKind::indent)) {
            ++level;
        } else if (at(TokKind::dedent)) {
            if (level == 0)
                return;
            --level;
        }
        advance();
    }
}

// Called just after the colon. It takes either an indented block or statements on the header's own
// line; a newline with no indent after it gives an empty list.
std::pair<int, AstStmtList> PythonParser::parseSuite() {
    int endLine = cur().line;
    AstStmtList stmts;
    if (at(TokKind::newline)) {
        advance();
        if (!at(TokKind::indent))
            return {endLine, stmts};
        advance();
        readIndentedStatements(stmts, endLine);
        return {endLine, stmts};
    }
    while (!atEnd() && !at(TokKind::newline)) {
        readStatementInto(stmts, endLine);
        // Reading a simple statement consumes its newline. Without this check the loop would go on
        // and pull the next line into a one-line body such as "if c: x = 1".
        if (tokenAt(pos - 1).is(TokKind::newline) || at(TokKind::colon))
            break;
    }
    if (at(TokKind::newline))
        advance();
    return {endLine, stmts};
}

// One statement into `stmts` (its last line into `endLine`); past one token when none was read.
void PythonParser::readStatementInto(AstStmtList &stmts, int &endLine) {
    // Null with a moved cursor means that a newline was consumed, and then nothing more may be
    // dropped.
    const int start = pos;
    if (AstStmtPtr s = parseStatement()) {
        endLine = s->endLine;
        stmts.push_back(std::move(s));
    } else if (pos == start) {
        advance();
    }
}

// After an indent: the statements through the matching dedent (consumed).
void PythonParser::readIndentedStatements(AstStmtList &stmts, int &endLine) {
    while (!atEnd() && !at(TokKind::dedent)) {
        if (at(TokKind::newline)) {
            advance();
            continue;
        }
        readStatementInto(stmts, endLine);
    }
    if (at(TokKind::dedent))
        advance();
}

// The guard bounds the recursion through nested blocks. A dedent gives null and is not consumed,
// because it closes the suite of the caller.
AstStmtPtr PythonParser::parseStatement() {
    DepthGuard guard(depth);
    if (atEnd() || at(TokKind::dedent))
        return nullptr;
    if (at(TokKind::newline)) {
        advance();
        return nullptr;
    }
    if (at(TokKind::indent)) {
        // A block under a line that opens none of the statements read here (a nested def or
        // class, a decorator, "match"): it belongs to that line, so it is read as a nested block
        // in the same suite, and the dedent that closes it does not end the suite.
        const int startLine = cur().line;
        advance();
        AstStmtList stmts;
        int endLine = startLine;
        readIndentedStatements(stmts, endLine);
        return make<AstBlock>(startLine, endLine, std::move(stmts));
    }
    // Kept so that an "async" consumed below still appears in the text of the statement.
    const int from = pos;
    if (at(TokKind::keyword)) {
        const QStringView w = cur().text;
        if (w == QLatin1String("if"))
            return parseIf();
        if (w == QLatin1String("for"))
            return parseFor(from);
        if (w == QLatin1String("while"))
            return parseWhile();
        if (w == QLatin1String("return"))
            return parseReturn();
        if (w == QLatin1String("async")) {
            advance();
            if (isKeyword(QLatin1String("for")))
                return parseFor(from);
            if (isKeyword(QLatin1String("with")))
                return parseCompoundStatement(from);
            return parseSimpleStatement(from);
        }
        // parseIf takes the "elif" and "else" of its own statement, so in well-formed code an
        // "else" that arrives here belongs to a loop or a try.
        if (w == QLatin1String("try") || w == QLatin1String("with") || w == QLatin1String("else") ||
            w == QLatin1String("elif") || w == QLatin1String("except") || w == QLatin1String("finally"))
            return parseCompoundStatement(from);
    }
    return parseSimpleStatement(from);
}

// The text begins with the tokens between `from` and the cursor, which the caller has already
// consumed, and goes on to the end of the line.
AstStmtPtr PythonParser::parseSimpleStatement(int from) {
    const int startLine = tokenAt(from).line;
    QString text = joinCode(from, pos);
    const int endLine = readLineText(text);
    return make<AstSimpleStmt>(startLine, std::max(startLine, endLine), text);
}

// try, with, except, finally and a loop's else: one statement for the header and its block.
// The block's text is part of the statement, so a change inside it shows; the statement ends on
// the line of the block's last token (the dedent's line is that of the next statement, which
// would make a function ending in such a block overlap the declaration after it).
AstStmtPtr PythonParser::parseCompoundStatement(int from) {
    const int startLine = tokenAt(from).line;
    QString text = joinCode(from, pos);
    int endLine = startLine;
    bool colon = false;
    // "with a as b:" over an indented "f(b)" gives "with a as b : { f ( b ) ; }". A body on the
    // header's line is picked up by this loop, and then no indent follows.
    while (!atEnd() && !at(TokKind::newline)) {
        if (at(TokKind::colon))
            colon = true;
        if (!isLayout(cur())) {
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            text += cur().text.toString();
            endLine = cur().lastLine();
        }
        // The dedent is left in place because it closes the surrounding suite.
        if (at(TokKind::dedent))
            break;
        advance();
    }
    if (at(TokKind::newline))
        advance();
    if (colon && at(TokKind::indent)) {
        const int last = readIndentedBlock(text);
        endLine = std::max(endLine, last);
    }
    return make<AstSimpleStmt>(startLine, endLine, text.trimmed());
}

// A bare return has a null value. Otherwise the statement ends with its value, so one spread over
// several lines in brackets is covered to its last token.
AstStmtPtr PythonParser::parseReturn() {
    const int startLine = cur().line;
    advance();
    if (atLayoutEnd()) {
        const int line = at(TokKind::newline) ? cur().line : startLine;
        if (at(TokKind::newline))
            advance();
        return make<AstReturn>(startLine, line, nullptr);
    }
    AstExprPtr value = parseExpression();
    if (at(TokKind::newline))
        advance();
    return make<AstReturn>(startLine, value->endLine, std::move(value));
}

// An "elif" becomes a nested if in the else position: "if a / elif b / else" reads as an if on a
// whose else is an if on b, and the final else belongs to the inner one. The whole record ends
// where its last branch ends.
AstStmtPtr PythonParser::parseIf() {
    DepthGuard guard(depth); // an elif chain recurses here
    const int startLine = cur().line;
    advance(); // if or elif
    AstExprPtr cond = parseCondition();
    AstStmtPtr then = parseBlock(startLine);
    // Newlines are skipped on trial only. When neither "elif" nor "else" follows, the cursor goes
    // back to where the block ended.
    const int beforeNewlines = pos;
    while (at(TokKind::newline))
        advance();
    AstStmtPtr els;
    if (isKeyword(QLatin1String("elif"))) {
        els = parseIf();
    } else if (isKeyword(QLatin1String("else"))) {
        advance();
        els = parseBlock(cur().line);
    } else {
        pos = beforeNewlines;
    }
    const int endLine = els ? els->endLine : then->endLine;
    return make<AstIf>(startLine, endLine, std::move(cond), std::move(then), std::move(els), QStringList());
}

// "while True:" whose first statement is "if done: break" is read as "while not ( done )" over the
// remaining statements and marked with the whileTrueBreak rule. It applies only if that test has
// no else and "break" is its sole statement; other loops keep their condition and body.
AstStmtPtr PythonParser::parseWhile() {
    const int startLine = cur().line;
    advance();
    AstExprPtr cond = parseCondition();
    AstStmtPtr bodyStmt = parseBlock(startLine);
    // The cast relies on parseBlock returning an AstBlock on both of its paths.
    const auto &body = static_cast<const AstBlock &>(*bodyStmt);
    if (collapseWhitespace(cond->text) == QLatin1String("True") && !body.stmts.empty() &&
        body.stmts[0]->kind == StmtKind::if_) {
        const auto &test = static_cast<const AstIf &>(*body.stmts[0]);
        const AstBlock *then = test.then && test.then->kind == StmtKind::block
                                   ? static_cast<const AstBlock *>(test.then.get())
                                   : nullptr;
        if (!test.else_ && then && then->stmts.size() == 1 && then->stmts[0]->kind == StmtKind::simple &&
            static_cast<const AstSimpleStmt &>(*then->stmts[0]).text.trimmed() == QLatin1String("break")) {
            // The loop runs while the break test is false: its condition is the test's negation.
            AstExprPtr loopCond = test.cond->negatedInner
                                      ? test.cond->negatedInner
                                      : makeExpr(test.cond->startLine, test.cond->endLine,
                                                 QStringLiteral("not ( ") + test.cond->text + QStringLiteral(" )"),
                                                 test.cond);
            // The break test now lives in the condition, so the body is rebuilt without its first
            // statement but keeps the line range of the original block.
            AstStmtList rest(body.stmts.begin() + 1, body.stmts.end());
            return make<AstWhile>(startLine, body.endLine, std::move(loopCond),
                                  make<AstBlock>(body.startLine, body.endLine, std::move(rest)),
                                  QStringList{rule::whileTrueBreak});
        }
    }
    return make<AstWhile>(startLine, body.endLine, std::move(cond), bodyStmt, QStringList());
}

// Bracket depth is counted so that the colon of a slice does not end the header: "for x in
// d[1:3]:" gives the detail "for x in d [ 1 : 3 ]". An "async" before the loop is included through
// `from`.
AstStmtPtr PythonParser::parseFor(int from) {
    const int startLine = tokenAt(from).line;
    advance(); // for
    int level = 0;
    while (!atEnd() && !at(TokKind::newline) && !(level == 0 && at(TokKind::colon))) {
        if (at(TokKind::lparen) || at(TokKind::lbracket) || at(TokKind::lbrace))
            ++level;
        else if ((at(TokKind::rparen) || at(TokKind::rbracket) || at(TokKind::rbrace)) && level > 0)
            --level;
        advance();
    }
    // The loop compares as a loop over "true"; what it iterates over stays in the detail.
    const QString header = joinCode(from, pos);
    AstStmtPtr body = parseBlock(startLine);
    const int endLine = body->endLine;
    return make<AstWhile>(startLine, endLine, makeExpr(startLine, startLine, QStringLiteral("true")), std::move(body),
                          QStringList{rule::forInToWhile}, header);
}

// The block starts on the line the caller passes, not on its first statement's line. If the header
// has no colon, the rest of its line is skipped and the block is empty.
AstStmtPtr PythonParser::parseBlock(int startLine) {
    if (at(TokKind::colon)) {
        advance();
        auto [endLine, stmts] = parseSuite();
        return make<AstBlock>(startLine, std::max(startLine, endLine), std::move(stmts));
    }
    const int endLine = skipLine();
    return make<AstBlock>(startLine, std::max(startLine, endLine), AstStmtList());
}

// Reads up to a colon or newline outside brackets and leaves it for parseBlock. A colon inside
// brackets, as in "a[1:2]", belongs to the condition. An empty condition ends on the line where it
// starts.
AstExprPtr PythonParser::parseCondition() {
    const int from = pos;
    int level = 0;
    while (!atEnd() && !(level == 0 && (at(TokKind::colon) || at(TokKind::newline)))) {
        if (at(TokKind::lparen) || at(TokKind::lbracket) || at(TokKind::lbrace))
            ++level;
        else if ((at(TokKind::rparen) || at(TokKind::rbracket) || at(TokKind::rbrace)) && level > 0)
            --level;
        advance();
    }
    const int startLine = tokenAt(from).line;
    const int endLine = pos > from ? tokenAt(pos - 1).lastLine() : startLine;
    return buildExpr(from, pos, startLine, endLine);
}

// Unlike a condition, a returned value does not end at a colon, so "return lambda: x" is read in
// full.
AstExprPtr PythonParser::parseExpression() {
    const int from = pos;
    advanceOverExpression({TokKind::newline, TokKind::dedent});
    const int startLine = tokenAt(from).line;
    const int endLine = pos > from ? tokenAt(pos - 1).lastLine() : startLine;
    return buildExpr(from, pos, startLine, endLine);
}

// The form tells the shared reader to expect "x if c else y" and the word "not". joinCode is
// passed along so that the parts of an expression are spaced like all other texts.
AstExprPtr PythonParser::buildExpr(int from, int to, int startLine, int endLine) {
    static const ExprForm form{ExprForm::Conditional::ifElse, ExprForm::Negation::notWord};
    return readExprRecord(*this, from, to, startLine, endLine, form, [this](int a, int b) { return joinCode(a, b); });
}

// Conversion.

// Decorators follow the name of the function or class they are on.
void decoratorMarks(const AstDecl &decl, std::vector<UsirNodePtr> &kids) {
    // Any other kind of record leaves `names` null and gets no annotations.
    const QStringList *names = nullptr;
    if (auto *f = dynamic_cast<const PythonFunctionDecl *>(&decl))
        names = &f->decorators;
    else if (auto *c = dynamic_cast<const PythonClassDecl *>(&decl))
        names = &c->decorators;
    if (names)
        appendAnnotations(kids, *names, decl.startLine, true);
}

// Layout tokens between declarations are skipped by the first callback, including a dedent that a
// declaration left behind. A null declaration becomes an empty list, meaning that the statement
// adds no record.
AstDeclList readTopLevel(PythonParser &parser) {
    return parseTopLevel(
        parser, [](const Tok &t) { return isLayout(t); },
        [](PythonParser &p) -> AstDeclList {
            AstDeclPtr d = p.parseTopLevelDecl();
            return d ? AstDeclList{std::move(d)} : AstDeclList();
        },
        [](PythonParser &p) { p.recoverTopLevel(); });
}

// Null tells the caller that the record is not a module-level block. A block becomes a node
// without name, with the header as its detail, and its members go through the common conversion,
// so a function under "if" is converted like any other member.
UsirNodePtr convertOwn(const AstDecl &decl, DeclConverter &conv) {
    const auto *block = dynamic_cast<const PythonBlockDecl *>(&decl);
    if (!block)
        return nullptr;
    KidStack stack;
    std::vector<UsirNodePtr> &kids = stack.appendTarget();
    conv.addMembers(kids, block->members);
    return makeNodeFrom(NodeKind::pythonBlock, std::nullopt, decl.startLine - 1, decl.endLine - 1, stack.mine(), {},
                        detailOf(decl.detail));
}

} // namespace

// The rules come from pythonDescription, so a rule switched on there applies here without a second
// edit. The row is built on the first call and shared afterwards.
const ConversionRow &conversionRow() {
    static const ConversionRow row{
        .rules = pythonDescription().rules,
        .collapseVariableText = true,
        .emptyVariableTextIsValue = true,
        .collapseImportPath = true, // the whole statement
        .ownRecord = &convertOwn,
        .marks = &decoratorMarks};
    return row;
}

// Gives the records before conversion. It uses the same lexer and readTopLevel as parsePython, so
// both work from the same declarations.
PythonParseResult parsePythonDecls(const QString &text) {
    return parsedDeclsOf<PythonParser>(text, &lexPython, &readTopLevel);
}

UsirNodePtr parsePython(const QString &text) {
    return parseEntry(QStringLiteral("python"), text, conversionRow(),
                      [](const QString &t) { return PythonParser(lexPython(t)); }, &readTopLevel);
}

} // namespace pelidorn::semantic::python
