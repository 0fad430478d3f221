// The language-neutral pieces: node hashing, the shared loops' progress and depth rules, and the
// rewrite rules on hand-made statements.
#include "semantic/arena.h"
#include "semantic/front_end.h"
#include "semantic/parser_base.h"
#include "semantic/rewrite_rules.h"
#include "semantic/usir_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <thread>

using namespace pelidorn;
using namespace pelidorn::semantic;

namespace {

// Tokens are views: their texts live as long as the test program.
Tok tok(TokKind k, const char *text, int line = 1) {
    static std::deque<QString> texts;
    texts.push_back(QString::fromUtf8(text));
    Tok t;
    t.kind = k;
    t.text = texts.back();
    t.line = line;
    return t;
}

AstExprPtr expr(const char *text) { return makeExpr(1, 1, QString::fromUtf8(text)); }
AstExprPtr neg(const char *inner) {
    return makeExpr(1, 1, QStringLiteral("! ") + QString::fromUtf8(inner), expr(inner));
}
AstStmtPtr simple(const char *text) { return make<AstSimpleStmt>(1, 1, QString::fromUtf8(text)); }
AstStmtPtr ret(const char *value = nullptr) { return make<AstReturn>(1, 1, value ? expr(value) : nullptr); }
AstStmtPtr block(AstStmtList s) { return make<AstBlock>(1, 1, std::move(s)); }
AstStmtPtr ifs(AstExprPtr c, AstStmtPtr t, AstStmtPtr e = nullptr) {
    return make<AstIf>(1, 1, std::move(c), std::move(t), std::move(e), QStringList());
}

struct Converted {
    qint64 hash;
    QStringList rules;
};

Converted convert(const AstStmtList &body, RuleSet set = {}) {
    BodyConverter conv(set);
    auto kids = conv.convertBody(body);
    auto node = makeNode(usir::function, std::nullopt, 0, 0, std::move(kids));
    return {node->hash, conv.rules};
}

} // namespace

TEST(UsirNodeTest, HashCoversKindValueDetailAndChildOrderButNotLines) {
    auto a = makeNode(usir::expr, QStringLiteral("a"), 0, 0);
    auto b = makeNode(usir::expr, QStringLiteral("b"), 0, 0);
    EXPECT_EQ(makeNode(usir::block, std::nullopt, 0, 1, {a, b})->hash,
              makeNode(usir::block, std::nullopt, 7, 9, {a, b})->hash);
    EXPECT_NE(makeNode(usir::block, std::nullopt, 0, 1, {a, b})->hash,
              makeNode(usir::block, std::nullopt, 0, 1, {b, a})->hash);
    EXPECT_NE(makeNode(usir::variable, QString(), 0, 0)->hash, makeNode(usir::variable, std::nullopt, 0, 0)->hash);
    EXPECT_NE(makeNode(usir::while_, std::nullopt, 0, 0, {a}, {}, QStringLiteral("i := 0 ; i < n ; i ++"))->hash,
              makeNode(usir::while_, std::nullopt, 0, 0, {a})->hash);
    // A detail never reads like a value of the same text.
    EXPECT_NE(makeNode(usir::name, QStringLiteral("x"), 0, 0)->hash,
              makeNode(usir::name, std::nullopt, 0, 0, {}, {}, QStringLiteral("x"))->hash);
    EXPECT_EQ(entityKindOf(*makeNode(QStringLiteral("rust.module"), std::nullopt, 0, 0)), EntityKind::other);
    EXPECT_EQ(entityKindOf(*makeNode(usir::typeAlias, std::nullopt, 0, 0)), EntityKind::typeAlias);
}

