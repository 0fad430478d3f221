/*
 * Reads C-like source into statement records by recursive descent over one token list and one
 * shared cursor, pos. readStatement picks a reader by the current token; readers of compound
 * statements come back to it through readStatementInPlace or go straight to readBlock, and what
 * has no reader of its own is kept as plain text. Flags in syntax_ settle where languages differ,
 * so a change here has to hold for both values of a flag. Each reader starts on its first token
 * and leaves pos just behind what it took.
 */
#include "semantic/c_like_statements.h"

#include "semantic/rewrite_rules.h"

namespace pelidorn::semantic {

namespace {

// Stands in for a missing body, so that callers can read endLine from it without a null test.
AstStmtPtr emptyBlock(int line) { return make<AstBlock>(line, line, AstStmtList()); }

} // namespace

// The language's own hook is asked first, so a front end can claim a statement before the common
// forms see it. Null means the end of input, or that readPlainStatement took no token under
// noStatementIsNull.
AstStmtPtr CLikeParser::readStatement() {
    DepthGuard guard(depth);
    if (atEnd())
        return nullptr;
    if (AstStmtPtr own = languageStatement())
        return own;
    const Tok &t = cur();
    if (t.kind == TokKind::lbrace)
        return readBlock();
    if (t.kind == TokKind::semi) {
        const int line = t.line;
        advance();
        return make<AstSimpleStmt>(line, line, QStringLiteral(";"));
    }
    if (t.kind == TokKind::keyword) {
        const QStringView w = t.text;
        if (sameText(w, QLatin1String("if")))
            return readIf();
        if (sameText(w, QLatin1String("while")))
            return readWhile();
        if (sameText(w, QLatin1String("do")))
            return readDoWhile();
        if (sameText(w, QLatin1String("for")))
            return readFor();
        if (sameText(w, QLatin1String("return")))
            return readReturn();
        if (syntax_->keywordStatements && syntax_->keywordStatements->contains(w))
            return readPlainStatement(syntax_->keywordForm);
    }
    return readPlainStatement(syntax_->plainForm);
}

// Keeps a loop over statements moving: where the flag is set, a token that no statement takes
// becomes a statement itself. A stray ")" in the counted form, for example, stops readPlainTokens
// at level 0 with pos unchanged, and is then kept as the text ")".
AstStmtPtr CLikeParser::readStatementInPlace() {
    if (!syntax_->strayTokensAreStatements)
        return readStatement();
    const int start = pos;
    AstStmtPtr s = readStatement();
    if (pos == start && !atEnd()) {
        const Tok t = cur();
        advance();
        return make<AstSimpleStmt>(t.line, t.line, t.text.toString());
    }
    return s;
}

// Moves pos over one plain statement. A ";" at level 0 is taken with it, while a closer at level 0
// or the end of input is left for the caller. In "x = { a; b };" the first ";" is at level 1 and
// passed over, and the last one ends the statement.
void CLikeParser::readPlainTokens(SimpleStatementForm form) {
    using Groups = SimpleStatementForm::Groups;
    constexpr quint64 openers = kindMask(TokKind::lparen, TokKind::lbracket, TokKind::lbrace);
    constexpr quint64 closers = kindMask(TokKind::rparen, TokKind::rbracket, TokKind::rbrace);
    const bool counted = form.groups == Groups::counted;
    // What opens and closes a level, and which groups are passed whole.
    const quint64 opens = counted ? openers : kindBit(TokKind::lbrace);
    const quint64 closes = counted ? closers : kindBit(TokKind::rbrace);
    const bool skipParens = form.groups == Groups::parens || form.groups == Groups::parensBrackets;
    const bool skipBrackets = form.groups == Groups::parensBrackets;
    // One bit test passes over ordinary tokens. A kind that gets a branch in the loop must be in
    // this mask too, or the branch is never reached.
    const quint64 watched = opens | closes | kindMask(TokKind::semi, TokKind::eof) |
                            (skipParens ? kindBit(TokKind::lparen) : 0) | (skipBrackets ? kindBit(TokKind::lbracket) : 0);
    // The tokens are read straight from the list; most are none of the watched kinds.
    const int n = tokens.count();
    const Tok *const list = &tokens[0];
    int level = 0;
    while (pos < n) {
        const TokKind k = list[pos].kind;
        const quint64 bit = kindBit(k);
        if (!(watched & bit)) {
            ++pos;
            continue;
        }
        if (k == TokKind::eof)
            return;
        if (opens & bit) {
            ++level;
        } else if (closes & bit) {
            if (level == 0)
                return;
            --level;
            // The closer that brings the level back to 0 ends the statement without a ";". In the
            // counted form that may also be a ")" or "]", since all three kinds share one level.
            if (form.endsWithBlock && level == 0) {
                ++pos;
                return;
            }
        } else if (k == TokKind::lparen) {
            // The whole group goes by at once, so a ";" inside it ends nothing. The continue
            // matters: pos has moved already, and the increment below would lose the token after
            // the group.
            skipBalanced(TokKind::lparen, TokKind::rparen);
            continue;
        } else if (k == TokKind::lbracket) {
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
            continue;
        } else if (level == 0) { // ";"
            ++pos;
            return;
        }
        ++pos;
    }
}

// A try statement takes its catch and finally clauses with it where the language says so:
// together they are one statement, and the statements after the last clause stay statements of
// their own.
AstStmtPtr CLikeParser::readPlainStatement(SimpleStatementForm form) {
    const int startLine = cur().line;
    const int from = pos;
    // Asked before any token is read, because isKeyword looks at the token under pos.
    const bool isTry = syntax_->tryTakesClauses && isKeyword(QLatin1String("try"));
    readPlainTokens(form);
    if (isTry) {
        while (isKeyword(QLatin1String("catch")) || isKeyword(QLatin1String("finally"))) {
            const int before = pos;
            readPlainTokens(form);
            if (pos == before)
                break;
        }
    }
    // No token was taken, as with a closer right at the start. Without the flag this gives a
    // statement with empty text, whose end line is its start line because pos - 1 would belong to
    // the statement before.
    if (pos == from && syntax_->noStatementIsNull)
        return nullptr;
    const int endLine = pos > from ? endLineOf(pos - 1) : startLine;
    return make<AstSimpleStmt>(startLine, endLine, statementText(from, pos));
}

AstStmtPtr CLikeParser::readBlock() {
    // blockOrEmpty and readIf call this directly, past the guard in readStatement, so some
    // languages count the depth here as well.
    std::optional<DepthGuard> guard;
    if (syntax_->blocksTakeGuard)
        guard.emplace(depth);
    const int startLine = cur().line;
    advance(); // "{"
    AstStmtList stmts;
    while (!atEnd() && !at(TokKind::rbrace)) {
        if (syntax_->blocksSkipSemis && at(TokKind::semi)) {
            advance();
            continue;
        }
        const int before = pos;
        AstStmtPtr s = readStatementInPlace();
        // Null ends the block early; the end line is then that of the token where reading stopped.
        if (!s)
            break;
        // Most blocks hold a few statements: room for them at once instead of growing 1, 2, 4.
        if (stmts.empty())
            stmts.reserve(4);
        stmts.push_back(std::move(s));
        // A statement that took no token would be read again forever, so one token is dropped.
        if (pos == before)
            advance();
    }
    // Read while "}" is still the current token.
    const int endLine = cur().line;
    if (at(TokKind::rbrace))
        advance();
    return make<AstBlock>(startLine, endLine, std::move(stmts));
}

// Gives every body the same shape, so "if (a) b;" and "if (a) { b; }" both hold a block. The rule
// is noted only when a statement really is wrapped, not for a missing body or one that is a block
// already; a null list notes nothing.
AstStmtPtr CLikeParser::asBody(AstStmtPtr stmt, int line, QStringList *rules, const QString &rule) {
    if (!stmt)
        return emptyBlock(line);
    if (stmt->kind == StmtKind::block)
        return stmt;
    if (rules)
        addRule(*rules, rule);
    // Both lines are read before the move below leaves stmt null.
    const int startLine = stmt->startLine;
    const int endLine = stmt->endLine;
    AstStmtList one;
    one.push_back(std::move(stmt));
    return make<AstBlock>(startLine, endLine, std::move(one));
}

AstStmtPtr CLikeParser::blockOrEmpty(int line) { return at(TokKind::lbrace) ? readBlock() : emptyBlock(line); }

// The expression covers the tokens between the outer parentheses, without them. Where no "("
// stands, nothing is consumed and the condition has empty text.
Condition CLikeParser::readCondition(StmtKind /*kind*/) {
    const int line = cur().line;
    if (!at(TokKind::lparen))
        return Condition{makeExpr(line, line, QString()), {}, {}};
    int from = 0;
    int to = 0;
    if (syntax_->conditionBySkip) {
        from = pos + 1;
        skipBalanced(TokKind::lparen, TokKind::rparen);
        to = pos;
        // Takes the closing ")" off the range. For "()" to drops from from + 1 to from, an empty
        // range; an unclosed group that ends in another token keeps its last token.
        if (tokenAt(to - 1).is(TokKind::rparen) && to - 1 >= from)
            --to;
    } else {
        advance();
        from = pos;
        // Starts at 1 for the "(" already passed. In "(a(b))" it goes to 2, back to 1 and reaches
        // 0 on the last ")", where pos stops so that the range excludes it.
        int level = 1;
        while (!atEnd()) {
            if (at(TokKind::lparen)) {
                ++level;
            } else if (at(TokKind::rparen)) {
                if (--level == 0)
                    break;
            }
            advance();
        }
        to = pos;
        if (at(TokKind::rparen))
            advance();
    }
    const int endLine = to > from ? endLineOf(to - 1) : line;
    return Condition{buildExpr(from, to, line, endLine), {}, {}};
}

AstStmtPtr CLikeParser::readIf() {
    // An "else if" calls readIf directly, so a long chain would otherwise recurse without passing
    // the guard in readStatement.
    std::optional<DepthGuard> guard;
    if (syntax_->branchesAreBlocks)
        guard.emplace(depth);
    const int line = cur().line;
    advance(); // "if"
    Condition head = readCondition(StmtKind::if_);
    AstExprPtr cond = std::move(head.expr);
    QStringList rules = std::move(head.rules);
    QString detail = std::move(head.detail); // taken by whichever record is made
    if (syntax_->branchesAreBlocks) {
        AstStmtPtr then = blockOrEmpty(line);
        AstStmtPtr els;
        if (isKeyword(QLatin1String("else"))) {
            advance();
            if (isKeyword(QLatin1String("if")))
                els = readIf();
            else if (at(TokKind::lbrace))
                els = readBlock();
        }
        const int endLine = els ? els->endLine : then->endLine;
        return make<AstIf>(line, endLine, std::move(cond), std::move(then), std::move(els), std::move(rules),
                           std::move(detail));
    }
    AstStmtPtr then = readStatementInPlace();
    if (!then)
        then = emptyBlock(line);
    AstStmtPtr els;
    if (isKeyword(QLatin1String("else"))) {
        advance();
        els = readStatementInPlace();
    }
    // Taken while then and els are still in source order; the swap below exchanges them.
    const int endLine = els ? els->endLine : then->endLine;
    then = asBody(std::move(then), line, &rules, rule::ifNoBlock);
    // An "else if" stays a bare if record in the else branch unless the language wants it wrapped
    // like other statements.
    if (els && (syntax_->wrapsElseIf || els->kind != StmtKind::if_))
        els = asBody(std::move(els), line, &rules, rule::ifNoBlock);
    // "if (!a) x; else y;" becomes "if (a) { y; } else { x; }". Without an else, the then branch
    // is an empty block and x moves to the else branch.
    if (syntax_->swapsNegatedIf && cond->negatedInner) {
        addRule(rules, rule::ifNegSwap);
        AstStmtPtr newThen = els ? els : emptyBlock(line);
        return make<AstIf>(line, endLine, cond->negatedInner, std::move(newThen), std::move(then), std::move(rules));
    }
    return make<AstIf>(line, endLine, std::move(cond), std::move(then), std::move(els), std::move(rules),
                       std::move(detail));
}

AstStmtPtr CLikeParser::readWhile() {
    const int line = cur().line;
    advance(); // "while"
    Condition head = readCondition(StmtKind::while_);
    QStringList rules = std::move(head.rules);
    // The list is filled through the pointer here, before it is moved into the record.
    AstStmtPtr body = syntax_->branchesAreBlocks
                          ? blockOrEmpty(line)
                          : asBody(readStatementInPlace(), line, syntax_->whileBodyRule ? &rules : nullptr, rule::whileNoBlock);
    const int endLine = body->endLine;
    return make<AstWhile>(line, endLine, std::move(head.expr), std::move(body), std::move(rules), std::move(head.detail));
}

AstStmtPtr CLikeParser::readDoWhile() {
    const int line = cur().line;
    advance(); // "do"
    AstStmtPtr body = asBody(readStatementInPlace(), line, nullptr, QString());
    // Stands as the condition when no "while" follows the body.
    AstExprPtr cond = makeExpr(line, line, QStringLiteral("true"));
    const bool hasTest = isKeyword(QLatin1String("while"));
    if (hasTest) {
        advance();
        cond = readCondition(StmtKind::while_).expr;
    }
    if (!hasTest && syntax_->doWithoutTestEndsWithBody) {
        // makeDoWhile takes the body by value and the order of arguments is unspecified, so the
        // line has to be read before the call.
        const int endLine = body->endLine;
        return makeDoWhile(line, endLine, std::move(cond), std::move(body));
    }
    const int endLine = cur().line;
    if (at(TokKind::semi))
        advance();
    return makeDoWhile(line, endLine, std::move(cond), std::move(body));
}

// The header has no node of its own: its text is the loop's detail, so that a changed
// initialiser, condition, step or range is a changed loop. The loop compares as a loop over
// "true".
AstStmtPtr CLikeParser::readFor() {
    const int line = cur().line;
    advance(); // "for"
    ForHeader header = readForHeader();
    AstStmtPtr body = syntax_->branchesAreBlocks ? blockOrEmpty(line) : asBody(readStatementInPlace(), line, nullptr, QString());
    const int endLine = body->endLine;
    // Only a header that brings no condition of its own gets "true".
    AstExprPtr cond = header.cond ? std::move(header.cond) : makeExpr(line, line, QStringLiteral("true"));
    return make<AstWhile>(line, endLine, std::move(cond), std::move(body), soleRuleList(header.rule),
                          std::move(header.detail));
}

AstStmtPtr CLikeParser::readReturn() {
    const int line = cur().line;
    advance(); // "return"
    if (at(TokKind::semi)) {
        const int endLine = cur().line;
        advance();
        return make<AstReturn>(line, endLine, nullptr);
    }
    // A return without ";" ends before "}", which is left for readBlock to close its block with.
    if (syntax_->returnStopsAtClose && (atEnd() || at(TokKind::rbrace)))
        return make<AstReturn>(line, syntax_->bareReturnEndsOnNextToken ? cur().line : line, nullptr);
    AstExprPtr value = readExpression();
    int endLine = value->endLine;
    if (at(TokKind::semi)) {
        if (!syntax_->returnEndsWithValue)
            endLine = cur().line;
        advance();
    }
    // Comes after the end line was taken from the value, which may be null from here on.
    if (syntax_->emptyReturnValueIsNone && value->text.isEmpty())
        value = nullptr;
    return make<AstReturn>(line, endLine, std::move(value));
}

// The tokens from the old pos up to the new one, exclusive, form the expression. When none was
// taken, the range is empty and both lines are the current token's.
AstExprPtr CLikeParser::readExpression() {
    const int from = pos;
    const int startLine = cur().line;
    advanceOverExpression({TokKind::semi, TokKind::comma});
    const int endLine = pos > from ? endLineOf(pos - 1) : startLine;
    return buildExpr(from, pos, startLine, endLine);
}

} // namespace pelidorn::semantic
