/*
 * Skims Dart tokens into declaration records and hands them to the shared conversion. A top-level
 * item is chosen by its keyword; whatever has none is read as a function or variable whose name is
 * found by a scan, and class members take that same route through parseMemberDecl and
 * parseDeclRest. All readers move the one cursor pos, and itemStart, fixed before annotations and
 * modifiers, marks where the text kept in a record begins. Braced function bodies are read by a
 * second parser over their own tokens, while class members are read in place.
 */
#include "semantic/lang/dart/dart_front_end.h"

#include "semantic/c_like_statements.h"
#include "semantic/rewrite_rules.h"

#include <QSet>

namespace pelidorn::semantic::dart {

namespace {

// The kind is tested as well as the text, so an identifier or string spelled like a modifier does
// not match.
bool isWord(const Tok &t, const WordSet &words) { return t.kind == TokKind::keyword && words.contains(t.text); }

// Without "const" and "final": scanDeclName steps over them before a variable, and the lookahead
// in parseTopLevelDecl handles "final class".
const WordSet &topModifiers() {
    static const WordSet w{"abstract", "external", "static", "late", "covariant", "required", "factory",
                                 "deferred"};
    return w;
}
const WordSet &memberModifiers() {
    static const WordSet w{"abstract", "external", "static", "late",  "covariant",
                                 "required", "factory",  "const",  "final"};
    return w;
}

// hasParams is false just for a getter. An empty name means that the scan stopped before it met
// one.
struct DeclName {
    std::optional<QString> name;
    bool hasParams = true;
};

const CLikeSyntax &dartSyntax() {
    // Static because the syntax record below keeps the address of this set. swapsNegatedIf belongs
    // with ifNegSwap = false in dartDescription: a negated if is swapped once, while reading, and
    // must not be swapped again by a rewrite rule.
    static const WordSet keywordStatements{"break", "continue", "throw", "try", "switch", "assert", "await"};
    static const CLikeSyntax syntax{
        .keywordStatements = &keywordStatements,
        .keywordForm = {.groups = SimpleStatementForm::Groups::parens},
        .conditionBySkip = true,
        .swapsNegatedIf = true};
    return syntax;
}

class DartParser : public CLikeParser {
public:
    // depth is the nesting level to start from. parseDeclRest passes its own, so a body read by a
    // fresh parser goes on counting instead of starting again at zero.
    DartParser(TokList tokens, int depth = 0) : CLikeParser(std::move(tokens), dartSyntax(), depth) {}
    DartParser(TokWindow tokens, int depth = 0) : CLikeParser(tokens, dartSyntax(), depth) {}

    AstDeclPtr parseTopLevelDecl();
    void skipToNextItem();
    AstStmtPtr parseStmt() { return readStatement(); }

private:
    bool isOp(QLatin1String text) const { return atOperator(text); }
    void skipAnnotation();

    AstDeclPtr parseMemberDecl(int startLine, int itemStart, bool inClass);
    DeclName scanDeclName();
    AstDeclPtr parseDeclRest(int startLine, int itemStart, std::optional<QString> name, bool hasParams);
    AstDeclPtr parseEnum(int startLine, int itemStart);
    AstDeclPtr parseTypedef(int startLine, int itemStart);
    AstDeclPtr parseImport(int startLine, int itemStart);
    AstDeclPtr parseClass(int startLine, int itemStart);
    AstDeclPtr parseClassMember();