TEST(ConverterHelpersTest, CollapseWhitespaceAndCounts) {
    EXPECT_EQ(collapseWhitespace(QStringLiteral(" \t a  \n\r b\t c  ")), QStringLiteral("a b c"));
    EXPECT_EQ(collapseWhitespace(QStringLiteral("   \n ")), QString());
    EXPECT_EQ(collapseWhitespace(QStringLiteral("f( \"a  b\" ,\t'\\'  ' )")), QStringLiteral("f( \"a  b\" , '\\'  ' )"));
    EXPECT_EQ(collapseWhitespace(QStringLiteral("s  =  `x\n  y`  +  \"q\\\"  r\"")),
              QStringLiteral("s = `x\n  y` + \"q\\\"  r\""));
    EXPECT_EQ(lineCountOf(QString()), 0);
    EXPECT_EQ(lineCountOf(QStringLiteral("a\n")), 2);
    EXPECT_EQ(lineCountOf(QStringLiteral("a\nb\n")), 3);
    struct Case { int parsed, failed; bool fails; };
    for (Case c : {Case{9, 1, false}, Case{8, 1, true}, Case{0, 1, true}, Case{0, 0, false}, Case{3, 0, false}})
        EXPECT_EQ(tooManyFailures(c.parsed, c.failed), c.fails) << c.parsed << "/" << c.failed;
    auto name = usirNameNode(QStringLiteral("f"), 3);
    EXPECT_EQ(name->startLine, 2);
    EXPECT_EQ(name->value, QStringLiteral("f"));
}

TEST(ConverterHelpersTest, CollapseWhitespaceFindsABlankRunAtEveryPosition) {
    // The clean-text check reads several code units at once: a run of blanks or a control
    // character must be found wherever it sits in a text.
    const QString word = QStringLiteral("ab cd ef gh ij kl mn");
    EXPECT_EQ(collapseWhitespace(word), word);
    for (const char *run : {"  ", "\t", "\n", "\r", " \t", "   "}) {
        for (int at = 1; at < word.size(); ++at) {
            if (word[at] == QLatin1Char(' ') || word[at - 1] == QLatin1Char(' '))
                continue;
            QString text = word;
            text.insert(at, QString::fromLatin1(run));
            QString expected = word;
            expected.insert(at, QLatin1Char(' '));
            EXPECT_EQ(collapseWhitespace(text), expected) << run << " at " << at;
        }
    }
}

TEST(ConverterHelpersTest, LineCountFindsLineFeedsAtEveryPosition) {
    // The count reads several code units at once: a line feed must count wherever it sits,
    // in texts shorter and longer than one such read, next to characters that share its low
    // byte.
    for (int length = 1; length <= 40; ++length) {
        for (int at = 0; at < length; ++at) {
            QString text(length, QChar(0x010a));
            text[at] = QLatin1Char('\n');
            EXPECT_EQ(lineCountOf(text), 2) << length << " " << at;
            text[length - 1] = QLatin1Char('\n');
            EXPECT_EQ(lineCountOf(text), at == length - 1 ? 2 : 3) << length << " " << at;
        }
    }
    EXPECT_EQ(lineCountOf(QString(300000, QLatin1Char('\n'))), 300001);
}

TEST(ParseLoopTest, TopLevelLoopAlwaysAdvancesAndCounts) {
    // Items: "x" parses, "boom" throws before consuming, and recovery stops right at it again;
    // "?" yields nothing. Without the progress rule this input never ends.
    TokList toks{tok(TokKind::ident, "x"), tok(TokKind::keyword, "boom"), tok(TokKind::other, "?"),
                 tok(TokKind::semi, ";"), tok(TokKind::ident, "x")};
    ParserBase p(toks);
    auto decls = parseTopLevel(
        p, [](const Tok &t) { return t.kind == TokKind::semi; },
        [](ParserBase &q) -> AstDeclList {
            if (q.at(TokKind::keyword))
                throw std::runtime_error("bad item");
            if (q.at(TokKind::ident)) {
                int line = q.cur().line;
                q.advance();
                return {make<AstImportDecl>(line, line, QStringLiteral("x"))};
            }
            return {};
        },
        [](ParserBase &) {});
    EXPECT_EQ(decls.size(), 2u);
    EXPECT_EQ(p.parsedCount, 2);
    EXPECT_EQ(p.failedCount, 1);
    EXPECT_TRUE(p.atEnd());
}

