#include "semantic/lang/go/go_parser.h"

#include "semantic/rewrite_rules.h"

#include <algorithm>

namespace pelidorn::semantic::go {

namespace {


// Skips one group of the current opener's pair whole.
void skipGroup(GoParser &p) {
    switch (p.cur().kind) {
    case TokKind::lparen: p.skipBalanced(TokKind::lparen, TokKind::rparen); break;
    case TokKind::lbracket: p.skipBalanced(TokKind::lbracket, TokKind::rbracket); break;
    case TokKind::lbrace: p.skipBalanced(TokKind::lbrace, TokKind::rbrace); break;
    default: p.advance(); break;
    }
}

// Tokens up to a semi (consumed), brace and parenthesis groups whole.
void skipGoStatement(GoParser &p) {
    while (!p.atEnd()) {
        if (p.at(TokKind::semi)) {
            p.advance();
            return;
        }
        if (p.at(TokKind::lbrace))
            p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        else if (p.at(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            p.advance();
    }
}

// The header of an if or for: up to the "{" at depth 0 that follows no "]" (not consumed).
// Returns the index after the header's last token.
int skipGoHeader(GoParser &p) {
    int depth = 0;
    bool afterBracket = false;
    while (!p.atEnd()) {
        const TokKind k = p.cur().kind;
        if (k == TokKind::lbrace) {
            if (depth == 0 && !afterBracket)
                break;
            p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
            afterBracket = false;
            continue;
        }
        if (k == TokKind::lparen || k == TokKind::lbracket)
            ++depth;
        else if ((k == TokKind::rparen || k == TokKind::rbracket) && depth > 0)
            --depth;
        afterBracket = k == TokKind::rbracket;
        p.advance();
    }
    return p.pos;
}

// The semis at paren/bracket depth 0 in [from, to): how many, the first two and the last.
struct TopLevelSemis {
    int count = 0;
    int first = -1;
    int second = -1;
    int last = -1;
};

TopLevelSemis topLevelSemis(const GoParser &p, int from, int to) {
    TopLevelSemis out;
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const TokKind k = p.tokens[size_t(i)].kind;
        if (k == TokKind::lparen || k == TokKind::lbracket) {
            ++depth;
        } else if ((k == TokKind::rparen || k == TokKind::rbracket) && depth > 0) {
            --depth;
        } else if (k == TokKind::semi && depth == 0) {
            if (out.count == 0)
                out.first = i;
            else if (out.count == 1)
                out.second = i;
            out.last = i;
            ++out.count;
        }
    }
    return out;
}

AstExprPtr buildGoExpr(GoParser &p, int from, int to, int startLine, int endLine) {
    // No conditional expression; "!(x)" negates x.
    static const ExprForm form{ExprForm::Conditional::none, ExprForm::Negation::bang, false, true};
    return readExprRecord(p, from, to, startLine, endLine, form, [&p](int a, int b) { return p.joinTokenTexts(a, b); });
}

// The header of a for loop in the form that decides what the loop does: "" for a loop that
// runs until broken (bare, ";;" or "true"), the condition alone when the other clauses are
// empty, else the whole header.
QString goLoopHeaderDetail(const GoParser &p, int from, int to) {
    const TopLevelSemis semis = topLevelSemis(p, from, to);
    auto clause = [&](int a, int b) { return collapseWhitespace(p.joinTokenTexts(a, b)); };
    auto condOnly = [](const QString &c) {
        return (c.isEmpty() || c == QLatin1String("true")) ? QString() : c;
    };
    if (semis.count == 0)
        return condOnly(clause(from, to));
    if (semis.count == 2) {
        const QString init = clause(from, semis.first);
        const QString cond = clause(semis.first + 1, semis.second);
        const QString post = clause(semis.second + 1, to);
        if (init.isEmpty() && post.isEmpty())
            return condOnly(cond);
        return init + QStringLiteral(" ; ") + cond + QStringLiteral(" ; ") + post;
    }
    return clause(from, to);
}

} // namespace

const CLikeSyntax &GoParser::goSyntax() {
    static const CLikeSyntax syntax{
        .blocksSkipSemis = true,
        .blocksTakeGuard = true,
        .branchesAreBlocks = true,
        .returnStopsAtClose = true,
        .bareReturnEndsOnNextToken = true,
        .returnEndsWithValue = true};
    return syntax;
}

AstExprPtr GoParser::buildExpr(int from, int to, int startLine, int endLine) {
    return buildGoExpr(*this, from, to, startLine, endLine);
}

// The condition follows the last semi of the header; an initialiser before it is the detail.
Condition GoParser::readCondition(StmtKind /*kind*/) {
    const int line = tokenAt(pos - 1).line;
    const int from = pos;
    const int to = skipGoHeader(*this);
    const TopLevelSemis semis = topLevelSemis(*this, from, to);
    const int condFrom = semis.count == 0 ? from : semis.last + 1;
    QString detail;
    if (semis.count > 0)
        detail = collapseWhitespace(joinTokenTexts(from, semis.last));
    const int condStart = condFrom < to ? tokens[size_t(condFrom)].line : line;
    const int condEnd = to > from ? tokens[size_t(to - 1)].line : line;
    return Condition{buildGoExpr(*this, condFrom, to, condStart, condEnd), detail, {}};
}

ForHeader GoParser::readForHeader() {
    const int from = pos;
    const int to = skipGoHeader(*this);
    return ForHeader{goLoopHeaderDetail(*this, from, to), rule::forToWhile};
}

namespace {

// ---- declarations ----

std::shared_ptr<const AstImportDecl> parseGoImportSpec(GoParser &p) {
    const int line = p.cur().line;
    QString alias;
    if (p.at(TokKind::ident) || p.at(TokKind::dot)) {
        alias = p.cur().text.toString();
        p.advance();
    }
    if (!p.at(TokKind::string))
        return nullptr;
    QString path = p.cur().text.toString();
    if (path.size() >= 2)
        path = path.mid(1, path.size() - 2);
    const int endLine = p.cur().line;
    p.advance();
    // The alias decides the name the file uses: it counts as the import's detail.
    return make<AstImportDecl>(line, endLine, path, alias);
}

// Up to the ";" or ")" that ends one entry of a grouped declaration, bracketed groups passed whole: the line of
// the last token passed outside a group (`line` when none).
int throughSpec(GoParser &p, int line) {
    int endLine = line;
    while (!p.atEnd() && !p.at(TokKind::semi) && !p.at(TokKind::rparen)) {
        if (isOpener(p.cur().kind)) {
            skipGroup(p);
            continue;
        }
        endLine = p.cur().line;
        p.advance();
    }
    return endLine;
}

AstDeclPtr parseGoValueSpec(GoParser &p, bool isConst) {
    const int line = p.cur().line;
    const int from = p.pos;
    std::optional<QString> name;
    if (p.at(TokKind::ident))
        name = p.cur().text.toString();
    const int endLine = throughSpec(p, line);
    if (!name)
        return nullptr;
    return make<AstVariableDecl>(line, endLine, name, p.joinTokenTexts(from, p.pos), isConst);
}

std::vector<std::shared_ptr<const AstMember>> parseGoMemberList(GoParser &p, int &endLine) {
    std::vector<std::shared_ptr<const AstMember>> members;
    if (!p.at(TokKind::lbrace)) {
        endLine = p.cur().line;
        return members;
    }
    // The body's tokens are the parser's own from after the "{": a member's text is joined from
    // there in one buffer.
    const int first = p.pos + 1;
    const TokWindow body = p.collectBraceTokens();
    endLine = body.back().line;
    size_t start = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i].kind != TokKind::semi && body[i].kind != TokKind::eof)
            continue;
        if (i > start) {
            QString text = p.joinTokenTexts(first + int(start), first + int(i));
            if (!text.isEmpty())
                members.push_back(make<AstMember>(body[start].line, body[i - 1].line, std::move(text)));
        }
        start = i + 1;
    }
    return members;
}

