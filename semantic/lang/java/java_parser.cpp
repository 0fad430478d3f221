#include "semantic/lang/java/java_front_end.h"

#include "semantic/parser_base.h"
#include "semantic/rewrite_rules.h"

#include <QSet>

namespace pelidorn::semantic::java {

namespace {

bool isModifierWord(const Tok &t) {
    static const WordSet words{"public",   "private",  "protected", "static",   "final",
                                     "abstract", "native",   "synchronized", "transient", "volatile",
                                     "strictfp", "default",  "sealed",    "non-sealed"};
    return t.kind == TokKind::keyword && words.contains(t.text);
}

class JavaParser : public ParserBase {
public:
    using ParserBase::ParserBase;

    AstDeclPtr parseTopLevelDecl();
    void recoverTopLevel();
    AstStmtPtr parseStatement();

private:
    bool isAnnotationTypeDecl() const {
        return at(TokKind::at) && peekNextToken().is(TokKind::keyword, QLatin1String("interface"));
    }
    QStringList parseAnnotations();
    // Annotations and modifiers in any order ("public @Deprecated void f()" is a method like any
    // other); returns the annotation names.
    QStringList parseAnnotationsAndModifiers();
    void skipTypeArguments();
    void skipToSemicolon();

    AstDeclPtr parseImport(int startLine);
    AstDeclPtr parseClass(int startLine, int itemStart, QStringList annotations);
    AstDeclPtr parseEnum(int startLine, int itemStart, QStringList annotations);
    void parseMemberList(AstDeclList &members);
    AstDeclPtr parseMember();
    void recoverMember();
    AstDeclPtr parseMethodOrField(int startLine, int itemStart, QStringList annotations);
    std::optional<QString> parseTypeAndName();
    AstDeclPtr finishMember(int startLine, int itemStart, QString name, QStringList annotations);
    void skipMember();