TEST(ParseLoopTest, BodyLoopDropsStatementsThatConsumeNothingAndKeepsUnreadBodies) {
    TokList toks{tok(TokKind::rbrace, "}"), tok(TokKind::ident, "a"), tok(TokKind::semi, ";")};
    ParserBase p(toks);
    auto stmts = parseStatementTokens(
        p,
        [](ParserBase &q) -> AstStmtPtr {
            if (q.at(TokKind::rbrace))
                return make<AstSimpleStmt>(1, 1, QString()); // consumes nothing
            int from = q.pos;
            while (!q.atEnd() && !q.at(TokKind::semi))
                q.advance();
            q.advance();
            return make<AstSimpleStmt>(1, 1, q.joinTokenTexts(from, q.pos));
        },
        BodyLoopStyle{true, false});
    ASSERT_EQ(stmts.size(), 1u);
    EXPECT_EQ(static_cast<const AstSimpleStmt &>(*stmts[0]).text, QStringLiteral("a ;"));

    // A body that cannot be read still counts, as one statement of its whole text.
    ParserBase q(toks);
    auto unread = parseStatementTokens(
        q, [](ParserBase &) -> AstStmtPtr { throw std::runtime_error("x"); }, BodyLoopStyle{});
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(static_cast<const AstSimpleStmt &>(*unread[0]).text, QStringLiteral("} a ;"));

    ParserBase deep(toks);
    EXPECT_THROW(parseStatementTokens(
                     deep, [](ParserBase &) -> AstStmtPtr { throw ParseDepthError(); }, BodyLoopStyle{}),
                 ParseDepthError);
}

TEST(ParseLoopTest, DepthGuardFailsBeyondTheLimitAndRestores) {
    int depth = 0;
    std::function<void(int)> nest = [&](int n) {
        DepthGuard g(depth);
        if (n > 0)
            nest(n - 1);
    };
    EXPECT_NO_THROW(nest(kMaxNestingDepth - 1));
    EXPECT_EQ(depth, 0);
    EXPECT_THROW(nest(kMaxNestingDepth + 5), ParseDepthError);
    EXPECT_EQ(depth, 0);
}

TEST(ParseLoopTest, CollectBraceTokensAndSkipBalanced) {
    TokList toks{tok(TokKind::lbrace, "{", 1), tok(TokKind::lbrace, "{", 2), tok(TokKind::rbrace, "}", 2),
                 tok(TokKind::ident, "a", 3), tok(TokKind::rbrace, "}", 4), tok(TokKind::ident, "b", 5)};
    ParserBase p(toks);
    TokList body = p.collectBraceTokens();
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body.back().kind, TokKind::eof);
    EXPECT_EQ(body.back().line, 4);
    EXPECT_TRUE(p.at(TokKind::ident));

    ParserBase open({tok(TokKind::lbrace, "{", 1), tok(TokKind::ident, "a", 6)});
    TokList cut = open.collectBraceTokens();
    EXPECT_EQ(cut.back().line, 6);
    EXPECT_TRUE(open.atEnd());

    ParserBase q({tok(TokKind::lparen, "("), tok(TokKind::lparen, "("), tok(TokKind::rparen, ")")});
    q.skipBalanced(TokKind::lparen, TokKind::rparen);
    EXPECT_TRUE(q.atEnd());

    // Groups of every length up to a few blocks of tokens, with a nested group or an eof at
    // every place: the scan stops at the brace that closes the group, or at the eof.
    for (int length = 0; length < 14; ++length) {
        for (int at = 0; at <= length; ++at) {
            for (TokKind inner : {TokKind::ident, TokKind::lbrace, TokKind::eof}) {
                TokList list{tok(TokKind::lbrace, "{")};
                for (int k = 0; k < length; ++k)
                    list.push_back(tok(k == at ? inner : TokKind::ident, "x"));
                if (inner == TokKind::lbrace && at < length)
                    list.push_back(tok(TokKind::rbrace, "}"));
                list.push_back(tok(TokKind::rbrace, "}"));
                list.push_back(tok(TokKind::ident, "after"));
                ParserBase g(list);
                const TokWindow inside = g.collectBraceTokens();
                const bool cut = inner == TokKind::eof && at < length;
                const int close = int(list.size()) - 2;
                EXPECT_EQ(g.pos, cut ? at + 1 : close + 1) << length << " " << at;
                EXPECT_EQ(inside.count(), cut ? at : close - 1) << length << " " << at;
                EXPECT_EQ(g.closedGroup.close, cut ? -1 : close) << length << " " << at;
            }
        }
    }

    // The closed group is remembered by its braces' indices; an unclosed one leaves it as it was.
    EXPECT_EQ(p.closedGroup.open, 0);
    EXPECT_EQ(p.closedGroup.close, 4);
    EXPECT_EQ(open.closedGroup.open, -1);

    // Skipping stops after the group's closer, at an eof inside the list, or at the end.
    struct Skip {
        std::vector<TokKind> kinds;
        int pos;
    };
    using K = TokKind;
    const Skip skips[] = {
        {{K::lbracket, K::lparen, K::rbracket, K::ident}, 3},
        {{K::lbracket, K::lbracket, K::rbracket, K::rbracket, K::rbracket}, 4},
        {{K::lbracket, K::eof, K::rbracket}, 1},
        {{K::lbracket, K::lbracket, K::rbracket}, 3},
        {{K::ident, K::lbracket, K::rbracket}, 0},
    };
    for (const Skip &c : skips) {
        TokList list;
        for (K k : c.kinds)
            list.push_back(tok(k, "t"));
        ParserBase s(list);
        s.skipBalanced(K::lbracket, K::rbracket);
        EXPECT_EQ(s.pos, c.pos) << c.kinds.size();
    }
}