    // The statements themselves are read by the shared C-like reader; these are its Dart hooks.
    AstExprPtr parseExpr() { return readExpression(); }
    ForHeader readForHeader() override;
    AstExprPtr buildExpr(int from, int to, int startLine, int endLine) override;
};

// "@name", "@a.b" or "@a.b(...)". Only a dot joins two words: in "@override int f()" the type
// and the name after the annotation belong to the declaration.
void DartParser::skipAnnotation() {
    advance(); // @
    if (at(TokKind::ident) || at(TokKind::keyword))
        advance();
    // Both the dot and a word after it are required before anything is consumed, so each round
    // takes exactly two tokens.
    while (at(TokKind::dot) && (peekNextToken().is(TokKind::ident) || peekNextToken().is(TokKind::keyword))) {
        advance();
        advance();
    }
    skipBalanced(TokKind::lparen, TokKind::rparen);
}

AstDeclPtr DartParser::parseTopLevelDecl() {
    // Taken before annotations and modifiers are passed, so that they end up in the record's text
    // and a change to one of them shows.
    const int itemStart = pos;
    while (at(TokKind::at))
        skipAnnotation();
    while (isWord(cur(), topModifiers()))
        advance();
    if (atEnd())
        return nullptr;
    // Class modifiers ("sealed class", "base mixin", "final class", "interface class"): the
    // declaration is the class, and the modifiers stay in its detail.
    {
        static const WordSet classModifiers{"sealed", "base", "interface", "final", "abstract"};
        // Looks ahead without moving pos. In "sealed class A" k stops at "class" and pos follows;
        // in "final int x = 1;" it stops at "int" and pos stays, so "final" is left to the name
        // scan. Both token kinds are accepted because "final" is a keyword here while "sealed" is
        // an identifier.
        int k = pos;
        while (classModifiers.contains(tokenAt(k).text) &&
               (tokenAt(k).is(TokKind::ident) || tokenAt(k).is(TokKind::keyword)))
            ++k;
        if (k > pos && (tokenAt(k).is(TokKind::keyword, QLatin1String("class")) ||
                        tokenAt(k).is(TokKind::keyword, QLatin1String("mixin"))))
            pos = k;
    }
    const int startLine = cur().line;
    if (at(TokKind::keyword)) {
        const QStringView w = cur().text;
        if (w == QLatin1String("import") || w == QLatin1String("export") || w == QLatin1String("library") ||
            w == QLatin1String("part"))
            return parseImport(startLine, itemStart);
        if (w == QLatin1String("class") || w == QLatin1String("mixin") || w == QLatin1String("extension"))
            return parseClass(startLine, itemStart);
        if (w == QLatin1String("enum"))
            return parseEnum(startLine, itemStart);
        if (w == QLatin1String("typedef"))
            return parseTypedef(startLine, itemStart);
    }
    return parseMemberDecl(startLine, itemStart, false);
}

// Stops before a keyword that opens a directive or type, or just past a "}". It consumes nothing
// if the cursor is already on such a keyword.
void DartParser::skipToNextItem() {
    static const WordSet starts{"class",   "mixin",   "extension", "enum", "typedef",
                                      "import",  "export",  "library",   "part"};
    while (!atEnd()) {
        if (isWord(cur(), starts))
            return;
        // Remembered before advance, which changes the current token. Going on after a "}" lets a
        // plain function be found again, which no word in the set announces.
        const bool close = at(TokKind::rbrace);
        advance();
        if (close)
            return;
    }
}

// Expects annotations and modifiers to be passed already. The untyped "get x", "set x" and
// "operator ==" are handled first; anything that may have a type in front goes to scanDeclName.
// Every path that finds a name ends in parseDeclRest with the cursor just behind it.
AstDeclPtr DartParser::parseMemberDecl(int startLine, int itemStart, bool inClass) {
    // "get" and "set" are names too: "get(key)" is a method called get.
    const bool accessorKeyword = (isKeyword(QLatin1String("get")) || isKeyword(QLatin1String("set"))) &&
                                 !peekNextToken().is(TokKind::lparen) &&
                                 !peekNextToken().is(TokKind::op, QLatin1String("<"));
    if (accessorKeyword) {
        const bool setter = isKeyword(QLatin1String("set"));
        advance();
        std::optional<QString> name = takeIdent();
        return parseDeclRest(startLine, itemStart, std::move(name), setter);
    }
    if (isKeyword(QLatin1String("operator"))) {
        advance();
        std::optional<QString> name;
        if (at(TokKind::op) || at(TokKind::eq) || at(TokKind::bang)) {
            name = cur().text.toString();
            advance();
        } else if (at(TokKind::lbracket)) {
            // The lexer has no "[]" token, so the name is put together from its pieces: "operator
            // []=(i, v)" takes "[", "]" and "=", is named "[]=" and leaves the "(" for
            // parseDeclRest.
            advance();
            if (at(TokKind::rbracket))
                advance();
            name = QStringLiteral("[]");
            if (at(TokKind::eq)) {
                advance();
                name = QStringLiteral("[]=");
            }
        }
        return parseDeclRest(startLine, itemStart, std::move(name), true);
    }
    DeclName scanned = scanDeclName();
    if (!scanned.name) {
        skipItem();
        if (!inClass)
            return nullptr;
        // A member that could not be named still belongs to its class: it is kept by its text.
        const QString text = joinTokenTexts(itemStart, pos);
        // A stray ";" between members is no declaration and leaves no record.
        if (text.isEmpty() || text == QLatin1String(";"))
            return nullptr;
        // The text is not empty here, so at least one token was taken and pos - 1 is a valid
        // index. The max keeps the record from ending before it starts.
        return make<AstVariableDecl>(startLine, std::max(startLine, tokenAt(pos - 1).line), std::nullopt, text);
    }
    return parseDeclRest(startLine, itemStart, std::move(scanned.name), scanned.hasParams);
}

// Getters, setters and operators after a return type ("int get size", "bool operator ==") are
// named like the untyped forms: after the keyword, and a getter has no parameter list.
DeclName DartParser::scanDeclName() {
    static const WordSet stepOver{"void", "dynamic", "Function", "var", "final", "const", "this", "super"};
    // Each identifier replaces the one before, so the name is the last one ahead of the stopping
    // token. In "Map<String, int> counts = {}" Map is taken first, its type arguments are skipped,
    // counts replaces it, and "=" ends the scan.
    DeclName out;
    while (!atEnd()) {
        switch (cur().kind) {
        case TokKind::lparen:
        case TokKind::eq:
        case TokKind::arrow:
        case TokKind::semi:
        case TokKind::comma:
        case TokKind::lbrace:
            return out;
        case TokKind::rbrace:
            // The enclosing body closes before the declaration got anywhere, so an identifier
            // already seen is dropped and the item counts as nameless. The brace stays unread.
            return DeclName{};
        case TokKind::ident:
            out.name = cur().text.toString();
            advance();
            continue;
        // Parts of a type or a dotted name: "io.File? f" passes through io and File and ends with
        // f, and "Point.origin(" ends with origin.
        case TokKind::dot:
        case TokKind::question:
        case TokKind::bang:
            advance();
            continue;
        case TokKind::lbracket:
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
            continue;
        case TokKind::keyword:
            if (stepOver.contains(cur().text)) {
                advance();
                continue;
            }
            if ((isKeyword(QLatin1String("get")) || isKeyword(QLatin1String("set"))) &&
                (peekNextToken().is(TokKind::lparen) || peekNextToken().is(TokKind::op, QLatin1String("<")))) {
                out.name = cur().text.toString(); // a method named get or set
                advance();
                return out;
            }
            if ((isKeyword(QLatin1String("get")) || isKeyword(QLatin1String("set"))) &&
                peekNextToken().is(TokKind::ident)) {
                // Has to be set before advance, while the cursor is still on "get" or "set". "int
                // get size" gives the name size without parameters.
                out.hasParams = isKeyword(QLatin1String("set"));
                advance();
                out.name = cur().text.toString();
                advance();
                return out;
            }
            if (isKeyword(QLatin1String("operator"))) {
                advance();
                if (at(TokKind::op) || at(TokKind::eq) || at(TokKind::bang)) {
                    out.name = cur().text.toString();
                    advance();
                } else if (at(TokKind::lbracket)) {
                    advance();
                    if (at(TokKind::rbracket))
                        advance();
                    out.name = QStringLiteral("[]");
                    if (at(TokKind::eq)) {
                        advance();
                        out.name = QStringLiteral("[]=");
                    }
                }
                return out;
            }
            return out;
        case TokKind::op:
            // In a declaration's head "<" opens type arguments or type parameters, not a
            // comparison, so it can be skipped as a group: "T pick<T>(" keeps the name pick.
            if (isOp(QLatin1String("<"))) {
                skipTypeArguments();
                continue;
            }
            return out;
        default:
            return out;
        }
    }
    return out;
}

// Reads what follows the name in the fixed order of Dart's grammar: type parameters, parameters,
// initializer list, async marker. The next token then decides the record: "{" or "=>" makes a
// function, "=", "," or ";" a variable, and anything else a function without a body.
AstDeclPtr DartParser::parseDeclRest(int startLine, int itemStart, std::optional<QString> name, bool hasParams) {
    // Type parameters of ordinary names were passed by scanDeclName. This serves names that end
    // the scan at once, such as the method called get in "get<T>(key)".
    if (isOp(QLatin1String("<")))
        skipTypeArguments();
    if (hasParams && at(TokKind::lparen))
        skipBalanced(TokKind::lparen, TokKind::rparen);
    // A constructor's initializer list. Parenthesised groups are passed whole, so in "A() : f =
    // g({1: 2}) {" the brace inside the call is not mistaken for the start of the body.
    if (at(TokKind::colon)) {
        skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi, TokKind::arrow), kindBit(TokKind::lparen), false);
    }
    while (isKeyword(QLatin1String("async")) || isKeyword(QLatin1String("sync"))) {
        advance();
        if (isOp(QLatin1String("*")))
            advance();
    }
    // Modifiers, the return type, type parameters, parameters, an initializer list and "async".
    const QString signature = joinTokenTexts(itemStart, pos);
    if (at(TokKind::lbrace)) {
        // The body gets a parser and token list of its own, so reading its statements cannot run
        // on into the next declaration.
        DartParser fresh(collectBraceTokens(), depth);
        const int endLine = fresh.tokens.back().line;
        AstStmtList body = parseStatementTokens(fresh, [](DartParser &p) { return p.parseStmt(); },
                                                BodyLoopStyle{false, true});
        return make<AstFunctionDecl>(startLine, endLine, std::move(name), std::move(body), signature);
    }
    if (at(TokKind::arrow)) {
        advance();
        const int exprLine = cur().line;
        AstExprPtr value = parseExpr();
        int endLine = std::max(exprLine, value->endLine);
        if (at(TokKind::semi)) {
            endLine = cur().line;
            advance();
        }
        // An arrow body is recorded as a block with a single return: "f() => 1;" gets the
        // statement that "{ return 1; }" spells out. Without a closing ";" the record ends with
        // the expression.
        AstStmtList body{make<AstBlock>(exprLine, endLine, AstStmtList{make<AstReturn>(exprLine, endLine, value)})};
        return make<AstFunctionDecl>(startLine, endLine, std::move(name), std::move(body), signature);
    }
    if (at(TokKind::eq) || at(TokKind::comma)) {
        // An initializer, or more names ("int a, b;"): a variable whose rest runs to the ";".
        const int restStart = pos;
        // Counts open brackets of all three kinds, so the inner ";" of "f = () { x; };" is passed
        // at level 1 and the last one ends the rest. A "}" at level 0 closes the enclosing body
        // and is left unread. In "int a, b = 2;" the record is named a, and b is kept in the rest.
        int level = 0;
        while (!atEnd() && !(level == 0 && at(TokKind::semi))) {
            if (at(TokKind::lparen) || at(TokKind::lbrace) || at(TokKind::lbracket))
                ++level;
            else if ((at(TokKind::rparen) || at(TokKind::rbrace) || at(TokKind::rbracket)) && level > 0)
                --level;
            else if (level == 0 && at(TokKind::rbrace))
                break;
            advance();
        }
        const QString rest = joinTokenTexts(restStart, pos);
        const int endLine = cur().line;
        if (at(TokKind::semi))
            advance();
        return make<AstVariableDecl>(startLine, endLine, std::move(name), rest, false, signature);
    }
    // No value and no body: a field "int x;" and an abstract "void f();" both become variable
    // records, told apart by the signature in their detail.
    if (at(TokKind::semi)) {
        const int endLine = cur().line;
        advance();
        return make<AstVariableDecl>(startLine, endLine, std::move(name), QString(), false, signature);
    }
    // Stops at the first ";" or "}" without counting brackets. The detail is joined anew instead
    // of reusing signature, so that the tokens passed here are part of it.
    while (!atEnd() && !at(TokKind::semi) && !at(TokKind::rbrace))
        advance();
    const int endLine = cur().line;
    const QString detail = joinTokenTexts(itemStart, pos);
    if (at(TokKind::semi))
        advance();
    return make<AstFunctionDecl>(startLine, endLine, std::move(name), AstStmtList(), detail);
}