    // At "{": the statements of the braced body, and its end line (the closing brace's).
    AstStmtList parseBody(int &endLine);
    AstStmtPtr parseBlock();
    AstStmtPtr parseExpressionStatement();
    AstStmtPtr parseKeywordStatement();
    void readKeywordStatementTokens();
    AstStmtPtr parseReturn();
    AstStmtPtr parseIf();
    AstStmtPtr parseWhile();
    AstStmtPtr parseDoWhile();
    AstStmtPtr parseFor();
    AstExprPtr parseCondition();
    AstExprPtr parseExpression();
    AstExprPtr buildExpr(int from, int to, int startLine, int endLine);
};

QStringList JavaParser::parseAnnotations() {
    QStringList names;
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
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QStringList JavaParser::parseAnnotationsAndModifiers() {
    QStringList names;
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

void JavaParser::skipTypeArguments() {
    if (!atOperator(QLatin1String("<")))
        return;
    advance();
    int depth = 1;
    while (!atEnd() && depth > 0 && !at(TokKind::semi) && !at(TokKind::lbrace)) {
        if (atOperator(QLatin1String("<")))
            depth += 1;
        else if (atOperator(QLatin1String(">")))
            depth -= 1;
        else if (atOperator(QLatin1String(">>")))
            depth -= 2;
        else if (atOperator(QLatin1String(">>>")))
            depth -= 3;
        advance();
    }
}

void JavaParser::skipToSemicolon() {
    while (!atEnd() && !at(TokKind::semi))
        advance();
    advance();
}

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
    QString path;
    while (!atEnd() && !at(TokKind::semi)) {
        path += cur().text.toString();
        advance();
    }
    const int endLine = cur().line;
    if (at(TokKind::semi))
        advance();
    return make<AstImportDecl>(startLine, endLine, path, detail);
}

AstDeclPtr JavaParser::parseClass(int startLine, int itemStart, QStringList annotations) {
    DepthGuard guard(depth);
    if (at(TokKind::at))
        advance();
    advance(); // class, interface or record
    std::optional<QString> name;
    if (at(TokKind::ident)) {
        name = cur().text.toString();
        advance();
    }
    while (!atEnd() && !at(TokKind::lbrace) && !at(TokKind::semi)) {
        if (at(TokKind::lparen))
            skipBalanced(TokKind::lparen, TokKind::rparen);
        else if (at(TokKind::lbracket))
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
        else if (atOperator(QLatin1String("<")))
            skipTypeArguments();
        else
            advance();
    }
    // The header (modifiers, type parameters, extends, implements, record components) is no node.
    const QString detail = joinTokenTexts(itemStart, pos);
    AstDeclList members;
    int endLine = startLine;
    if (at(TokKind::semi)) {
        endLine = cur().line;
        advance();
    } else if (at(TokKind::lbrace)) {
        advance();
        parseMemberList(members);
        endLine = cur().line;
        if (at(TokKind::rbrace))
            advance();
    }
    return make<JavaClassDecl>(startLine, endLine, std::move(name), std::move(members), std::move(annotations),
                               detail);
}

AstDeclPtr JavaParser::parseEnum(int startLine, int itemStart, QStringList annotations) {
    DepthGuard guard(depth);
    advance(); // enum
    std::optional<QString> name;
    if (at(TokKind::ident)) {
        name = cur().text.toString();
        advance();
    }
    while (!atEnd() && !at(TokKind::lbrace) && !at(TokKind::semi)) {
        if (atOperator(QLatin1String("<")))
            skipTypeArguments();
        else
            advance();
    }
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
    while (!atEnd() && !at(TokKind::rbrace) && !at(TokKind::semi)) {
        const int before = pos;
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

void JavaParser::parseMemberList(AstDeclList &members) {
    while (!atEnd() && !at(TokKind::rbrace)) {
        const int start = pos;
        try {
            if (AstDeclPtr member = parseMember())
                members.push_back(std::move(member));
        } catch (const ParseDepthError &) {
            throw;
        } catch (const std::runtime_error &) {
            pos = std::min(std::max(pos, start), lastIndex());
            recoverMember();
            return;
        }
        if (pos == start)
            advance();
    }
}

AstDeclPtr JavaParser::parseMember() {
    const int itemStart = pos;
    QStringList annotations = parseAnnotationsAndModifiers();
    if (atEnd() || at(TokKind::rbrace))
        return nullptr;
    const int startLine = cur().line;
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

void JavaParser::recoverMember() {
    int level = 0;
    while (!atEnd()) {
        if (at(TokKind::lbrace)) {
            ++level;
        } else if (at(TokKind::rbrace)) {
            if (level == 0)
                return;
            --level;
        }
        advance();
    }
}

AstDeclPtr JavaParser::parseMethodOrField(int startLine, int itemStart, QStringList annotations) {
    skipTypeArguments();
    std::optional<QString> name = parseTypeAndName();
    if (name)
        return finishMember(startLine, itemStart, *name, std::move(annotations));
    skipMember();
    // A member that could not be named still belongs to its type: it is kept by its text.
    const QString text = joinTokenTexts(itemStart, pos);
    if (text.isEmpty() || text == QLatin1String(";"))
        return nullptr;
    return make<JavaVariableDecl>(startLine, std::max(startLine, tokenAt(pos - 1).line), std::nullopt, text,
                                  std::move(annotations), QString());
}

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

AstDeclPtr JavaParser::finishMember(int startLine, int itemStart, QString name, QStringList annotations) {
    if (at(TokKind::lparen)) {
        skipBalanced(TokKind::lparen, TokKind::rparen);
        // Array brackets, "throws" and an annotation element's "default" value up to the body or
        // the ";": all part of the signature.
        while (!atEnd() && !at(TokKind::lbrace) && !at(TokKind::semi) && !at(TokKind::rbrace)) {
            if (at(TokKind::lparen))
                skipBalanced(TokKind::lparen, TokKind::rparen);
            else if (at(TokKind::lbracket))
                skipBalanced(TokKind::lbracket, TokKind::rbracket);
            else
                advance();
        }
        const QString detail = joinTokenTexts(itemStart, pos);
        if (at(TokKind::lbrace)) {
            int endLine = startLine;
            AstStmtList body = parseBody(endLine);
            return make<JavaFunctionDecl>(startLine, endLine, name, std::move(body), std::move(annotations), detail);
        }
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

void JavaParser::skipMember() {
    int level = 0;
    while (!atEnd()) {
        if (at(TokKind::semi) && level == 0) {
            advance();
            return;
        }
        if (at(TokKind::lbrace)) {
            ++level;
        } else if (at(TokKind::rbrace)) {
            if (level == 0)
                return;
            advance();
            if (--level == 0)
                return;
            continue;
        }
        advance();
    }
}

AstStmtList JavaParser::parseBody(int &endLine) {
    JavaParser fresh(collectBraceTokens(), depth);
    endLine = fresh.tokens.back().line;
    return parseStatementTokens(fresh, [](JavaParser &p) { return p.parseStatement(); }, BodyLoopStyle{false, true});
}

AstStmtPtr JavaParser::parseStatement() {
    DepthGuard guard(depth);
    if (atEnd())
        return nullptr;
    if (at(TokKind::lbrace))
        return parseBlock();
    if (at(TokKind::keyword)) {
        const QStringView w = cur().text;
        if (w == QLatin1String("if"))
            return parseIf();
        if (w == QLatin1String("while"))
            return parseWhile();
        if (w == QLatin1String("do"))
            return parseDoWhile();
        if (w == QLatin1String("for"))
            return parseFor();
        if (w == QLatin1String("return"))
            return parseReturn();
        static const WordSet keywordStatements{"break",        "continue", "throw", "try",   "switch", "assert",
                                                     "synchronized", "yield",    "catch", "finally"};
        if (keywordStatements.contains(w))
            return parseKeywordStatement();
    }
    if (at(TokKind::semi)) {
        const int line = cur().line;
        advance();
        return make<AstSimpleStmt>(line, line, QStringLiteral(";"));
    }
    return parseExpressionStatement();
}

AstStmtPtr JavaParser::parseBlock() {
    const int startLine = cur().line;
    advance();
    AstStmtList stmts;
    while (!atEnd() && !at(TokKind::rbrace)) {
        const int before = pos;
        AstStmtPtr s = parseStatement();
        if (s)
            stmts.push_back(std::move(s));
        if (pos == before)
            advance();
    }
    const int endLine = cur().line;
    if (at(TokKind::rbrace))
        advance();
    return make<AstBlock>(startLine, endLine, std::move(stmts));
}

AstStmtPtr JavaParser::parseExpressionStatement() {
    const int startLine = cur().line;
    const int from = pos;
    int level = 0;
    while (!atEnd()) {
        if (at(TokKind::lbrace)) {
            ++level;
        } else if (at(TokKind::rbrace)) {
            if (level == 0)
                break;
            --level;
        } else if (at(TokKind::lparen)) {
            skipBalanced(TokKind::lparen, TokKind::rparen);
            continue;
        } else if (at(TokKind::lbracket)) {
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
            continue;
        } else if (at(TokKind::semi) && level == 0) {
            advance();
            break;
        }
        advance();
    }
    const int endLine = pos > from ? tokenAt(pos - 1).lastLine() : startLine;
    return make<AstSimpleStmt>(startLine, endLine, joinTokenTexts(from, pos));
}

void JavaParser::readKeywordStatementTokens() {
    int level = 0;
    while (!atEnd()) {
        if (at(TokKind::lbrace)) {
            ++level;
        } else if (at(TokKind::rbrace)) {
            if (level == 0)
                return;
            advance();
            if (--level == 0)
                return;
            continue;
        } else if (at(TokKind::lparen)) {
            skipBalanced(TokKind::lparen, TokKind::rparen);
            continue;
        } else if (at(TokKind::semi) && level == 0) {
            advance();
            return;
        }
        advance();
    }
}

// A try statement takes its catch and finally clauses with it: together they are one statement,
// and the statements after the last clause stay statements of their own. A catch or finally
// without its try (broken source) ends with its block the same way.
AstStmtPtr JavaParser::parseKeywordStatement() {
    const int startLine = cur().line;
    const int from = pos;
    const bool isTry = isKeyword(QLatin1String("try"));
    readKeywordStatementTokens();
    if (isTry) {
        while (isKeyword(QLatin1String("catch")) || isKeyword(QLatin1String("finally"))) {
            const int before = pos;
            readKeywordStatementTokens();
            if (pos == before)
                break;
        }
    }
    const int endLine = pos > from ? tokenAt(pos - 1).lastLine() : startLine;
    return make<AstSimpleStmt>(startLine, endLine, joinTokenTexts(from, pos));
}

AstStmtPtr JavaParser::parseReturn() {
    const int startLine = cur().line;
    advance();
    if (at(TokKind::semi)) {
        const int line = cur().line;
        advance();
        return make<AstReturn>(startLine, line, nullptr);
    }
    AstExprPtr value = parseExpression();
    int endLine = value->endLine;
    if (at(TokKind::semi)) {
        endLine = cur().line;
        advance();
    }
    return make<AstReturn>(startLine, endLine, std::move(value));
}

namespace {
AstStmtPtr wrapInBlock(const AstStmtPtr &stmt) {
    return make<AstBlock>(stmt->startLine, stmt->endLine, AstStmtList{stmt});
}
} // namespace

AstStmtPtr JavaParser::parseIf() {
    const int startLine = cur().line;
    advance();
    AstExprPtr cond = parseCondition();
    AstStmtPtr then = parseStatement();
    if (!then)
        then = make<AstBlock>(startLine, startLine, AstStmtList());
    AstStmtPtr els;
    if (isKeyword(QLatin1String("else"))) {
        advance();
        els = parseStatement();
    }
    const int endLine = els ? els->endLine : then->endLine;
    QStringList rules;
    if (then->kind != StmtKind::block) {
        then = wrapInBlock(then);
        addRule(rules, rule::ifNoBlock);
    }
    if (els && els->kind != StmtKind::block) {
        els = wrapInBlock(els);
        addRule(rules, rule::ifNoBlock);
    }
    return make<AstIf>(startLine, endLine, std::move(cond), std::move(then), std::move(els), std::move(rules));
}

AstStmtPtr JavaParser::parseWhile() {
    const int startLine = cur().line;
    advance();
    AstExprPtr cond = parseCondition();
    AstStmtPtr body = parseStatement();
    if (!body)
        body = make<AstBlock>(startLine, startLine, AstStmtList());
    QStringList rules;
    if (body->kind != StmtKind::block) {
        body = wrapInBlock(body);
        addRule(rules, rule::whileNoBlock);
    }
    const int endLine = body->endLine;
    return make<AstWhile>(startLine, endLine, std::move(cond), std::move(body), std::move(rules));
}

AstStmtPtr JavaParser::parseDoWhile() {
    const int startLine = cur().line;
    advance();
    AstStmtPtr body = parseStatement();
    if (!body)
        body = make<AstBlock>(startLine, startLine, AstStmtList());
    if (body->kind != StmtKind::block)
        body = wrapInBlock(body);
    AstExprPtr cond = makeExpr(startLine, startLine, QStringLiteral("true"));
    if (isKeyword(QLatin1String("while"))) {
        advance();
        cond = parseCondition();
    }
    const int endLine = cur().line;
    if (at(TokKind::semi))
        advance();
    return makeDoWhile(startLine, endLine, std::move(cond), std::move(body));
}

AstStmtPtr JavaParser::parseFor() {
    const int startLine = cur().line;
    advance();
    const int headerFrom = pos;
    skipBalanced(TokKind::lparen, TokKind::rparen);
    const int headerTo = pos;
    // A colon at depth 0 before any ";" makes it a for-each.
    bool forEach = false;
    int level = 0;
    for (int i = headerFrom + 1; i < headerTo - 1; ++i) {
        const Tok &t = tokenAt(i);
        if (t.is(TokKind::lparen) || t.is(TokKind::lbracket) || t.is(TokKind::lbrace))
            ++level;
        else if (t.is(TokKind::rparen) || t.is(TokKind::rbracket) || t.is(TokKind::rbrace))
            --level;
        else if (level == 0 && t.is(TokKind::semi))
            break;
        else if (level == 0 && t.is(TokKind::colon)) {
            forEach = true;
            break;
        }
    }
    AstStmtPtr body = parseStatement();
    if (!body)
        body = make<AstBlock>(startLine, startLine, AstStmtList());
    if (body->kind != StmtKind::block)
        body = wrapInBlock(body);
    // The loop compares as a loop over "true"; the header is what it iterates over, so it stays
    // in the detail.
    const QString header = joinTokenTexts(headerFrom, headerTo);
    const int endLine = body->endLine;
    return make<AstWhile>(startLine, endLine, makeExpr(startLine, startLine, QStringLiteral("true")), std::move(body),
                          QStringList{forEach ? rule::forEachToWhile : rule::forCToWhile}, header);
}

AstExprPtr JavaParser::parseCondition() {
    if (!at(TokKind::lparen))
        return makeExpr(cur().line, cur().line, QString());
    const int openLine = cur().line;
    const int from = pos + 1;
    skipBalanced(TokKind::lparen, TokKind::rparen);
    int to = pos;
    if (tokenAt(to - 1).is(TokKind::rparen) && to - 1 >= from)
        --to;
    const int endLine = to > from ? tokenAt(to - 1).lastLine() : openLine;
    return buildExpr(from, to, openLine, endLine);
}

AstExprPtr JavaParser::parseExpression() {
    const int from = pos;
    advanceOverExpression({TokKind::semi, TokKind::comma});
    const int startLine = tokenAt(from).line;
    const int endLine = pos > from ? tokenAt(pos - 1).lastLine() : startLine;
    return buildExpr(from, pos, startLine, endLine);
}

AstExprPtr JavaParser::buildExpr(int from, int to, int startLine, int endLine) {
    DepthGuard guard(depth);
    if (from >= to)
        return makeExpr(startLine, endLine, QString());
    const QString text = joinTokenTexts(from, to);
    int level = 0;
    int question = -1;
    int nested = 0;
    int colon = -1;
    for (int i = from; i < to && colon < 0; ++i) {
        const Tok &t = tokenAt(i);
        if (t.is(TokKind::lparen) || t.is(TokKind::lbracket) || t.is(TokKind::lbrace))
            ++level;
        else if (t.is(TokKind::rparen) || t.is(TokKind::rbracket) || t.is(TokKind::rbrace))
            --level;
        else if (level == 0 && t.is(TokKind::question)) {
            if (question < 0)
                question = i;
            else
                ++nested;
        } else if (level == 0 && t.is(TokKind::colon) && question >= 0) {
            if (nested == 0)
                colon = i;
            else
                --nested;
        }
    }
    if (question >= 0 && colon >= 0) {
        auto e = std::make_shared<AstExpr>();
        e->startLine = startLine;
        e->endLine = endLine;
        e->text = text;
        const int condEnd = question > from ? tokenAt(question - 1).lastLine() : startLine;
        e->ternaryCond = buildExpr(from, question, startLine, condEnd);
        const int thenStart = question + 1 < colon ? tokenAt(question + 1).line : tokenAt(question).line;
        const int thenEnd = question + 1 < colon ? tokenAt(colon - 1).lastLine() : thenStart;
        e->ternaryThen = buildExpr(question + 1, colon, thenStart, std::max(thenStart, thenEnd));
        const int elseStart = colon + 1 < to ? tokenAt(colon + 1).line : tokenAt(colon).line;
        e->ternaryElse = buildExpr(colon + 1, to, elseStart, std::max(elseStart, endLine));
        return e;
    }
    // Only a "!" that covers the whole condition is a negation of it; "!a && b" stays as written.
    if (tokenAt(from).is(TokKind::bang) && isWholeOperand(tokens, from + 1, to)) {
        const int innerStart = tokenAt(from + 1).line;
        return makeExpr(startLine, endLine, text, buildExpr(from + 1, to, innerStart, endLine));
    }
    return makeExpr(startLine, endLine, text);
}

// Conversion.

RuleSet javaRules() {
    RuleSet set;
    set.ifNegSwap = true;
    set.guardClause = true;
    set.returnIfFold = true;
    set.ternaryToIf = true;
    return set;
}

std::vector<UsirNodePtr> annotationNodes(const QStringList &names, int line) {
    std::vector<UsirNodePtr> out;
    for (const QString &n : names)
        out.push_back(makeNode(usir::annotation, n, line - 1, line - 1));
    return out;
}

UsirNodePtr convertDecl(const AstDecl &decl, int &depth);

void convertMembers(const AstDeclList &members, std::vector<UsirNodePtr> &kids, QStringList &rules, int &depth) {
    for (const auto &m : members) {
        UsirNodePtr node = convertDecl(*m, depth);
        collectNormRules(rules, *node);
        kids.push_back(std::move(node));
    }
}

UsirNodePtr convertDecl(const AstDecl &decl, int &depth) {
    DepthGuard guard(depth);
    const int s = decl.startLine - 1;
    const int e = decl.endLine - 1;
    std::vector<UsirNodePtr> kids;
    auto add = [&](std::vector<UsirNodePtr> more) {
        for (auto &k : more)
            kids.push_back(std::move(k));
    };
    if (auto f = dynamic_cast<const JavaFunctionDecl *>(&decl)) {
        if (f->name)
            kids.push_back(usirNameNode(*f->name, f->startLine));
        add(annotationNodes(f->annotations, f->startLine));
        BodyConverter conv(javaRules());
        add(conv.convertBody(f->body));
        return makeNode(usir::function, std::nullopt, s, e, std::move(kids), normRulesAttrs(conv.rules),
                        detailOf(f->detail));
    }
    if (auto v = dynamic_cast<const JavaVariableDecl *>(&decl)) {
        if (v->name)
            kids.push_back(usirNameNode(*v->name, v->startLine));
        add(annotationNodes(v->annotations, v->startLine));
        return makeNode(usir::variable, v->text.isEmpty() ? std::nullopt : std::optional<QString>(v->text), s, e,
                        std::move(kids), {}, detailOf(v->detail));
    }
    if (auto c = dynamic_cast<const JavaClassDecl *>(&decl)) {
        if (c->name)
            kids.push_back(usirNameNode(*c->name, c->startLine));
        add(annotationNodes(c->annotations, c->startLine));
        QStringList rules;
        convertMembers(c->members, kids, rules, depth);
        return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), normRulesAttrs(rules), detailOf(c->detail));
    }
    if (auto en = dynamic_cast<const JavaEnumDecl *>(&decl)) {
        if (en->name)
            kids.push_back(usirNameNode(*en->name, en->startLine));
        add(annotationNodes(en->annotations, en->startLine));
        for (const QString &constant : en->constants)
            kids.push_back(makeNode(usir::name, constant, s, e));
        QStringList rules;
        convertMembers(en->members, kids, rules, depth);
        return makeNode(usir::enum_, std::nullopt, s, e, std::move(kids), normRulesAttrs(rules), detailOf(en->detail));
    }
    if (auto imp = dynamic_cast<const AstImportDecl *>(&decl)) {
        kids.push_back(makeNode(usir::name, imp->path, s, s));
        return makeNode(usir::import, std::nullopt, s, e, std::move(kids), {}, detailOf(imp->detail));
    }
    throw std::logic_error("unknown Java declaration record");
}

} // namespace

JavaParseResult parseJavaDecls(const QString &text) {
    JavaParser parser(lexJava(text));
    JavaParseResult result;
    result.decls = parseTopLevel(
        parser, [](const Tok &) { return false; },
        [](JavaParser &p) -> AstDeclList {
            AstDeclPtr d = p.parseTopLevelDecl();
            return d ? AstDeclList{std::move(d)} : AstDeclList();
        },
        [](JavaParser &p) { p.recoverTopLevel(); });
    result.parsedCount = parser.parsedCount;
    result.failedCount = parser.failedCount;
    return result;
}

AstStmtList parseJavaBody(const QString &bodyText) {
    JavaParser parser(lexJava(bodyText));
    return parseStatementTokens(parser, [](JavaParser &p) { return p.parseStatement(); }, BodyLoopStyle{false, true});
}

UsirNodePtr buildJavaUsirFile(const AstDeclList &decls, int lineCount) {
    std::vector<UsirNodePtr> kids;
    int depth = 0;
    for (const auto &d : decls)
        kids.push_back(convertDecl(*d, depth));
    return makeNode(usir::file, std::nullopt, 0, std::max(0, lineCount - 1), std::move(kids));
}

UsirNodePtr parseJava(const QString &text) {
    return guardedParse(QStringLiteral("java"), [&]() -> UsirNodePtr {
        JavaParseResult r = parseJavaDecls(text);
        requireFewFailures(r.parsedCount, r.failedCount);
        return buildJavaUsirFile(r.decls, lineCountOf(text));
    });
}

} // namespace pelidorn::semantic::java