TEST(ParseLoopTest, ExpressionEndsAtAStopOrAnUnmatchedCloser) {
    using K = TokKind;
    struct Case {
        std::vector<K> kinds;
        int end;
    };
    const Case cases[] = {
        {{K::ident, K::op, K::ident, K::semi, K::ident}, 3},
        {{K::ident, K::lparen, K::semi, K::comma, K::rparen, K::comma}, 5},
        {{K::lbrace, K::lbracket, K::rbracket, K::semi, K::rbrace, K::ident, K::rparen, K::semi}, 6},
        {{K::ident, K::eof, K::semi}, 1},
        {{K::lparen, K::ident}, 2},
        {{K::rbracket, K::semi}, 0},
    };
    for (const Case &c : cases) {
        TokList list;
        for (K k : c.kinds)
            list.push_back(tok(k, "t"));
        ParserBase p(list);
        p.advanceOverExpression({K::semi, K::comma});
        EXPECT_EQ(p.pos, c.end) << c.kinds.size();
    }
}

TEST(ParseLoopTest, ItemsThatRunUnclosedToTheEnd) {
    // Kinds of the item's tokens: braces still open, or a last token (separators aside) that
    // opens something, make it unclosed; a closing brace never counts below zero.
    using K = TokKind;
    struct Case {
        std::vector<K> kinds;
        int from;
        bool unclosed;
    };
    const Case cases[] = {
        {{K::ident, K::lparen, K::rparen, K::lbrace}, 0, true},
        {{K::ident, K::lparen, K::rparen, K::lbrace, K::ident, K::rbrace}, 0, false},
        {{K::ident, K::eq}, 0, true},
        {{K::ident, K::eq, K::number, K::semi, K::newline}, 0, false},
        {{K::ident, K::eq, K::semi, K::dedent}, 0, true},
        {{K::rbrace, K::rbrace, K::lbrace}, 0, true},
        {{K::lbrace, K::rbrace, K::rbrace, K::ident}, 0, false},
        {{K::lbrace, K::ident, K::rbrace, K::comma, K::newline}, 0, true},
        {{K::lbrace, K::ident, K::rbrace, K::ident}, 2, false},
        {{K::lbrace, K::ident, K::semi, K::ident}, 1, false},
        {{K::semi, K::newline}, 0, false},
    };
    for (const Case &c : cases) {
        TokList toks;
        for (K k : c.kinds)
            toks.push_back(tok(k, "t"));
        const TokWindow window(toks);
        EXPECT_EQ(endsUnclosed(window, c.from, int(window.size())), c.unclosed) << c.kinds.size() << " from " << c.from;
        // Given any group collectBraceTokens finds closed, the answer is the same.
        for (size_t open = 0; open < toks.size(); ++open) {
            ParserBase p(toks);
            p.pos = int(open);
            p.collectBraceTokens();
            if (p.closedGroup.open < 0)
                continue;
            EXPECT_EQ(endsUnclosed(window, c.from, int(window.size()), p.closedGroup), c.unclosed)
                << c.kinds.size() << " from " << c.from << " group at " << open;
        }
    }
    // A group that lies outside the item changes nothing; a group before "from" is no part of it.
    TokList toks;
    for (K k : {K::lbrace, K::lbrace, K::rbrace, K::ident})
        toks.push_back(tok(k, "t"));
    const TokWindow window(toks);
    EXPECT_TRUE(endsUnclosed(window, 0, 4, BraceGroup{1, 2}));
    EXPECT_FALSE(endsUnclosed(window, 1, 4, BraceGroup{1, 2}));
    EXPECT_FALSE(endsUnclosed(window, 2, 4, BraceGroup{1, 2}));
}

