/*
 * Turns Java tokens into declaration and statement records, and supplies the hooks that turn those
 * records into nodes. One cursor, `pos`, moves forward through the tokens: annotations and
 * modifiers are read first, then the keyword or the token after the name decides which record is
 * built. Each method body is cut out and read by a parser of its own, through the statement reader
 * shared with other C-like languages. A detail is joined from token positions, so it has to be
 * taken at the moment the cursor stands at the end of the header. Conversion runs afterwards on
 * the finished records and needs no tokens.
 */
#include "semantic/lang/java/java_front_end.h"

#include "semantic/c_like_statements.h"
#include "semantic/rewrite_rules.h"

#include <QSet>

namespace pelidorn::semantic::java {

namespace {

// "default" and "synchronized" are also statement words in Java; they count as modifiers here
// because this is asked only where a declaration may start.
bool isModifierWord(const Tok &t) {
    static const WordSet words{"public",   "private",  "protected", "static",   "final",
                                     "abstract", "native",   "synchronized", "transient", "volatile",
                                     "strictfp", "default",  "sealed",    "non-sealed"};
    return t.kind == TokKind::keyword && words.contains(t.text);
}

// The syntax holds a pointer to the word set, so both are static and outlive each parser that uses
// them.
const CLikeSyntax &javaSyntax() {
    static const WordSet keywordStatements{"break",        "continue", "throw", "try",   "switch", "assert",
                                           "synchronized", "yield",    "catch", "finally"};
    static const CLikeSyntax syntax{
        .keywordStatements = &keywordStatements,
        .keywordForm = {.endsWithBlock = true},
        .tryTakesClauses = true,
        .conditionBySkip = true};
    return syntax;
}

class JavaParser : public CLikeParser {
public:
    JavaParser(TokList tokens, int depth = 0) : CLikeParser(std::move(tokens), javaSyntax(), depth) {}
    // Reads a window of tokens another parser has cut out; parseBody uses it and passes its own
    // depth on, so nesting keeps counting across parsers.
    JavaParser(TokWindow tokens, int depth = 0) : CLikeParser(tokens, javaSyntax(), depth) {}

    AstDeclPtr parseTopLevelDecl();
    void recoverTopLevel();
    AstStmtPtr parseStatement() { return readStatement(); }

private:
    // Tells the declaration "@interface X" from the use "@X" by looking one token ahead, without
    // moving the cursor.
    bool isAnnotationTypeDecl() const {
        return at(TokKind::at) && peekNextToken().is(TokKind::keyword, QLatin1String("interface"));
    }
    QStringList parseAnnotations();
    // Annotations and modifiers in any order ("public @Deprecated void f()" is a method like any
    // other); returns the annotation names.
    QStringList parseAnnotationsAndModifiers();
    void skipToSemicolon();

    AstDeclPtr parseImport(int startLine);
    AstDeclPtr parseClass(int startLine, int itemStart, QStringList annotations);
    AstDeclPtr parseEnum(int startLine, int itemStart, QStringList annotations);
    void parseMemberList(AstDeclList &members);
    AstDeclPtr parseMember();
    AstDeclPtr parseMethodOrField(int startLine, int itemStart, QStringList annotations);
    std::optional<QString> parseTypeAndName();
    AstDeclPtr finishMember(int startLine, int itemStart, QString name, QStringList annotations);