AstDeclPtr DartParser::parseEnum(int startLine, int itemStart) {
    advance(); // enum
    std::optional<QString> name = takeIdent();
    // Passes "with" and "implements" clauses, which are kept through the joined text.
    while (!atEnd() && !at(TokKind::lbrace) && !at(TokKind::semi))
        advance();
    // An enum without a body is still recorded. It ends at the line of its ";", or at its start
    // line when the input runs out.
    if (!at(TokKind::lbrace)) {
        const int endLine = at(TokKind::semi) ? cur().line : startLine;
        const QString detail = joinTokenTexts(itemStart, pos);
        if (at(TokKind::semi))
            advance();
        return make<AstEnumDecl>(startLine, endLine, std::move(name), QStringList(), detail);
    }
    advance(); // {
    QStringList members;
    while (!atEnd() && !at(TokKind::rbrace) && !at(TokKind::semi)) {
        if (!at(TokKind::ident)) {
            advance();
            continue;
        }
        // In "a<int>(1), b.named(2);" a and b are collected. The type arguments, the constructor
        // name and the argument lists are stepped over below, so that no word in them is listed as
        // a value.
        members << cur().text.toString();
        advance();
        skipTypeArguments();
        skipBalanced(TokKind::lparen, TokKind::rparen);
        if (at(TokKind::dot)) {
            advance();
            if (at(TokKind::ident))
                advance();
            skipBalanced(TokKind::lparen, TokKind::rparen);
        }
    }
    // The ";" ends the values and begins the fields and methods. Braced groups are passed whole,
    // so the "}" reached is the enum's own and not that of a method.
    if (at(TokKind::semi)) {
        skipOverGroupsUntil(kindBit(TokKind::rbrace), kindBit(TokKind::lbrace), false);
    }
    const int endLine = cur().line;
    if (at(TokKind::rbrace))
        advance();
    // The members' arguments and an enhanced enum's fields and methods are no nodes: the whole
    // enum text is the detail.
    return make<AstEnumDecl>(startLine, endLine, std::move(name), std::move(members), joinTokenTexts(itemStart, pos));
}