TEST(ParseLoopTest, JoinedTokenTextsHaveSingleSpacesWhateverTheSourceHas) {
    // Tokens are views into one source; where the source already has single spaces the text is
    // copied as a range, elsewhere token by token. Both must give the same text.
    static const QString source = QStringLiteral("a = f ( x )  +\ty\n  ;z w");
    auto at = [](TokKind k, int from, int length) {
        Tok t;
        t.kind = k;
        t.text = QStringView(source).mid(from, length);
        return t;
    };
    Tok inserted; // a separator a lexer adds, viewing a static text
    inserted.kind = TokKind::semi;
    inserted.text = u";";
    Tok emptyText;
    emptyText.kind = TokKind::newline;
    const TokList toks{at(TokKind::ident, 0, 1),  at(TokKind::eq, 2, 1),     at(TokKind::ident, 4, 1),
                       at(TokKind::lparen, 6, 1), at(TokKind::ident, 8, 1),  at(TokKind::rparen, 10, 1),
                       at(TokKind::op, 13, 1),    at(TokKind::ident, 15, 1), inserted,
                       at(TokKind::semi, 19, 1),  at(TokKind::ident, 20, 1), emptyText,
                       at(TokKind::ident, 22, 1)};
    ParserBase p(toks);
    const struct {
        int from, to;
        const char *joined;
    } cases[] = {
        {0, 6, "a = f ( x )"},                   // single spaces throughout
        {0, 8, "a = f ( x ) + y"},               // two spaces, then a tab
        {5, 11, ") + y ; ; z"},                  // an inserted separator, a line end
        {9, 11, "; z"},                          // no space between the tokens in the source
        {10, 13, "z  w"},                        // an empty text in between keeps its two separators
        {11, 13, "w"},                           // an empty first text adds no separator
        {0, 1, "a"},
        {3, 3, ""},
        {12, 40, "w"},                           // the closing eof ends the text
    };
    for (const auto &c : cases)
        EXPECT_EQ(p.joinTokenTexts(c.from, c.to), QString::fromLatin1(c.joined)) << c.from << ".." << c.to;
}