    // At "{": the statements of the braced body, and its end line (the closing brace's).
    AstStmtList parseBody(int &endLine);
    // The statements themselves are read by the shared C-like reader; these are its Java hooks.
    ForHeader readForHeader() override;
    AstExprPtr buildExpr(int from, int to, int startLine, int endLine) override;
};

// Returns dotted names without arguments: "@a.b.C(x = 1)" gives "a.b.C". The arguments are not
// lost, since the callers' details or texts start before the annotations.
QStringList JavaParser::parseAnnotations() {
    QStringList names;
    // "@interface" has to stay unread here, or parseClass would no longer see the start of an
    // annotation type.
    while (at(TokKind::at) && !isAnnotationTypeDecl()) {
        advance();
        // Only a dot joins two words: in "@Override String f()" the type and the name belong to
        // the method.
        QString name;
        if (at(TokKind::ident)) {
            name = cur().text.toString();
            advance();
        }
        while (at(TokKind::dot) && peekNextToken().is(TokKind::ident)) {
            advance();
            name += QLatin1Char('.') + cur().text.toString();
            advance();
        }
        skipBalanced(TokKind::lparen, TokKind::rparen);
        // An "@" with no identifier after it adds no name, but it has been consumed, so the loop
        // still moves on.
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QStringList JavaParser::parseAnnotationsAndModifiers() {
    QStringList names;
    // Each round takes annotations, then modifiers, and the loop ends with the first round that
    // moves nothing. For "public @Deprecated static void f()", round one takes "public", round two
    // "Deprecated" and "static", and round three stops at "void".
    for (;;) {
        const int before = pos;
        names << parseAnnotations();
        while (isModifierWord(cur()))
            advance();
        // "non-sealed" is lexed as "non", "-", "sealed".
        if (at(TokKind::ident, QLatin1String("non")) && tokenAt(pos + 1).is(TokKind::op, QLatin1String("-")) &&
            tokenAt(pos + 2).is(TokKind::keyword, QLatin1String("sealed"))) {
            pos += 3;
        }
        if (pos == before)
            return names;
    }
}

// Counts no brackets, which is enough for its one use, the package line. The semicolon is consumed
// too.
void JavaParser::skipToSemicolon() {
    while (!atEnd() && !at(TokKind::semi))
        advance();
    advance();
}

// Null can mean the end of the text, a package line that was consumed, or a token that starts no
// declaration. In the last case that token is left unread, and recoverTopLevel is the way past it.
AstDeclPtr JavaParser::parseTopLevelDecl() {
    const int itemStart = pos;
    QStringList annotations = parseAnnotationsAndModifiers();
    if (atEnd())
        return nullptr;
    const int startLine = cur().line;
    if (isKeyword(QLatin1String("package"))) {
        skipToSemicolon();
        return nullptr;
    }
    if (isKeyword(QLatin1String("import")))
        return parseImport(startLine);
    if (isAnnotationTypeDecl() || isKeyword(QLatin1String("class")) || isKeyword(QLatin1String("interface")) ||
        isKeyword(QLatin1String("record")))
        return parseClass(startLine, itemStart, std::move(annotations));
    if (isKeyword(QLatin1String("enum")))
        return parseEnum(startLine, itemStart, std::move(annotations));
    return nullptr;
}

// Skips to the next word that can start a declaration, which stays unread, or just past the next
// closing brace, whatever its depth. If the cursor is already on such a word, nothing moves.
void JavaParser::recoverTopLevel() {
    static const WordSet starts{"class", "interface", "enum", "record", "import", "package"};
    while (!atEnd()) {
        if (at(TokKind::keyword) && starts.contains(cur().text))
            return;
        const bool close = at(TokKind::rbrace);
        advance();
        if (close)
            return;
    }
}

AstDeclPtr JavaParser::parseImport(int startLine) {
    advance();
    // "import static" names a member, not a type: it stays in the detail.
    QString detail;
    if (isKeyword(QLatin1String("static"))) {
        detail = QStringLiteral("static");
        advance();
    }
    // The pieces are joined without spaces, so "import static a.b.C.*;" gives the path "a.b.C.*"
    // with the detail "static", however the source was spaced.
    QString path;
    while (!atEnd() && !at(TokKind::semi)) {
        path += cur().text.toString();
        advance();
    }
    // Read before the semicolon is consumed; afterwards the current token could already be on a
    // later line.
    const int endLine = cur().line;
    if (at(TokKind::semi))
        advance();
    return make<AstImportDecl>(startLine, endLine, path, detail);
}

AstDeclPtr JavaParser::parseClass(int startLine, int itemStart, QStringList annotations) {
    // Types nested in types come back here through parseMember, so the recursion runs under the
    // guard on the shared depth.
    DepthGuard guard(depth);
    if (at(TokKind::at))
        advance();
    advance(); // class, interface or record
    std::optional<QString> name = takeIdent();
    // Parentheses and brackets are passed as whole groups, so nothing inside a record's component
    // list can end the header: "record P(@A({1}) int x) {" stops at the last brace.
    skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), kindMask(TokKind::lparen, TokKind::lbracket));
    // The header (modifiers, type parameters, extends, implements, record components) is no node.
    const QString detail = joinTokenTexts(itemStart, pos);
    AstDeclList members;
    const int endLine = readMembersOrSemi(startLine, [&] { parseMemberList(members); });
    return make<JavaClassDecl>(startLine, endLine, std::move(name), std::move(members), std::move(annotations),
                               detail);
}

// Reads header, constants and members in that order. An enum cut off before its body, or ended by
// ";", still gives a record, with no constants and no members.
AstDeclPtr JavaParser::parseEnum(int startLine, int itemStart, QStringList annotations) {
    DepthGuard guard(depth);
    advance(); // enum
    std::optional<QString> name = takeIdent();
    skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), 0);
    if (atEnd())
        return make<JavaEnumDecl>(startLine, startLine, std::move(name), QStringList(), AstDeclList(),
                                  std::move(annotations), joinTokenTexts(itemStart, pos));
    if (at(TokKind::semi)) {
        const int endLine = cur().line;
        const QString detail = joinTokenTexts(itemStart, pos);
        advance();
        return make<JavaEnumDecl>(startLine, endLine, std::move(name), QStringList(), AstDeclList(),
                                  std::move(annotations), detail);
    }
    advance(); // {
    QStringList constants;
    // The list ends at ";" when members follow, or at the enum's own closing brace. For "A(1) {
    // void f() {} }, B;" the constants are A and B, because the arguments and body of A are
    // skipped as groups.
    while (!atEnd() && !at(TokKind::rbrace) && !at(TokKind::semi)) {
        const int before = pos;
        // The names are dropped: the constants are plain strings, and their annotations show only
        // in the detail.
        parseAnnotations();
        if (at(TokKind::ident)) {
            constants << cur().text.toString();
            advance();
            skipBalanced(TokKind::lparen, TokKind::rparen);
            skipBalanced(TokKind::lbrace, TokKind::rbrace);
        } else if (pos == before) {
            advance();
        }
    }
    // The constants' arguments and bodies become no node: the header and the whole constant list
    // stay in the detail.
    const QString detail = joinTokenTexts(itemStart, pos);
    AstDeclList members;
    if (at(TokKind::semi)) {
        advance();
        parseMemberList(members);
    }
    const int endLine = cur().line;
    if (at(TokKind::rbrace))
        advance();
    return make<JavaEnumDecl>(startLine, endLine, std::move(name), std::move(constants), std::move(members),
                              std::move(annotations), detail);
}

