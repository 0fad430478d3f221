// The one scanner over language descriptions: a language given only as a table row, the hooks,
// and every registered language's scanner on garbled text (never stuck, one eof at the end).
#include "semantic/front_end.h"
#include "semantic/scanner.h"
#include "tests/semantic/semantic_dump.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace pelidorn::semantic;
using pelidorn::semantic::testing::dumpTokens;

namespace {

// A small made-up language: nothing but data.
const LanguageDescription &rowLanguage() {
    static const LanguageDescription d = [] {
        LanguageDescription d;
        d.id = QStringLiteral("row");
        d.keywords = wordsOf("let fn");
        d.lineComment = QStringLiteral("--");
        d.blockCommentOpen = QStringLiteral("{-");
        d.blockCommentClose = QStringLiteral("-}");
        d.nestedBlockComments = true;
        d.strings = {
            {StringForm::Style::line, QLatin1Char('"'), {}, true, true},
            {StringForm::Style::triple, QLatin1Char('"'), {}, true},
            {StringForm::Style::line, QLatin1Char('"'), {QStringLiteral("raw")}, false, false},
            {StringForm::Style::spanning, QLatin1Char('`'), {}, false},
        };
        d.numbers.underscores = true;
        d.numbers.suffix = NumberForm::Suffix::oneOf;
        d.numbers.suffixChars = QStringLiteral("u");
        // "::" has no one-character form: a lone ':' is `other`.
        d.operators = withOperators(operatorsOf("- -> ->> = == < ::"), {{"=", TokKind::eq}, {";", TokKind::semi}});
        return d;
    }();
    return d;
}

struct Case {
    const char *source;
    const char *tokens;
};

} // namespace

TEST(ScannerTest, ALanguageGivenAsATableRow) {
    const std::vector<Case> cases{
        {"let x = 1_000u; -- gone", "keyword:let ident:x eq:= number:1_000u semi:;"},
        {"a {- b {- c -} d -} e", "ident:a ident:e"},
        {"a->>b ->c - -d a--b", "ident:a op:->> ident:b op:-> ident:c op:- op:- ident:d ident:a"},
        {"\"a\\\"b\" raw\"c\\\" d", "string:\"a\\\"b\" string:raw\"c\\\" ident:d"},
        {"\"\"\"x\n\"y\"\n\"\"\" z", "string:\"\"\"x\n\"y\"\n\"\"\" ident:z"},
        {"`a\nb` rawx\"q\"", "string:`a\nb` ident:rawx string:\"q\""},
        {"x == y < z ? $", "ident:x op:== ident:y op:< ident:z other:? other:$"},
        {"a::b : c :::=<", "ident:a op::: ident:b other:: ident:c op::: other:: eq:= op:<"},
        {"-", "op:-"},
        {"x=", "ident:x eq:="},
        {"\"open\nnext", "string:\"open ident:next"},
        {"{- never closed\n x", ""},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.source);
        EXPECT_EQ(dumpTokens(scanTokens(text, rowLanguage())), QString::fromUtf8(c.tokens)) << c.source;
    }
    // Lines: a token after literals and comments that span lines keeps its true line.
    const QString text = QStringLiteral("a\n\"\"\"x\ny\"\"\" {- 1\n2 -} `3\n4` b");
    const TokList toks = scanTokens(text, rowLanguage());
    ASSERT_EQ(toks.size(), 5u);
    EXPECT_EQ(toks[1].line, 2);
    EXPECT_EQ(toks[2].line, 4);
    EXPECT_EQ(toks[3].line, 5);
    // The matcher reads the same row's comment and string syntax.
    const LineSyntax syntax = lineSyntaxOf(rowLanguage());
    EXPECT_EQ(syntax.commentMarker, QStringLiteral("--"));
    EXPECT_EQ(syntax.quotes, QStringLiteral("\""));
    EXPECT_EQ(syntax.spanningQuotes, QStringLiteral("`"));
    EXPECT_TRUE(syntax.tripleQuotes);
}

TEST(ScannerTest, WordsEndWhereTheirCharactersEnd) {
    // Words of every length up to three blocks of eight characters, each followed by a character
    // that ends a word in one language and continues it in another ('$' and non-ASCII letters).
    static const LanguageDescription wide = [] { // static: the scanner keeps tables per description
        LanguageDescription d = rowLanguage();
        d.id = QStringLiteral("wide");
        d.dollarInIdentifiers = true;
        d.nonAsciiInIdentifiers = true;
        return d;
    }();
    const QString stops = QStringLiteral(" -\n\"$@[`{\u00e9\u4e2d");
    const QString cycle = QStringLiteral("aZ_9yA0z_Qm");
    for (const LanguageDescription *d : {&rowLanguage(), &wide}) {
        const bool takesOthers = d->dollarInIdentifiers;
        for (int n = 1; n <= 25; ++n) {
            QString word;
            for (int i = 0; i < n; ++i)
                word += cycle[i % cycle.size()];
            for (const QChar stop : stops) {
                const bool continues = takesOthers && (stop == QLatin1Char('$') || stop.unicode() >= 128);
                const QString text = word + stop + QStringLiteral("-");
                const TokList toks = scanTokens(text, *d);
                ASSERT_GE(toks.size(), 2u);
                EXPECT_EQ(toks[0].text.toString(), continues ? word + stop : word)
                    << qPrintable(d->id) << " " << n << " " << stop.unicode();
            }
            // At the very end of the text, too.
            EXPECT_EQ(scanTokens(word, *d)[0].text.toString(), word) << n;
        }
    }
}