TEST(ParseLoopTest, WholeOperandDecidesWhetherANegationCoversTheCondition) {
    struct Case { TokList toks; bool whole; };
    const std::vector<Case> cases{
        {{tok(TokKind::ident, "ok")}, true},
        {{tok(TokKind::ident, "a"), tok(TokKind::dot, "."), tok(TokKind::ident, "b"), tok(TokKind::lparen, "("),
          tok(TokKind::ident, "x"), tok(TokKind::op, "&&"), tok(TokKind::ident, "y"), tok(TokKind::rparen, ")")},
         true},
        {{tok(TokKind::lparen, "("), tok(TokKind::ident, "a"), tok(TokKind::op, "&&"), tok(TokKind::ident, "b"),
          tok(TokKind::rparen, ")")},
         true},
        {{tok(TokKind::ident, "a"), tok(TokKind::op, "&&"), tok(TokKind::ident, "b")}, false},
        {{tok(TokKind::ident, "a"), tok(TokKind::question, "?"), tok(TokKind::ident, "b")}, false},
        {{tok(TokKind::ident, "a"), tok(TokKind::ident, "b")}, false},
        {{tok(TokKind::op, "*"), tok(TokKind::ident, "p")}, true},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(isWholeOperand(cases[i].toks, 0, int(cases[i].toks.size())), cases[i].whole) << "case " << i;
}

TEST(RewriteRulesTest, NegatedIfEqualsSwappedIfAndRecordsTheRule) {
    auto left = convert({ifs(neg("ok"), block({simple("a")}), block({simple("b")}))});
    auto right = convert({ifs(expr("ok"), block({simple("b")}), block({simple("a")}))});
    EXPECT_EQ(left.hash, right.hash);
    EXPECT_EQ(left.rules, QStringList{rule::ifNegSwap});
    EXPECT_TRUE(right.rules.isEmpty());
    // The plain if with the branches not swapped is another program.
    auto wrong = convert({ifs(expr("ok"), block({simple("a")}), block({simple("b")}))});
    EXPECT_NE(left.hash, wrong.hash);
}

TEST(RewriteRulesTest, GuardClauseKeepsWhatTheGuardReturns) {
    // At the top of a function a bare-return guard equals the if that encloses the rest.
    auto guard = convert({ifs(neg("ok"), block({ret()})), simple("a"), simple("b")});
    auto wrapped = convert({ifs(expr("ok"), block({simple("a"), simple("b")}))});
    EXPECT_EQ(guard.hash, wrapped.hash);
    EXPECT_EQ(guard.rules, QStringList{rule::guardClause});

    // A returned value is part of the program: it must count, and the if/else it stands for
    // stays equal.
    auto withNil = convert({ifs(neg("ok"), block({ret("nil")})), simple("a"), simple("b")});
    auto withErr = convert({ifs(neg("ok"), block({ret("err")})), simple("a"), simple("b")});
    auto ifElse = convert({ifs(expr("ok"), block({simple("a"), simple("b")}), block({ret("nil")}))});
    EXPECT_NE(withNil.hash, withErr.hash);
    EXPECT_NE(withNil.hash, wrapped.hash);
    EXPECT_EQ(withNil.hash, ifElse.hash);

    // Inside a nested block a bare return leaves the function, unlike the enclosing if.
    auto nestedGuard = convert({block({ifs(neg("ok"), block({ret()})), simple("a")})});
    auto nestedIf = convert({block({ifs(expr("ok"), block({simple("a")}))})});
    EXPECT_NE(nestedGuard.hash, nestedIf.hash);

    // Only whole-condition negations fold: "!a && b" carries no negatedInner.
    auto partial = convert({ifs(expr("! a && b"), block({ret()})), simple("x")});
    auto partialOther = convert({ifs(expr("a && b"), block({ret()})), simple("x")});
    EXPECT_NE(partial.hash, partialOther.hash);
    EXPECT_TRUE(partial.rules.isEmpty());
}

TEST(RewriteRulesTest, ReturnIfFoldAndTernaryMeetInOneTree) {
    RuleSet set;
    set.returnIfFold = true;
    set.ternaryToIf = true;
    auto folded = convert({ifs(expr("c"), block({ret("a")}), block({ret("b")}))}, set);
    auto ternary = std::make_shared<AstExpr>(*expr("c ? a : b"));
    ternary->ternaryCond = expr("c");
    ternary->ternaryThen = expr("a");
    ternary->ternaryElse = expr("b");
    auto written = convert({make<AstReturn>(1, 1, ternary)}, set);
    EXPECT_EQ(folded.hash, written.hash);
    EXPECT_EQ(folded.rules, (QStringList{rule::returnIfFold, rule::ternaryToIf}));
    EXPECT_EQ(written.rules, QStringList{rule::ternaryToIf});
    auto swapped = convert({ifs(expr("c"), block({ret("b")}), block({ret("a")}))}, set);
    EXPECT_NE(folded.hash, swapped.hash);
}

TEST(RewriteRulesTest, BreakTestFoldsKeepTheLoopCondition) {
    RuleSet set;
    set.whileTrueBreak = true;
    auto loop = [](const char *test) {
        return make<AstWhile>(1, 3, expr("true"),
                              block({ifs(expr(test), block({simple("break ;")})), simple("step ( ) ;")}),
                              QStringList());
    };
    auto a = convert({loop("done")}, set);
    auto b = convert({loop("done")}, set);
    auto other = convert({loop("! done")}, set);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_NE(a.hash, other.hash);
    EXPECT_EQ(a.rules, QStringList{rule::whileTrueBreak});
    // The folded loop runs while the test is false: a loop written over the test itself differs.
    auto overTest = convert({make<AstWhile>(1, 3, expr("done"), block({simple("step ( ) ;")}), QStringList())}, set);
    EXPECT_NE(a.hash, overTest.hash);
    // A labelled break leaves another loop and is no fold.
    auto labelled = convert({make<AstWhile>(1, 3, expr("true"),
                                            block({ifs(expr("done"), block({simple("break outer ;")})),
                                                   simple("step ( ) ;")}),
                                            QStringList())},
                            set);
    EXPECT_TRUE(labelled.rules.isEmpty());
}

TEST(RewriteRulesTest, LabelsAndRuleLists) {
    EXPECT_EQ(normRuleLabel(rule::forInToWhile), QStringLiteral("for ↔ while"));
    EXPECT_EQ(normRuleLabel(rule::whileNoBlock), QStringLiteral("implicit braces"));
    EXPECT_EQ(normRuleLabel(rule::loopToWhile), rule::loopToWhile);
    QStringList rules;
    addRule(rules, rule::forToWhile);
    addRule(rules, rule::ifNegSwap);
    addRule(rules, rule::forToWhile);
    auto member = makeNode(usir::function, std::nullopt, 0, 0, {}, normRulesAttrs({rule::guardClause, rule::ifNegSwap}));
    collectNormRules(rules, *member);
    EXPECT_EQ(rules, (QStringList{rule::forToWhile, rule::ifNegSwap, rule::guardClause}));
    EXPECT_TRUE(normRulesAttrs({}).isEmpty());
}

// A list of rules keeps each name once, in order of first addition, however it is put
// together; the attributes made for a list hold exactly it, however many lists came before.
TEST(RewriteRulesTest, RuleListsAndTheirAttributes) {
    const QString a = rule::forToWhile, b = rule::ifNegSwap, c = rule::guardClause;
    struct Case {
        QStringList start;
        QStringList names;
        QStringList expected;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{}, {a, b}, {a, b}},
        {{}, {a, b, a}, {a, b}},
        {{a}, {b, a, c}, {a, b, c}},
        {{b}, {}, {b}},
    };
    for (const Case &k : cases) {
        QStringList rules = k.start;
        addRules(rules, k.names);
        EXPECT_EQ(rules, k.expected) << k.names.join(QLatin1Char(',')).toStdString();
    }
    // A list taken over as it is stays apart from the list it came from.
    QStringList source{a};
    QStringList taken;
    addRules(taken, source);
    addRule(taken, b);
    EXPECT_EQ(source, QStringList{a});

    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            const QStringList rules{a, QStringLiteral("rule %1").arg(i)};
            const QVariantMap attrs = normRulesAttrs(rules);
            ASSERT_EQ(attrs.size(), 1);
            EXPECT_EQ(attrs.value(kAttrNormRules).toStringList(), rules);
            EXPECT_EQ(makeNode(usir::function, std::nullopt, 0, 0, {}, attrs)->normRules(), rules);
        }
    }
}