AstDeclPtr DartParser::parseTypedef(int startLine, int itemStart) {
    advance(); // typedef
    std::optional<QString> name = takeIdent();
    skipOverGroupsUntil(kindBit(TokKind::semi), kindBit(TokKind::lparen));
    const int endLine = cur().line;
    if (at(TokKind::semi))
        advance();
    // The aliased type is not passed separately; the joined text holds it, so a changed target
    // changes the detail.
    return make<AstTypeAliasDecl>(startLine, endLine, std::move(name), QString(), joinTokenTexts(itemStart, pos));
}

// Cuts the quotes off by length: r'a.dart' has 9 characters, and mid(2, 6) leaves a.dart. Triple
// quotes are tested before single ones, since they begin with the same character. The size checks
// matter for an unfinished literal: a lone quote would give the length -1, which mid takes as the
// whole rest.
QString unquoteImportPath(const QString &text) {
    if (text.startsWith(QLatin1Char('r')))
        return text.size() < 3 ? QString() : text.mid(2, text.size() - 3);
    if (text.startsWith(QLatin1String("'''")) || text.startsWith(QLatin1String("\"\"\"")))
        return text.size() < 6 ? QString() : text.mid(3, text.size() - 6);
    return text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
}

AstDeclPtr DartParser::parseImport(int startLine, int itemStart) {
    advance(); // import, export, library or part
    QString path;
    // The path is filled just from a string directly after the keyword. In "library a.b;" and
    // "part of 'x.dart';" another word comes first, so the path stays empty and the detail carries
    // the difference.
    if (at(TokKind::string)) {
        path = unquoteImportPath(cur().text.toString());
        advance();
    }
    // The condition in "import 'a.dart' if (dart.library.io) 'b.dart';" is passed as a group, and
    // the alternative path goes into the detail.
    skipOverGroupsUntil(kindBit(TokKind::semi), kindBit(TokKind::lparen), false);
    const int endLine = cur().line;
    // The directive's keyword, "as", "show", "hide", "deferred" and a library name.
    const QString detail = joinTokenTexts(itemStart, pos);
    if (at(TokKind::semi))
        advance();
    return make<AstImportDecl>(startLine, endLine, path, detail);
}