AstDeclPtr parseGoTypeSpec(GoParser &p) {
    const int line = p.cur().line;
    std::optional<QString> name = p.takeIdent();
    QString detail;
    if (p.at(TokKind::lbracket)) {
        const int from = p.pos;
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        detail = p.joinTokenTexts(from, p.pos);
    }
    if (p.at(TokKind::eq)) {
        detail += detail.isEmpty() ? QStringLiteral("=") : QStringLiteral(" =");
        p.advance();
    }
    if (p.isKeyword(QLatin1String("struct")) || p.isKeyword(QLatin1String("interface"))) {
        const QString kind = p.cur().text.toString();
        p.advance();
        int endLine = line;
        auto members = parseGoMemberList(p, endLine);
        return make<AstTypeDecl>(line, endLine, name, kind, std::move(members), QString(),
                                 collapseWhitespace(kind + QLatin1Char(' ') + detail));
    }
    const int from = p.pos;
    const int endLine = throughSpec(p, line);
    return make<AstTypeDecl>(line, endLine, name, QStringLiteral("alias"),
                             std::vector<std::shared_ptr<const AstMember>>(), p.joinTokenTexts(from, p.pos), detail);
}

// "import", "const", "var" and "type": one entry, or a parenthesised group of them.
template <class ReadOne> AstDeclList parseGoGroup(GoParser &p, ReadOne readSpec, bool skipAfterSingle) {
    p.advance(); // the keyword
    AstDeclList out;
    if (!p.at(TokKind::lparen)) {
        if (auto d = readSpec(p))
            out.push_back(std::move(d));
        if (skipAfterSingle)
            skipGoStatement(p);
        return out;
    }
    p.advance(); // "("
    while (!p.atEnd()) {
        while (p.at(TokKind::semi))
            p.advance();
        if (p.atEnd() || p.at(TokKind::rparen))
            break;
        const int start = p.pos;
        if (auto d = readSpec(p))
            out.push_back(std::move(d));
        if (p.pos == start)
            p.advance(); // a token that begins no entry
        while (p.at(TokKind::semi))
            p.advance();
    }
    if (p.at(TokKind::rparen))
        p.advance();
    return out;
}