// The lists inside records take the memory of the parse they are made in and live as long as
// the records; a list made elsewhere, or copied after the parse, takes none of a parse's memory.
TEST(ParseArenaTest, RecordListsLiveWithTheirRecords) {
    AstStmtPtr kept;
    AstStmtList copied;
    AstStmtList movedOut;
    {
        // Nothing else made in this arena: the list alone keeps its memory.
        ParseArenaScope arena;
        AstStmtList empties(300, nullptr);
        movedOut = std::move(empties);
    }
    {
        ParseArenaScope arena;
        AstStmtList stmts;
        for (int i = 0; i < 100; ++i) // grown several times inside the arena
            stmts.push_back(simple(qPrintable(QStringLiteral("s%1 ;").arg(i))));
        EXPECT_NE(stmts.get_allocator().arena(), nullptr);
        kept = block(std::move(stmts));
    }
    {
        // Memory given back too early would be taken by these.
        ParseArenaScope other;
        for (int i = 0; i < 2000; ++i)
            simple("x ;");
    }
    ASSERT_EQ(movedOut.size(), 300u);
    EXPECT_TRUE(std::all_of(movedOut.begin(), movedOut.end(), [](const AstStmtPtr &p) { return !p; }));
    const auto &stmts = static_cast<const AstBlock &>(*kept).stmts;
    ASSERT_EQ(stmts.size(), 100u);
    EXPECT_EQ(static_cast<const AstSimpleStmt &>(*stmts[99]).text, QStringLiteral("s99 ;"));
    copied = stmts;
    EXPECT_EQ(copied.get_allocator().arena(), nullptr);
    EXPECT_EQ(AstDeclList().get_allocator().arena(), nullptr);
    kept.reset();
    ASSERT_EQ(copied.size(), 100u);
    EXPECT_EQ(static_cast<const AstSimpleStmt &>(*copied[0]).text, QStringLiteral("s0 ;"));
}