TEST(ScannerTest, HooksReadTokensOfTheirOwnAndAtLineEnds) {
    // A language whose "@name" is one token and whose lines end in an inserted separator.
    static const LanguageDescription d = [] {
        LanguageDescription d = rowLanguage();
        d.id = QStringLiteral("hooked");
        d.hooks.round = [](Scanner &s) {
            int k = s.pos + 1;
            while (k < s.size && s.isIdentChar(s.text[k]))
                ++k;
            if (k == s.pos + 1)
                return false; // a lone "@" is left to the table
            s.push(TokKind::at, s.pos, k, s.line);
            s.pos = k;
            return true;
        };
        d.hooks.roundChars = QStringLiteral("@");
        d.hooks.lineEnd = [](Scanner &s) {
            if (s.last() && s.last()->kind != TokKind::semi)
                s.pushText(TokKind::semi, QStringView(u";"), s.line);
        };
        d.hooks.finish = d.hooks.lineEnd;
        return d;
    }();
    EXPECT_EQ(dumpTokens(scanTokens(QStringLiteral("@tag x\n\ny @"), d)), QStringLiteral("at:@tag ident:x semi:; ident:y other:@ semi:;"));
}

TEST(ScannerTest, EveryLanguageEndsGarbledTextWithOneEof) {
    // Random characters weighted towards the ones that open literals, comments and directives,
    // cut at every length: the scanner must return, with lines that never go back.
    QRandomGenerator random(27);
    const QString alphabet = QStringLiteral("\"'`#/\\*{}()[]$@r b R\n\t=<>!?.:;x1_0e+-") + QChar(0xe9) + QChar(0xd800);
    for (int round = 0; round < 20; ++round) {
        QString text;
        for (int i = 0; i < 160; ++i)
            text += alphabet[int(random.bounded(alphabet.size()))];
        for (const FrontEnd &fe : frontEnds()) {
            ASSERT_NE(fe.description, nullptr) << qPrintable(fe.language);
            for (int cut : {int(text.size()), 97, 31, 1, 0}) {
                const QString part = text.left(cut);
                const TokList toks = scanTokens(part, *fe.description);
                ASSERT_FALSE(toks.empty());
                EXPECT_EQ(toks.back().kind, TokKind::eof) << qPrintable(fe.language);
                int last = 1;
                for (size_t i = 0; i + 1 < toks.size(); ++i) {
                    EXPECT_NE(toks[i].kind, TokKind::eof) << qPrintable(fe.language);
                    EXPECT_GE(toks[i].line, last) << qPrintable(fe.language) << " " << qPrintable(part);
                    last = toks[i].line;
                }
                EXPECT_LE(toks.back().line, int(part.count(QLatin1Char('\n'))) + 1) << qPrintable(fe.language);
            }
        }
    }
}

TEST(ScannerTest, WordSetFindsExactlyItsWords) {
    // Lookups are first rejected by first character and length: words that share both with
    // other words, very long words (whose lengths share one mark), a non-ASCII first character
    // and the shortest and longest lengths must still be told apart exactly.
    const QString longWord = QString(70, QLatin1Char('a'));
    const QString nonAscii = QString(QChar(0xe9)) + QStringLiteral("t\u00e9");
    const WordSet words{QStringLiteral("if"), QStringLiteral("in"), QStringLiteral("int"), QStringLiteral("x"),
                        longWord, nonAscii};
    const struct {
        QString word;
        bool found;
    } cases[] = {
        {QStringLiteral("if"), true},   {QStringLiteral("in"), true},       {QStringLiteral("int"), true},
        {QStringLiteral("x"), true},    {longWord, true},                   {nonAscii, true},
        {QStringLiteral("it"), false},  {QStringLiteral("inx"), false},     {QStringLiteral("i"), false},
        {QStringLiteral("y"), false},   {QString(65, QLatin1Char('a')), false}, {longWord + QLatin1Char('a'), false},
        {QString(QChar(0xe9)) + QStringLiteral("tx"), false}, {QStringLiteral("If"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(words.contains(c.word), c.found) << qPrintable(c.word);
}