// A null from parseMember adds nothing to the list; a stray ";" between members ends that way.
void JavaParser::parseMemberList(AstDeclList &members) {
    readMemberLoop(
        *this, [](JavaParser &p) { return p.parseMember(); }, [](JavaParser &p) { p.skipToEnclosingClose(); },
        [&members](int, AstDeclPtr m) {
            if (m)
                members.push_back(std::move(m));
        },
        MemberLoopStyle{false, true});
}

AstDeclPtr JavaParser::parseMember() {
    const int itemStart = pos;
    QStringList annotations = parseAnnotationsAndModifiers();
    // The closing brace belongs to the enclosing type and is left for its reader; annotations or
    // modifiers just before it give no member.
    if (atEnd() || at(TokKind::rbrace))
        return nullptr;
    const int startLine = cur().line;
    // Modifiers are already consumed, so "static {" arrives here at the brace with the detail
    // "static", and a plain initializer has an empty detail.
    if (at(TokKind::lbrace)) {
        // An initializer block runs code like a method without a name; it is read as one, so a
        // change inside it shows.
        const QString detail = joinTokenTexts(itemStart, pos);
        int endLine = startLine;
        AstStmtList body = parseBody(endLine);
        return make<JavaFunctionDecl>(startLine, endLine, std::nullopt, std::move(body), std::move(annotations),
                                      detail);
    }
    if (isAnnotationTypeDecl() || isKeyword(QLatin1String("class")) || isKeyword(QLatin1String("interface")) ||
        isKeyword(QLatin1String("record")))
        return parseClass(startLine, itemStart, std::move(annotations));
    if (isKeyword(QLatin1String("enum")))
        return parseEnum(startLine, itemStart, std::move(annotations));
    return parseMethodOrField(startLine, itemStart, std::move(annotations));
}

// Handles whatever starts with no type keyword: methods, constructors and fields. Type parameters
// of a generic method, as in "<T> T first()", are passed first, so that the search for the name
// starts at the return type.
AstDeclPtr JavaParser::parseMethodOrField(int startLine, int itemStart, QStringList annotations) {
    skipTypeArguments();
    std::optional<QString> name = parseTypeAndName();
    if (name)
        return finishMember(startLine, itemStart, *name, std::move(annotations));
    skipItem();
    // A member that could not be named still belongs to its type: it is kept by its text.
    const QString text = joinTokenTexts(itemStart, pos);
    // A lone ";" is legal between members and declares nothing.
    if (text.isEmpty() || text == QLatin1String(";"))
        return nullptr;
    // The last token read can be a modifier on a line above startLine; the maximum keeps the end
    // from falling before the start.
    return make<JavaVariableDecl>(startLine, std::max(startLine, tokenAt(pos - 1).line), std::nullopt, text,
                                  std::move(annotations), QString());
}