AstDeclPtr DartParser::parseClass(int startLine, int itemStart) {
    DepthGuard guard(depth);
    const bool extension = isKeyword(QLatin1String("extension"));
    advance(); // class, mixin or extension
    // In "mixin class A" the advance above took just "mixin".
    if (isKeyword(QLatin1String("class")))
        advance();
    // "extension type Name(...)" is named by the word after "type".
    if (extension && at(TokKind::ident, QLatin1String("type")) && peekNextToken().is(TokKind::ident))
        advance();
    // In "extension type on X" a keyword follows "type", so the word was not skipped above and is
    // itself the name.
    std::optional<QString> name = takeIdent();
    // Groups are passed whole, so a brace inside the parentheses of "extension type P(({int a}) r)
    // {" does not count as the start of the members.
    skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), kindMask(TokKind::lparen, TokKind::lbracket));
    // The header: modifiers, type parameters, extends, with, implements and on clauses.
    const QString detail = joinTokenTexts(itemStart, pos);
    AstDeclList members;
    const int endLine = readMembersOrSemi(startLine, [&] {
        // Recovery differs from the top level: skipToNextItem could step past the brace that
        // closes this class and read what follows as members.
        readMemberLoop(
            *this, [](DartParser &p) { return p.parseClassMember(); }, [](DartParser &p) { p.skipToEnclosingClose(); },
            [&members](int, AstDeclPtr m) {
                // parseClassMember gives null for a stray ";" or when the class closes, and
                // neither is a member.
                if (m)
                    members.push_back(std::move(m));
            },
            MemberLoopStyle{false, true});
    });
    return make<AstClassDecl>(startLine, endLine, std::move(name), std::move(members), detail);
}