// The receiver's type name (its last identifier before any type parameters): a view of the
// token's text.
std::optional<QStringView> parseGoReceiver(GoParser &p) {
    p.advance(); // "("
    std::optional<QStringView> last;
    while (!p.atEnd() && !p.at(TokKind::rparen) && !p.at(TokKind::lbracket)) {
        if (p.at(TokKind::ident))
            last = p.cur().text;
        p.advance();
    }
    p.skipOverGroupsUntil(kindBit(TokKind::rparen), kindBit(TokKind::lbracket), false);
    if (p.at(TokKind::rparen))
        p.advance();
    return last;
}

AstDeclPtr parseGoFunc(GoParser &p) {
    const int line = p.cur().line;
    const int headerFrom = p.pos;
    p.advance(); // "func"
    std::optional<QStringView> receiver;
    if (p.at(TokKind::lparen))
        receiver = parseGoReceiver(p);
    std::optional<QString> name;
    if (p.at(TokKind::ident)) {
        const QStringView own = p.cur().text;
        p.advance();
        if (receiver) {
            // "Type.method", made in one buffer.
            QString full(receiver->size() + 1 + own.size(), Qt::Uninitialized);
            QChar *d = full.data();
            std::copy(receiver->begin(), receiver->end(), d);
            d[receiver->size()] = QLatin1Char('.');
            std::copy(own.begin(), own.end(), d + receiver->size() + 1);
            name = std::move(full);
        } else {
            name = own.toString();
        }
    }
    if (p.at(TokKind::lbracket))
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    if (p.at(TokKind::lparen))
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
    p.skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), kindMask(TokKind::lparen, TokKind::lbracket), false);
    // The whole signature (receiver, type parameters, parameters, results) counts.
    QString signature = collapseWhitespace(p.joinTokenTexts(headerFrom, p.pos));
    if (p.at(TokKind::lbrace)) {
        TokWindow body = p.collectBraceTokens();
        const int endLine = body.back().line;
        return make<AstFunctionDecl>(line, endLine, name, parseGoNestedBody(std::move(body), p.depth), signature);
    }
    const int endLine = p.cur().line;
    if (p.at(TokKind::semi))
        p.advance();
    // A declaration without body (implemented elsewhere) is another thing than an empty body.
    return make<AstFunctionDecl>(line, endLine, name, AstStmtList(), signature + QStringLiteral(" ;"));
}

} // namespace

AstStmtPtr parseGoStatement(GoParser &p) { return p.readStatement(); }

AstStmtList parseGoNestedBody(TokWindow bodyTokens, int depth) {
    GoParser body(std::move(bodyTokens), depth);
    return parseStatementTokens(body, [](GoParser &q) { return parseGoStatement(q); },
                                BodyLoopStyle{/*skipSemis*/ true, /*stopAtNull*/ false});
}

AstDeclList parseGoTopLevelDecl(GoParser &p) {
    if (p.isKeyword(QLatin1String("package"))) {
        p.advance();
        if (p.at(TokKind::ident)) {
            p.packageName = p.cur().text.toString();
            p.advance();
        }
        skipGoStatement(p);
        return {};
    }
    if (p.isKeyword(QLatin1String("import")))
        return parseGoGroup(p, [](GoParser &q) -> AstDeclPtr { return parseGoImportSpec(q); }, true);
    if (p.isKeyword(QLatin1String("func")))
        return {parseGoFunc(p)};
    if (p.isKeyword(QLatin1String("type")))
        return parseGoGroup(p, [](GoParser &q) { return parseGoTypeSpec(q); }, false);
    if (p.isKeyword(QLatin1String("const")) || p.isKeyword(QLatin1String("var"))) {
        const bool isConst = p.cur().text == QLatin1String("const");
        return parseGoGroup(p, [isConst](GoParser &q) { return parseGoValueSpec(q, isConst); }, false);
    }
    skipGoStatement(p);
    return {};
}

void recoverGoTopLevel(GoParser &p) {
    static const QStringList starts{QStringLiteral("func"), QStringLiteral("type"), QStringLiteral("const"),
                                    QStringLiteral("var"), QStringLiteral("import"), QStringLiteral("package")};
    while (!p.atEnd() && !(p.at(TokKind::keyword) && starts.contains(p.cur().text)))
        p.advance();
}

AstDeclList parseGoTopLevel(GoParser &p) {
    return parseTopLevel(
        p, [](const Tok &t) { return t.kind == TokKind::semi; }, [](GoParser &q) { return parseGoTopLevelDecl(q); },
        [](GoParser &q) { recoverGoTopLevel(q); });
}

} // namespace pelidorn::semantic::go