namespace {

QStringList *capturedMessages = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (capturedMessages)
        capturedMessages->append(message);
}

} // namespace

// Input that the semantic comparison cannot read gives the line diff and says why in the log; a
// programming error is never turned into that quiet fallback.
TEST(FailureTest, InputFailuresFallBackWithAReasonAndFaultsPass) {
    QStringList messages;
    capturedMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    const QString deep = QStringLiteral("fn f() {") + QString(2000, QLatin1Char('{')) + QString(2000, QLatin1Char('}')) +
                         QStringLiteral("}");
    EXPECT_EQ(parseToUsir(QStringLiteral("rust"), deep), nullptr);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QLatin1String("rust"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QLatin1String("nesting too deep"))) << messages[0].toStdString();

    EXPECT_EQ(guardedParse(QStringLiteral("go"), []() -> UsirNodePtr { throw TooManyFailuresError(); }), nullptr);
    EXPECT_EQ(guardedParse(QStringLiteral("go"), []() -> UsirNodePtr { throw MalformedInputError("unreadable"); }),
              nullptr);
    EXPECT_EQ(messages.size(), 3);
    EXPECT_THROW(guardedParse(QStringLiteral("go"), []() -> UsirNodePtr { throw std::logic_error("a fault"); }),
                 std::logic_error);
    EXPECT_THROW(guardedParse(QStringLiteral("go"), []() -> UsirNodePtr { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(messages.size(), 3);

    qInstallMessageHandler(previous);
    capturedMessages = nullptr;
}

// The per-item recovery of the top-level loop takes malformed input only; anything else leaves
// the loop.
TEST(FailureTest, TopLevelLoopRecoversFromMalformedInputOnly) {
    TokList list{tok(TokKind::ident, "a"), tok(TokKind::ident, "b"), tok(TokKind::eof, "")};
    ParserBase malformed(list);
    const AstDeclList none = parseTopLevel(
        malformed, [](const Tok &) { return false; },
        [](ParserBase &) -> AstDeclList { throw MalformedInputError("unreadable"); }, [](ParserBase &) {});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(malformed.failedCount, 2);
    ParserBase faulty(list);
    EXPECT_THROW(parseTopLevel(
                     faulty, [](const Tok &) { return false; },
                     [](ParserBase &) -> AstDeclList { throw std::logic_error("a fault"); }, [](ParserBase &) {}),
                 std::logic_error);
}

TEST(ParseArenaTest, TreesOutliveTheirParseTheirRootAndTheirThread) {
    // A parse takes its records and nodes from one arena; every part of the tree keeps it alive.
    auto goText = [](const char *name) {
        return QStringLiteral("package p\n\nfunc %1(a int) int {\n\tif !ok {\n\t\treturn a\n\t}\n\treturn 2\n}\n")
            .arg(QString::fromLatin1(name));
    };
    UsirNodePtr root = parseToUsir(QStringLiteral("go"), goText("kept"));
    ASSERT_TRUE(root);
    const qint64 hash = root->hash;
    UsirNodePtr fn = root->children.at(0);
    root.reset();
    for (int i = 0; i < 20; ++i) // memory freed too early would be taken by these
        parseToUsir(QStringLiteral("go"), goText("other"));
    EXPECT_EQ(fn->kind, usir::function);
    ASSERT_FALSE(fn->children.empty());
    EXPECT_EQ(fn->children[0]->value, QStringLiteral("kept"));

    // Made on one thread, compared and released on others.
    UsirNodePtr a, b;
    std::thread([&] { a = parseToUsir(QStringLiteral("go"), goText("kept")); }).join();
    std::thread([&] { b = parseToUsir(QStringLiteral("go"), goText("kept")); }).join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->hash, hash);
    EXPECT_EQ(b->hash, hash);
    std::thread([&] { a.reset(); }).join();
    EXPECT_EQ(b->children.at(0)->children.at(0)->value, QStringLiteral("kept"));
}