AstDeclPtr DartParser::parseClassMember() {
    const int itemStart = pos;
    while (at(TokKind::at))
        skipAnnotation();
    while (isWord(cur(), memberModifiers()))
        advance();
    // The closing brace is not consumed here, because it belongs to the class and not to a member.
    if (atEnd() || at(TokKind::rbrace))
        return nullptr;
    return parseMemberDecl(cur().line, itemStart, true);
}

// Statements.

// The header, parentheses included, is the loop's detail: what it iterates over.
ForHeader DartParser::readForHeader() {
    // The search below runs from headerFrom + 1 to headerTo - 1, leaving out the outer
    // parentheses, so that the header's own tokens lie at depth 0.
    const int headerFrom = pos;
    skipBalanced(TokKind::lparen, TokKind::rparen);
    const int headerTo = pos;
    // An "in" at depth 0 before any ";" makes it a for-in.
    const int mark = firstAtTopLevel(headerFrom + 1, headerTo - 1, kindBit(TokKind::semi), {QLatin1String("in")});
    // The hit is a ";" or an "in", and of these just "in" is a keyword. "(var x in xs)" is a
    // for-in; "(var i = 0; i < n; i++)" hits ";" first, and a header with neither gives a negative
    // mark, so both take the C form.
    const bool forIn = mark >= 0 && tokenAt(mark).is(TokKind::keyword);
    return ForHeader{joinTokenTexts(headerFrom, headerTo), forIn ? rule::forInToWhile : rule::forCToWhile};
}

AstExprPtr DartParser::buildExpr(int from, int to, int startLine, int endLine) {
    static const ExprForm form; // "c ? a : b", "!"
    // Expression text is joined by the same function as signatures and details, so spacing is
    // normalised alike in all of them.
    return readExprRecord(*this, from, to, startLine, endLine, form, [this](int a, int b) { return joinTokenTexts(a, b); });
}

// Conversion.

AstDeclList readTopLevel(DartParser &parser) {
    // Used by parseDartDecls and parseDart alike, so both split a source into the same items.
    return parseTopLevel(
        parser, [](const Tok &) { return false; },
        [](DartParser &p) { return p.parseTopLevelDecl(); },
        [](DartParser &p) { p.skipToNextItem(); });
}

} // namespace

const ConversionRow &conversionRow() {
    // Copies the rules out of the lexer's description, which is built at this point if nothing has
    // asked for it yet.
    static const ConversionRow row{.rules = dartDescription().rules};
    return row;
}

DartParseResult parseDartDecls(const QString &text) {
    return parsedDeclsOf<DartParser>(text, &lexDart, &readTopLevel);
}

// Expects the text without the outer braces. It uses the same loop style as parseDeclRest, so that
// a body read alone is split like one read within its function, but nesting is counted from zero.
AstStmtList parseDartBody(const QString &bodyText) {
    DartParser parser(lexDart(bodyText));
    return parseStatementTokens(parser, [](DartParser &p) { return p.parseStmt(); }, BodyLoopStyle{false, true});
}

UsirNodePtr parseDart(const QString &text) {
    return parseEntry(QStringLiteral("dart"), text, conversionRow(), [](const QString &t) { return DartParser(lexDart(t)); },
                      &readTopLevel);
}

} // namespace pelidorn::semantic::dart