// The name is the last identifier before a token that ends the type-and-name part. In "Map<String,
// Integer> counts = x", Map is noted first, the type arguments are skipped, counts replaces it,
// and "=" returns counts. A constructor needs no case of its own, as its only identifier is the
// name.
std::optional<QString> JavaParser::parseTypeAndName() {
    std::optional<QString> name;
    while (!atEnd()) {
        switch (cur().kind) {
        case TokKind::lparen:
        case TokKind::eq:
        case TokKind::semi:
        case TokKind::comma:
        case TokKind::lbrace:
            return name;
        // The type body closed before the member was complete, so what was read so far may be just
        // a type and is not used as a name.
        case TokKind::rbrace:
            return std::nullopt;
        case TokKind::ident:
            name = cur().text.toString();
            advance();
            continue;
        case TokKind::dot:
            advance();
            continue;
        case TokKind::lbracket:
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
            continue;
        case TokKind::keyword:
            if (isKeyword(QLatin1String("void")) || isKeyword(QLatin1String("var"))) {
                advance();
                continue;
            }
            return name;
        case TokKind::op:
            if (atOperator(QLatin1String("..."))) {
                advance();
                continue;
            }
            if (atOperator(QLatin1String("<"))) {
                skipTypeArguments();
                continue;
            }
            return name;
        default:
            return name;
        }
    }
    return name;
}

// Expects the cursor where parseTypeAndName left it. The current token decides: "(" means a method
// or constructor, "{" a compact constructor, and anything else a field.
AstDeclPtr JavaParser::finishMember(int startLine, int itemStart, QString name, QStringList annotations) {
    if (at(TokKind::lparen)) {
        skipBalanced(TokKind::lparen, TokKind::rparen);
        // Array brackets, "throws" and an annotation element's "default" value up to the body or
        // the ";": all part of the signature.
        skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi, TokKind::rbrace), kindMask(TokKind::lparen, TokKind::lbracket), false);
        const QString detail = joinTokenTexts(itemStart, pos);
        if (at(TokKind::lbrace)) {
            int endLine = startLine;
            AstStmtList body = parseBody(endLine);
            return make<JavaFunctionDecl>(startLine, endLine, name, std::move(body), std::move(annotations), detail);
        }
        // A method without a body ends at its semicolon and gets an empty statement list.
        const int endLine = cur().line;
        if (at(TokKind::semi))
            advance();
        return make<JavaFunctionDecl>(startLine, endLine, name, AstStmtList(), std::move(annotations), detail);
    }
    if (at(TokKind::lbrace)) {
        // A record's compact constructor: a body right after the name.
        const QString detail = joinTokenTexts(itemStart, pos);
        int endLine = startLine;
        AstStmtList body = parseBody(endLine);
        return make<JavaFunctionDecl>(startLine, endLine, name, std::move(body), std::move(annotations), detail);
    }
    // A field. The type and modifiers before the name go into the detail.
    int nameIndex = pos - 1;
    while (nameIndex > itemStart && !(tokenAt(nameIndex).is(TokKind::ident) && tokenAt(nameIndex).text == name))
        --nameIndex;
    const QString detail = joinTokenTexts(itemStart, nameIndex);
    const int restStart = pos;
    // Semicolons inside brackets belong to the initializer. In "Runnable r = () -> { go(); };" the
    // level is 1 at the first ";", so reading goes on; after the brace it is 0 again and the
    // second ";" ends the field. "int a = 1, b = 2;" stays one record, named a.
    int level = 0;
    while (!atEnd() && !(level == 0 && at(TokKind::semi))) {
        if (at(TokKind::lparen) || at(TokKind::lbrace) || at(TokKind::lbracket))
            ++level;
        else if ((at(TokKind::rparen) || at(TokKind::rbrace) || at(TokKind::rbracket)) && level > 0)
            --level;
        else if (at(TokKind::rbrace))
            break; // the type body ends: the field lacked its ";"
        advance();
    }
    const QString rest = joinTokenTexts(restStart, pos);
    const int endLine = cur().line;
    if (at(TokKind::semi))
        advance();
    return make<JavaVariableDecl>(startLine, endLine, name, rest, std::move(annotations), detail);
}

