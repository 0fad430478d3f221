/*
 * Skims a TypeScript or JavaScript token stream into declaration records and, inside bodies,
 * statements. The top-level loop calls parseTopLevelDecl, which looks at the current keyword and
 * hands over to one reader; classes and namespaces run loops of their own over their members. The
 * readers share the parser's position: they start on their own keyword and step over it unchecked,
 * so a caller must first consume prefixes such as "export" or "async". `declStart`, the index of
 * the declaration's first token, travels along so that the detail can be cut from there once the
 * reader has moved on. Function bodies are taken out as token windows and read by a fresh
 * JsParser, whose statement loop comes from the shared C-like reader.
 */
#include "semantic/lang/js/js_parser.h"

#include "semantic/rewrite_rules.h"

#include <QSet>

namespace pelidorn::semantic::js {

namespace {


// `to` is exclusive: callers pass p.pos, the first token they have not consumed. Details are built
// through here, so runs of whitespace do not make two details differ.
QString joined(const JsParser &p, int from, int to) { return collapseWhitespace(p.joinTokenTexts(from, to)); }

// Steps over one whole group, or over a single token when no opener stands here, so a loop that
// calls it on a stray token still moves on.
void skipGroup(JsParser &p) {
    if (p.at(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    else if (p.at(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    else if (p.at(TokKind::lbrace))
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
    else
        p.advance();
}

} // namespace

// --- statements ------------------------------------------------------------------------------

namespace {

// Fills the JavaScript form into the shared expression reader. The lambda cuts texts out of the
// same parser, so the indexes the reader hands back refer to p's own tokens.
AstExprPtr buildExpr(JsParser &p, int start, int end, int startLine, int endLine) {
    // "c ? a : b", where an assignment, arrow, spread or yield before the "?" binds looser;
    // "!(x)" negates x.
    static const ExprForm form{ExprForm::Conditional::question, ExprForm::Negation::bang, true, true};
    return readExprRecord(p, start, end, startLine, endLine, form, [&p](int a, int b) { return p.joinTokenTexts(a, b); });
}

// The first top-level match decides. "const x of xs" meets "of" and gives forOfToWhile; "let i =
// 0; i < n; i++" meets ";" first and gives forToWhile, even if an "in" follows in the test. An
// empty range has no match and counts as the plain form.
QString forRuleName(const JsParser &p, int start, int end) {
    const int mark = p.firstAtTopLevel(start, end, kindBit(TokKind::semi), {QLatin1String("of"), QLatin1String("in")});
    if (mark < 0 || p.tokenAt(mark).is(TokKind::semi))
        return rule::forToWhile;
    return p.tokenAt(mark).text == QLatin1String("of") ? rule::forOfToWhile : rule::forInToWhile;
}

} // namespace

const CLikeSyntax &JsParser::jsSyntax() {
    // Has to be static, because the row below keeps just the address of this set.
    static const WordSet jumps{"break", "continue", "throw", "try", "switch", "catch", "finally"};
    // Designated initialisers must follow the order in which CLikeSyntax declares its fields, so a
    // new entry goes in at its declared place. Being static, the row outlives the parsers that are
    // constructed with it.
    static const CLikeSyntax syntax{
        .keywordStatements = &jumps,
        .keywordForm = {.endsWithBlock = true},
        .plainForm = {.groups = SimpleStatementForm::Groups::counted},
        .strayTokensAreStatements = true,
        .blocksSkipSemis = true,
        .blocksTakeGuard = true,
        .wrapsElseIf = false,
        .whileBodyRule = false,
        .doWithoutTestEndsWithBody = true,
        .returnStopsAtClose = true,
        .bareReturnEndsOnNextToken = true,
        .emptyReturnValueIsNone = true};
    return syntax;
}

AstExprPtr JsParser::buildExpr(int from, int to, int startLine, int endLine) {
    // The namespace has to be written out: inside the class the plain name finds this member and
    // hides the free function.
    return js::buildExpr(*this, from, to, startLine, endLine);
}

// The header decides what the loop does; only "for (;;)" is the plain endless loop.
ForHeader JsParser::readForHeader() {
    bool isAwait = false;
    // In "for await (const x of xs)" the word stands before the parenthesis, so it has to be
    // consumed before the test for "(".
    if (isKeyword(QLatin1String("await"))) {
        isAwait = true;
        advance();
    }
    // Without a "(" both marks stay equal, which gives an empty header and consumes nothing more.
    int start = pos;
    int end = pos;
    if (at(TokKind::lparen)) {
        advance();
        start = pos;
        // Counts the parentheses opened inside the header. In "for (let i = f(0); i < n; i++)" the
        // "(" after f raises the level to 1 and its ")" lowers it to 0 again; the next ")" is met
        // at level 0 and closes the header.
        int level = 0;
        while (!atEnd()) {
            if (at(TokKind::lparen))
                ++level;
            else if (at(TokKind::rparen)) {
                if (level == 0)
                    break;
                --level;
            }
            advance();
        }
        // Taken before the ")" is consumed, so the header text excludes it. If the tokens run out
        // first, the header reaches to eof.
        end = pos;
        if (at(TokKind::rparen))
            advance();
    }
    QString header = joined(*this, start, end);
    // A header of semicolons alone is cleared, so "for (;;)" reports an empty one. "for (; i <
    // n;)" still has text once its semicolons are removed and keeps its header as written,
    // semicolons included.
    QString bare = header;
    bare.remove(QLatin1Char(';'));
    if (bare.trimmed().isEmpty())
        header.clear();
    // Added after the clearing above, so the word is not lost with an empty header. The rule name
    // is worked out from the token range and does not see this prefix.
    if (isAwait)
        header = QStringLiteral("await ") + header;
    return ForHeader{header, forRuleName(*this, start, end)};
}

AstStmtPtr parseStmt(JsParser &p) { return p.readStatement(); }

AstExprPtr parseExpr(JsParser &p) { return p.readExpression(); }

AstStmtList parseStatementTokens(const JsParser &outer, TokWindow bodyTokens) {
    // The window is moved into a parser of its own, so the outer parser's position is not touched.
    // Passing on the depth lets nesting be counted across bodies instead of starting again at
    // zero.
    JsParser body(std::move(bodyTokens), outer.isTypeScript, outer.depth);
    AstStmtList stmts = semantic::parseStatementTokens(
        body, [](JsParser &q) { return q.readStatementInPlace(); }, BodyLoopStyle{/*skipSemis*/ true, /*stopAtNull*/ false});
    if (stmts.empty()) {
        // A body that could not be read still has to tell two bodies apart by its text.
        QStringList texts;
        for (const Tok &t : body.tokens)
            if (t.kind != TokKind::eof && t.kind != TokKind::semi)
                texts.append(t.text.toString());
        // A body that is empty or holds nothing but semicolons falls through and gives an empty
        // list. Otherwise its whole text becomes one simple statement.
        if (!texts.isEmpty())
            return {make<AstSimpleStmt>(body.tokens.front().line, body.tokens.back().line,
                                        collapseWhitespace(body.joinTokenTexts(0, body.lastIndex())))};
    }
    return stmts;
}

// --- declarations ----------------------------------------------------------------------------

namespace {

// Reads two things, both optional: a "<...>" list, then a ": type". Function readers therefore
// call it twice, after the name for the type parameters and after the parameter list for the
// return type.
void skipTypeAnnotation(JsParser &p) {
    if (p.atOperator(QLatin1String("<")))
        p.skipTypeArguments();
    if (!p.at(TokKind::colon))
        return;
    p.advance();
    // The stops leave the token the caller tests next: "{" for a body, "=>" for an arrow function,
    // "=" for an initialiser. In "f(a): string {" it halts at the brace, and the body can still be
    // collected. Parentheses and brackets are crossed as whole groups, so a "," or ")" inside them
    // does not end the type.
    p.skipOverGroupsUntil(kindMask(TokKind::eq, TokKind::semi, TokKind::lbrace, TokKind::arrow, TokKind::comma, TokKind::rparen),
                          kindMask(TokKind::lparen, TokKind::lbracket));
}

void skipDecorator(JsParser &p) {
    p.advance(); // "@"
    while (p.at(TokKind::ident) || p.at(TokKind::dot))
        p.advance();
    p.skipBalanced(TokKind::lparen, TokKind::rparen);
    // The lexer can insert a ";" at the line break after a decorator. Left in place, it would
    // stand between the decorator and the declaration it belongs to.
    while (p.at(TokKind::semi))
        p.advance();
}

// Drops the first and last character without looking at them, so it is meant for string tokens:
// 'fs' gives fs and a pair of quotes gives an empty text. Texts shorter than two characters come
// back unchanged.
QString stripQuotes(const QString &text) { return text.size() < 2 ? text : text.mid(1, text.size() - 2); }

// Consumes up to and including the next ";" outside groups. Groups are crossed whole, so the
// semicolons in "x = function () { a; b; };" do not cut the declaration short. At eof it stops
// without one.
int skipToDeclEnd(JsParser &p) {
    int line = p.cur().line;
    while (!p.atEnd() && !p.at(TokKind::semi)) {
        line = p.cur().line;
        if (p.at(TokKind::lbrace) || p.at(TokKind::lparen) || p.at(TokKind::lbracket))
            skipGroup(p);
        else
            p.advance();
    }
    if (p.at(TokKind::semi))
        p.advance();
    return line;
}

void skipToStatementEnd(JsParser &p) { (void)skipToDeclEnd(p); }

// Looks ahead without moving the position. "namespace N { }" meets the brace first and gives true;
// "function f(): void;" meets the semicolon first and gives false.
bool hasBodyBeforeSemicolon(const JsParser &p) {
    for (int i = p.pos; i <= p.lastIndex(); ++i) {
        const TokKind k = p.tokens[size_t(i)].kind;
        if (k == TokKind::lbrace)
            return true;
        if (k == TokKind::semi || k == TokKind::eof)
            return false;
    }
    return false;
}

// Keywords have a token kind of their own and are passed over, so "function f(" gives f. Stopping
// at "(" and "{" keeps a parameter or a member from being taken for the declaration's name.
std::optional<QString> firstIdentAhead(const JsParser &p) {
    for (int i = p.pos; i <= p.lastIndex(); ++i) {
        const Tok &t = p.tokens[size_t(i)];
        if (t.kind == TokKind::semi || t.kind == TokKind::lbrace || t.kind == TokKind::lparen || t.kind == TokKind::eof)
            return std::nullopt;
        if (t.kind == TokKind::ident)
            return t.text.toString();
    }
    return std::nullopt;
}

// A missing name is no error and consumes nothing: "class {" and "function (" give no name, which
// parseExport relies on for its "default" entries.
std::optional<QString> readName(JsParser &p) {
    if (!p.at(TokKind::ident))
        return std::nullopt;
    QString name = p.cur().text.toString();
    p.advance();
    return name;
}

// The walk of an import or re-export clause up to "from 'module'": the module name, or empty.
QString walkImportClause(JsParser &p, int &endLine) {
    while (!p.atEnd() && !p.at(TokKind::semi)) {
        if (p.isKeyword(QLatin1String("from"))) {
            p.advance();
            if (p.at(TokKind::string)) {
                // In a clause spread over several lines the declaration ends where the module name
                // stands.
                endLine = p.cur().line;
                QString name = stripQuotes(p.cur().text.toString());
                p.advance();
                return name;
            }
            return QString();
        }
        // The braces are crossed as one group, so in "import { from } from 'm'" the inner word is
        // not mistaken for the one before the module name.
        if (p.at(TokKind::lbrace)) {
            p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
            continue;
        }
        endLine = p.cur().line;
        p.advance();
    }
    return QString();
}

AstDeclPtr parseImport(JsParser &p, int startLine, int declStart) {
    p.advance(); // "import"
    QString name;
    int endLine = startLine;
    // "import 'm'" has no clause and names its module at once. The other forms need the walk to
    // "from".
    if (p.at(TokKind::string)) {
        name = stripQuotes(p.cur().text.toString());
        endLine = p.cur().line;
        p.advance();
    } else {
        name = walkImportClause(p, endLine);
    }
    // Whatever follows the module name is consumed too, so it lands in the detail and is not read
    // as a new declaration.
    skipToStatementEnd(p);
    // Which names are imported, and under which aliases, is in the detail.
    return make<AstImportDecl>(startLine, endLine, name, joined(p, declStart, p.pos));
}

// A function at its keyword "function"; the detail is the declaration's whole head from
// `declStart` (decorators, "export", "async", the function's own name, parameters and types).
std::shared_ptr<const AstFunctionDecl> parseFunction(JsParser &p, int startLine, int declStart) {
    p.advance(); // "function"
    if (p.atOperator(QLatin1String("*")))
        p.advance();
    auto name = readName(p);
    // Type parameters here, the return type two lines below; either may be absent.
    skipTypeAnnotation(p);
    p.skipBalanced(TokKind::lparen, TokKind::rparen);
    skipTypeAnnotation(p);
    // Cut before the body is collected, so the detail covers the head and the body counts through
    // its statements.
    const QString head = joined(p, declStart, p.pos);
    if (p.at(TokKind::lbrace)) {
        TokWindow body = p.collectBraceTokens();
        // Has to be read before the window is moved into parseStatementTokens.
        const int endLine = body.back().line;
        return make<AstFunctionDecl>(startLine, endLine, name, parseStatementTokens(p, std::move(body)), head);
    }
    const int from = p.pos;
    const int endLine = skipToDeclEnd(p);
    // A signature without body is another thing than an empty body.
    return make<AstFunctionDecl>(startLine, endLine, name, AstStmtList(), head + QStringLiteral(" ; ") +
                                                                              joined(p, from, p.pos));
}

// A trial read: unless "=>" turns up, the position is put back and null returned, so the caller
// can read the same tokens as a plain value. For "(a + b) * 2" the group is crossed, "*" is found
// where the arrow should be, and the read is undone.
std::shared_ptr<const AstFunctionDecl> parseArrowFunction(JsParser &p, int startLine, std::optional<QString> name,
                                                          int declStart) {
    const int saved = p.pos;
    if (p.isKeyword(QLatin1String("async")))
        p.advance();
    if (p.at(TokKind::lparen)) {
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    } else if (p.at(TokKind::ident)) {
        p.advance();
    } else {
        p.pos = saved;
        return nullptr;
    }
    skipTypeAnnotation(p);
    if (!p.at(TokKind::arrow)) {
        p.pos = saved;
        return nullptr;
    }
    p.advance();
    const QString head = joined(p, declStart, p.pos);
    if (p.at(TokKind::lbrace)) {
        TokWindow body = p.collectBraceTokens();
        const int endLine = body.back().line;
        return make<AstFunctionDecl>(startLine, endLine, std::move(name), parseStatementTokens(p, std::move(body)),
                                     head);
    }
    // An expression body is recorded as a block with one return inside, so "x => x + 1" keeps x +
    // 1 as a returned value.
    const int r = p.cur().line;
    AstExprPtr value = parseExpr(p);
    const int endLine = value->endLine;
    AstStmtList body{make<AstBlock>(r, endLine, AstStmtList{make<AstReturn>(r, endLine, value)})};
    return make<AstFunctionDecl>(startLine, endLine, std::move(name), std::move(body), head);
}

// What follows a function bound to a name, up to the statement's end (".bind(this)", further
// declarators): it belongs to the declaration's detail.
AstDeclPtr withTrailing(JsParser &p, const std::shared_ptr<const AstFunctionDecl> &f, int startLine,
                        std::optional<QString> name) {
    const int from = p.pos;
    skipToStatementEnd(p);
    QString detail = f->detail;
    const QString trailing = joined(p, from, p.pos);
    // A lone ";" adds nothing, so "const f = () => 1" has the same detail with and without its
    // semicolon.
    if (!trailing.isEmpty() && trailing != QLatin1String(";"))
        detail += QStringLiteral(" ") + trailing;
    // Records are const, so a new one is made that shares the body already read. The given name
    // replaces the function's own: "const a = function b() {}" is recorded as a, while b remains
    // visible in the detail.
    return make<AstFunctionDecl>(startLine, f->endLine, std::move(name), f->body, detail);
}

// One record stands for the whole statement and takes the first declarator's name. In "let a = 1,
// b = 2;" the name is a, and ", b = 2" stays within the value text.
AstDeclPtr parseVariableDecl(JsParser &p, int startLine, bool isConst, int declStart) {
    p.advance(); // "const", "let" or "var"
    std::optional<QString> name;
    if (p.at(TokKind::ident)) {
        name = p.cur().text.toString();
        p.advance();
    } else if (p.at(TokKind::lbrace) || p.at(TokKind::lbracket)) {
        // A destructuring pattern gives no single name; its text is kept by the detail.
        skipGroup(p);
    }
    skipTypeAnnotation(p);
    if (p.at(TokKind::eq)) {
        p.advance();
        // "async" alone does not settle it: before "function" it starts a function expression,
        // while "async x => x" is left to the arrow reader.
        if (p.isKeyword(QLatin1String("function")) ||
            (p.isKeyword(QLatin1String("async")) && p.peekNextToken().kind == TokKind::keyword &&
             p.peekNextToken().text == QLatin1String("function"))) {
            if (p.isKeyword(QLatin1String("async")))
                p.advance();
            auto f = parseFunction(p, startLine, declStart);
            return withTrailing(p, f, startLine, name);
        }
        // On null the position is back at the first token after "=", so head and value below split
        // at the right place.
        if (auto f = parseArrowFunction(p, startLine, name, declStart))
            return withTrailing(p, f, startLine, name);
        // Ends just after the "=", as the value is stored in a field of its own.
        const QString head = joined(p, declStart, p.pos);
        const int a = p.pos;
        const int endLine = skipToDeclEnd(p);
        return make<AstVariableDecl>(startLine, endLine, name, p.joinTokenTexts(a, p.pos), isConst, head);
    }
    const int endLine = skipToDeclEnd(p);
    return make<AstVariableDecl>(startLine, endLine, name, QString(), isConst, joined(p, declStart, p.pos));
}

AstDeclPtr parseExport(JsParser &p, int startLine, int declStart) {
    p.advance(); // "export"
    if (p.isKeyword(QLatin1String("default"))) {
        p.advance();
        if (p.isKeyword(QLatin1String("class"))) {
            auto c = std::static_pointer_cast<const AstClassDecl>(parseJsClass(p, startLine, declStart));
            // An unnamed default class or function is entered under "default", which needs a new
            // record because the one just read is const.
            if (!c->name)
                return make<AstClassDecl>(c->startLine, c->endLine, QStringLiteral("default"), c->members, c->detail);
            return c;
        }
        if (p.isKeyword(QLatin1String("function")) ||
            (p.isKeyword(QLatin1String("async")) && p.peekNextToken().kind == TokKind::keyword &&
             p.peekNextToken().text == QLatin1String("function"))) {
            if (p.isKeyword(QLatin1String("async")))
                p.advance();
            auto f = parseFunction(p, startLine, declStart);
            if (!f->name)
                return make<AstFunctionDecl>(f->startLine, f->endLine, QStringLiteral("default"), f->body, f->detail);
            return f;
        }
        // A default export of some other expression has no record type of its own; it is kept as
        // an import record with the expression's text in the detail.
        const int endLine = skipToDeclEnd(p);
        return make<AstImportDecl>(startLine, endLine, QStringLiteral("default"), joined(p, declStart, p.pos));
    }
    if (p.at(TokKind::lbrace) || p.atOperator(QLatin1String("*"))) {
        int endLine = startLine;
        // "export { a } from 'm'" takes the module name m. "export { a }" has no "from", so the
        // walk returns an empty text and the entry is called "export".
        QString name = walkImportClause(p, endLine);
        skipToStatementEnd(p);
        return make<AstImportDecl>(startLine, endLine, name.isEmpty() ? QStringLiteral("export") : name,
                                   joined(p, declStart, p.pos));
    }
    if (p.isKeyword(QLatin1String("class")))
        return parseJsClass(p, startLine, declStart);
    if (p.isKeyword(QLatin1String("async")) && p.peekNextToken().kind == TokKind::keyword &&
        p.peekNextToken().text == QLatin1String("function")) {
        p.advance();
        return parseFunction(p, startLine, declStart);
    }
    if (p.isKeyword(QLatin1String("function")))
        return parseFunction(p, startLine, declStart);
    if (p.isKeyword(QLatin1String("const")) || p.isKeyword(QLatin1String("let")) || p.isKeyword(QLatin1String("var")))
        return parseVariableDecl(p, startLine, p.cur().text == QLatin1String("const"), declStart);
    const int endLine = skipToDeclEnd(p);
    return make<AstImportDecl>(startLine, endLine, QStringLiteral("export"), joined(p, declStart, p.pos));
}

// The text is split at `a`: the value holds what follows "declare", the detail what comes up to
// it. "declare const V: string;" gives the name V, the constant flag, and a value that starts with
// "declare:" and leaves out the final semicolon.
AstDeclPtr parseDeclare(JsParser &p, int startLine, int declStart) {
    p.advance(); // "declare"
    const bool isConst = p.isKeyword(QLatin1String("const"));
    const int a = p.pos;
    // Must run before the tokens are consumed below, since it searches forward from the current
    // position.
    auto name = firstIdentAhead(p);
    int endLine;
    if (hasBodyBeforeSemicolon(p)) {
        // Ends because hasBodyBeforeSemicolon has just found a "{" ahead.
        while (!p.at(TokKind::lbrace))
            p.advance();
        TokWindow body = p.collectBraceTokens();
        endLine = body.back().line;
    } else {
        endLine = skipToDeclEnd(p);
    }
    int b = p.pos;
    if (b > a && p.tokens[size_t(b - 1)].kind == TokKind::semi)
        --b;
    return make<AstVariableDecl>(startLine, endLine, name, QStringLiteral("declare:") + p.joinTokenTexts(a, b),
                                 isConst, joined(p, declStart, a));
}

AstDeclPtr parseInterface(JsParser &p, int startLine, int declStart) {
    p.advance(); // "interface"
    auto name = readName(p);
    skipTypeAnnotation(p);
    // Crosses the heritage clause up to the body. Stopping at ";" as well keeps an interface
    // without a body from running into the next declaration.
    p.skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), kindBit(TokKind::lparen), false);
    int endLine = startLine;
    if (p.at(TokKind::lbrace)) {
        TokWindow body = p.collectBraceTokens();
        endLine = body.back().line;
    } else if (p.at(TokKind::semi)) {
        endLine = p.cur().line;
        p.advance();
    }
    // The members are not read; the whole text keeps them in the hash.
    return make<JsInterfaceDecl>(startLine, endLine, name, joined(p, declStart, p.pos));
}

// For "const enum" the caller has already stepped over "const"; `declStart` still keeps that word
// in the detail.
AstDeclPtr parseEnum(JsParser &p, int startLine, int declStart) {
    p.advance(); // "enum"
    auto name = readName(p);
    QStringList members;
    if (!p.at(TokKind::lbrace)) {
        const int endLine = skipToDeclEnd(p);
        return make<AstEnumDecl>(startLine, endLine, name, members, joined(p, declStart, p.pos));
    }
    p.advance();
    int endLine = startLine;
    int depth = 1;
    while (!p.atEnd() && depth > 0) {
        if (p.at(TokKind::lbrace)) {
            ++depth;
            p.advance();
        } else if (p.at(TokKind::rbrace)) {
            endLine = p.cur().line;
            p.advance();
            --depth;
        } else if (depth == 1 && (p.at(TokKind::ident) || p.at(TokKind::string))) {
            members.append(p.cur().text.toString());
            p.advance();
            if (p.at(TokKind::eq)) {
                p.advance();
                // Runs to the "," or "}" that ends the initialiser, crossing groups whole. In "A =
                // f(1, 2), B" the comma between 1 and 2 is passed over, so the members are A and
                // B. A "}" is left for the outer loop, which takes the end line from it.
                while (!p.atEnd() && !p.at(TokKind::comma) && !p.at(TokKind::rbrace)) {
                    if (p.at(TokKind::lparen) || p.at(TokKind::lbracket) || p.at(TokKind::lbrace))
                        skipGroup(p);
                    else
                        p.advance();
                }
            }
            if (p.at(TokKind::comma))
                p.advance();
        } else {
            p.advance();
        }
    }
    // Initialisers are not in the record; the whole text keeps them in the hash.
    return make<AstEnumDecl>(startLine, endLine, name, members, joined(p, declStart, p.pos));
}

// Declared ahead because the two sides call each other: a namespace reads declarations, and a
// declaration may be a namespace.
AstDeclList parseDeclsCollectingLoose(JsParser &p, QString *loose);

AstDeclPtr parseNamespace(JsParser &p, int startLine, int declStart) {
    p.advance(); // "namespace"
    QString dotted;
    // "A.B.C" arrives as five tokens and is joined back into one name without spaces.
    while (p.at(TokKind::ident) || p.at(TokKind::dot) || p.at(TokKind::string)) {
        dotted += p.cur().text.toString();
        p.advance();
    }
    std::optional<QString> name;
    if (!dotted.isEmpty())
        name = dotted;
    QString detail = joined(p, declStart, p.pos);
    AstDeclList decls;
    int endLine = startLine;
    if (p.at(TokKind::lbrace)) {
        // The body is read where it stands, as its own token list: nested namespaces cost no
        // copies. A namespace body is TypeScript whatever the caller.
        struct RestoreFlag {
            JsParser &parser;
            bool outer;
            // Runs on each way out of the block, so declarations after the namespace are read with
            // the caller's language again.
            ~RestoreFlag() { parser.isTypeScript = outer; }
        } restoreFlag{p, p.isTypeScript};
        p.isTypeScript = true;
        QString loose;
        decls = parseBraceGroupInPlace(p, [&loose](JsParser &q) { return parseDeclsCollectingLoose(q, &loose); });
        // The position is now past the group, so the token before it gives the end line.
        endLine = p.tokens[size_t(p.pos - 1)].line;
        // Texts that no declaration took go into the detail; otherwise a change to them would
        // leave the namespace's hash as it was.
        detail += QStringLiteral(" { ") + loose;
    } else if (p.at(TokKind::semi)) {
        endLine = p.cur().line;
        p.advance();
    }
    return make<JsNamespaceDecl>(startLine, endLine, name, std::move(decls), detail);
}

AstDeclPtr parseTypeAlias(JsParser &p, int startLine, int declStart) {
    p.advance(); // "type"
    auto name = readName(p);
    skipTypeAnnotation(p);
    QString value;
    int endLine;
    if (p.at(TokKind::eq)) {
        p.advance();
        const int a = p.pos;
        endLine = skipToDeclEnd(p);
        int b = p.pos;
        // Leaves the ";" out of the value: "type T = A | B;" and the same alias without a
        // semicolon have the same value.
        if (b > a && p.tokens[size_t(b - 1)].kind == TokKind::semi)
            --b;
        value = joined(p, a, b);
    } else {
        endLine = skipToDeclEnd(p);
    }
    return make<AstTypeAliasDecl>(startLine, endLine, name, value, joined(p, declStart, p.pos));
}

bool nextIsKeyword(const JsParser &p, QLatin1String word) {
    const Tok &n = p.peekNextToken();
    return n.kind == TokKind::keyword && n.text == word;
}

// On null no token has been consumed, so the caller can go on testing the same position.
AstDeclPtr parseTsDecl(JsParser &p, int startLine, int declStart) {
    if (p.isKeyword(QLatin1String("declare")))
        return parseDeclare(p, startLine, declStart);
    if (p.isKeyword(QLatin1String("abstract"))) {
        if (!nextIsKeyword(p, QLatin1String("class")))
            return nullptr;
        p.advance();
        return parseJsClass(p, startLine, declStart);
    }
    if (p.isKeyword(QLatin1String("interface")))
        return parseInterface(p, startLine, declStart);
    if (p.isKeyword(QLatin1String("enum")))
        return parseEnum(p, startLine, declStart);
    // "const enum" starts like a variable, so it has to be caught here, before the caller tries
    // "const" as a variable declaration.
    if (p.isKeyword(QLatin1String("const")) && nextIsKeyword(p, QLatin1String("enum"))) {
        p.advance();
        return parseEnum(p, startLine, declStart);
    }
    if (p.isKeyword(QLatin1String("namespace")))
        return parseNamespace(p, startLine, declStart);
    // "type" also serves as an ordinary name, as in "type = 1"; an identifier must follow for it
    // to open an alias.
    if (p.isKeyword(QLatin1String("type")) && p.peekNextToken().kind == TokKind::ident)
        return parseTypeAlias(p, startLine, declStart);
    return nullptr;
}

} // namespace

AstDeclPtr parseTopLevelDecl(JsParser &p) {
    DepthGuard guard(p.depth);
    // Set before the decorators, so they are part of the detail, while `startLine` below is taken
    // after them and names the line of the declaration proper.
    const int declStart = p.pos;
    while (p.at(TokKind::at))
        skipDecorator(p);
    if (p.atEnd())
        return nullptr;
    const int startLine = p.cur().line;
    if (p.isKeyword(QLatin1String("import")))
        return parseImport(p, startLine, declStart);
    if (p.isKeyword(QLatin1String("export")))
        return parseExport(p, startLine, declStart);
    if (p.isKeyword(QLatin1String("class")))
        return parseJsClass(p, startLine, declStart);
    if (p.isKeyword(QLatin1String("async")) && nextIsKeyword(p, QLatin1String("function"))) {
        p.advance();
        return parseFunction(p, startLine, declStart);
    }
    if (p.isKeyword(QLatin1String("function")))
        return parseFunction(p, startLine, declStart);
    // Has to come before the test for "const" below, which would otherwise take "const enum" for a
    // variable.
    if (p.isTypeScript) {
        if (auto d = parseTsDecl(p, startLine, declStart))
            return d;
    }
    if (p.isKeyword(QLatin1String("const")) || p.isKeyword(QLatin1String("let")) || p.isKeyword(QLatin1String("var")))
        return parseVariableDecl(p, startLine, p.cur().text == QLatin1String("const"), declStart);
    p.skipItem();
    return nullptr;
}

// Consumes nothing when the current token is already one of the stop words.
void skipToNextItem(JsParser &p) {
    static const WordSet stops{QStringLiteral("function"), QStringLiteral("class"),  QStringLiteral("const"),
                                     QStringLiteral("let"),      QStringLiteral("var"),    QStringLiteral("import"),
                                     QStringLiteral("export")};
    while (!p.atEnd() && !(p.at(TokKind::keyword) && stops.contains(p.cur().text)))
        p.advance();
}

namespace {

// The top-level loop from the current token to eof; `loose` receives the texts of the tokens
// that no declaration took, which a namespace's hash has to see.
AstDeclList parseDeclsCollectingLoose(JsParser &p, QString *loose) {
    return parseTopLevelCollectingLoose(
        p, [](const Tok &t) { return t.kind == TokKind::semi; }, parseTopLevelDecl, skipToNextItem, loose, TokKind::semi);
}

} // namespace

// With null as the target, texts that no declaration took are not gathered at file level, as they
// are for a namespace.
AstDeclList parseJsTopLevel(JsParser &p) { return parseDeclsCollectingLoose(p, nullptr); }

AstDeclPtr parseClassMember(JsParser &p) {
    DepthGuard guard(p.depth);
    const int memberStart = p.pos;
    while (p.at(TokKind::at))
        skipDecorator(p);
    if (p.atEnd() || p.at(TokKind::rbrace))
        return nullptr;
    const int startLine = p.cur().line;
    static const WordSet modifiers{QStringLiteral("static"), QStringLiteral("async"), QStringLiteral("get"),
                                         QStringLiteral("set")};
    auto endsModifiers = [](const Tok &t) {
        return t.kind == TokKind::lparen || t.kind == TokKind::eq || t.kind == TokKind::semi ||
               t.kind == TokKind::colon;
    };
    // A word counts as a modifier as long as the next token does not show it to be the name.
    // "static get x()" steps over both words and stops at x; in "get()" the "(" follows directly,
    // so "get" stays and becomes the method's name below.
    while (p.at(TokKind::keyword) && modifiers.contains(p.cur().text) && !endsModifiers(p.peekNextToken()))
        p.advance();
    if (p.at(TokKind::lbrace)) {
        // A static initialisation block: no member, but its braces must not end the class.
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        return nullptr;
    }
    if (p.atOperator(QLatin1String("*")))
        p.advance();
    std::optional<QString> name;
    // A computed name such as "[Symbol.iterator]" gives a member without a name; the bracket text
    // still reaches the detail.
    if (p.at(TokKind::lbracket)) {
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    } else if (p.at(TokKind::ident) || p.at(TokKind::string) || p.at(TokKind::number)) {
        name = p.cur().text.toString();
        p.advance();
    } else if (p.at(TokKind::keyword) && (p.peekNextToken().kind == TokKind::lparen ||
                                          (p.peekNextToken().kind == TokKind::op &&
                                           p.peekNextToken().text == QLatin1String("<")))) {
        // A method named by a keyword ("delete(key)", "get()") is still a method of this class.
        name = p.cur().text.toString();
        p.advance();
    } else {
        // A modifier such as "private" ends here with null while the position still stands on it;
        // the class loop deals with the token.
        return nullptr;
    }
    // Serves both kinds of member: for a method it crosses the type parameters, for a field the ":
    // type". The test for "(" then tells them apart.
    skipTypeAnnotation(p);
    if (p.at(TokKind::lparen)) {
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        skipTypeAnnotation(p);
        const QString head = joined(p, memberStart, p.pos);
        if (p.at(TokKind::lbrace)) {
            TokWindow body = p.collectBraceTokens();
            const int endLine = body.back().line;
            return make<AstFunctionDecl>(startLine, endLine, name, parseStatementTokens(p, std::move(body)), head);
        }
        const int from = p.pos;
        const int endLine = skipToDeclEnd(p);
        return make<AstFunctionDecl>(startLine, endLine, name, AstStmtList(),
                                     head + QStringLiteral(" ; ") + joined(p, from, p.pos));
    }
    const int endLine = skipToDeclEnd(p);
    // The initialiser is not kept as a value; it still counts through the detail.
    return make<AstVariableDecl>(startLine, endLine, name, QString(), false, joined(p, memberStart, p.pos));
}

AstDeclPtr parseJsClass(JsParser &p, int startLine, int declStart) {
    DepthGuard guard(p.depth);
    p.advance(); // "class"
    auto name = readName(p);
    // Parentheses in the heritage clause are crossed whole, so in "class A extends mix({ x: 1 })
    // {" the brace inside the call is not taken for the class body.
    p.skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), kindBit(TokKind::lparen), false);
    QString detail = joined(p, declStart, p.pos);
    // Without a body the class ends on its first line, and the token that stopped the search is
    // left for the caller.
    if (!p.at(TokKind::lbrace))
        return make<AstClassDecl>(startLine, startLine, name, AstDeclList(), detail);
    p.advance();
    AstDeclList members;
    QStringList loose;
    // Results of parseClassMember go to `members`, and the texts of tokens that made none go to
    // `loose`. After a failed member, recovery may run as far as the brace that closes this class.
    readMemberLoop(p, parseClassMember, [](JsParser &q) { q.skipToEnclosingClose(); }, looseOrMember(p, members, loose), MemberLoopStyle{true, false});
    // Read before the "}" is consumed, so it is the brace's own line; if the tokens ran out, it is
    // the line of the eof token.
    const int endLine = p.cur().line;
    if (p.at(TokKind::rbrace))
        p.advance();
    // Tokens that became no member (modifiers such as "private") still change the class.
    if (!loose.isEmpty())
        detail += QStringLiteral(" { ") + collapseWhitespace(loose.join(QLatin1Char(' ')));
    return make<AstClassDecl>(startLine, endLine, name, std::move(members), detail);
}

} // namespace pelidorn::semantic::js