// The body gets its own parser over just its tokens, so a malformed statement cannot read on into
// the next member. This parser continues after the closing brace.
AstStmtList JavaParser::parseBody(int &endLine) {
    JavaParser fresh(collectBraceTokens(), depth);
    // The window's last token carries the closing brace's line.
    endLine = fresh.tokens.back().line;
    return parseStatementTokens(fresh, [](JavaParser &p) { return p.parseStatement(); }, BodyLoopStyle{false, true});
}

// The header, parentheses included, is the loop's detail: what it iterates over.
ForHeader JavaParser::readForHeader() {
    const int headerFrom = pos;
    skipBalanced(TokKind::lparen, TokKind::rparen);
    const int headerTo = pos;
    // A colon at depth 0 before any ";" makes it a for-each.
    const int mark = firstAtTopLevel(headerFrom + 1, headerTo - 1, kindMask(TokKind::semi, TokKind::colon));
    const bool forEach = mark >= 0 && tokenAt(mark).is(TokKind::colon);
    return ForHeader{joinTokenTexts(headerFrom, headerTo), forEach ? rule::forEachToWhile : rule::forCToWhile};
}

// Positions refer to this parser's own tokens, so the text callback has to join from the same
// parser.
AstExprPtr JavaParser::buildExpr(int from, int to, int startLine, int endLine) {
    static const ExprForm form; // "c ? a : b", "!"
    return readExprRecord(*this, from, to, startLine, endLine, form, [this](int a, int b) { return joinTokenTexts(a, b); });
}

// Conversion.

// Annotations follow the name of the method, field or class they are on.
void annotationMarks(const AstDecl &decl, std::vector<UsirNodePtr> &kids) {
    const QStringList *names = nullptr;
    if (auto *f = dynamic_cast<const JavaFunctionDecl *>(&decl))
        names = &f->annotations;
    else if (auto *v = dynamic_cast<const JavaVariableDecl *>(&decl))
        names = &v->annotations;
    else if (auto *c = dynamic_cast<const JavaClassDecl *>(&decl))
        names = &c->annotations;
    if (names)
        appendAnnotations(kids, *names, decl.startLine);
}

// An enum: its constants as names, then its members, whose rules it gathers.
UsirNodePtr convertEnum(const AstDecl &decl, DeclConverter &conv) {
    auto *en = dynamic_cast<const JavaEnumDecl *>(&decl);
    if (!en)
        return nullptr;
    const int s = decl.startLine - 1;
    const int e = decl.endLine - 1;
    std::vector<UsirNodePtr> kids;
    DeclConverter::addName(kids, en->name, en->startLine);
    appendAnnotations(kids, en->annotations, en->startLine);
    // Constants were kept without line numbers, so each of their nodes spans the whole enum.
    for (const QString &constant : en->constants)
        kids.push_back(makeNode(usir::name, constant, s, e));
    QStringList rules;
    conv.addMembers(kids, rules, en->members);
    return makeNode(usir::enum_, std::nullopt, s, e, std::move(kids), normRulesAttrs(rules), detailOf(en->detail));
}

// Shared by parseJavaDecls and parseJava, so both see the same declarations for a text.
AstDeclList readTopLevel(JavaParser &parser) {
    return parseTopLevel(
        parser, [](const Tok &) { return false; },
        [](JavaParser &p) { return p.parseTopLevelDecl(); },
        [](JavaParser &p) { p.recoverTopLevel(); });
}

} // namespace

// The rule switches come from the language description, so they are changed there and not here.
const ConversionRow &conversionRow() {
    static const ConversionRow row{
        .rules = javaDescription().rules,
        .ownRecord = &convertEnum,
        .marks = &annotationMarks};
    return row;
}

JavaParseResult parseJavaDecls(const QString &text) {
    return parsedDeclsOf<JavaParser>(text, &lexJava, &readTopLevel);
}

// Uses the same loop style as parseBody, so a body reads alike alone and inside its method; its
// lines count from the start of the given text.
AstStmtList parseJavaBody(const QString &bodyText) {
    JavaParser parser(lexJava(bodyText));
    return parseStatementTokens(parser, [](JavaParser &p) { return p.parseStatement(); }, BodyLoopStyle{false, true});
}

UsirNodePtr parseJava(const QString &text) {
    return parseEntry(QStringLiteral("java"), text, conversionRow(), [](const QString &t) { return JavaParser(lexJava(t)); },
                      &readTopLevel);
}

} // namespace pelidorn::semantic::java
