// The semantic entry and the tree matcher: rows, headers, pairing, moves and the fallback.
#include "engine/line_diff.h"
#include "engine/semantic_hook.h"
#include "semantic/front_end.h"
#include "semantic/install.h"
#include "semantic/matcher.h"
#include "tests/semantic/semantic_pairs.h"

#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>

using namespace pelidorn;
using namespace pelidorn::semantic;

namespace {

// Tokens are views over their source: the texts the tests lex live as long as the program.
QString &q(const char *s) {
    static std::deque<QString> texts;
    texts.push_back(QString::fromUtf8(s));
    return texts.back();
}
QStringList lines(const char *s) { return q(s).split(QLatin1Char('\n')); }

DiffOptions goOptions() { return defaultDiffOptions().withLanguage(q("go")).withAlgorithm(DiffAlgorithm::semantic); }

DiffRows semanticRows(const char *left, const char *right, DiffOptions options = goOptions()) {
    auto rows = semantic::trySemanticDiff(lines(left), lines(right), q("go"), options);
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(DiffRows());
}

std::vector<DiffLine> headers(const DiffRows &rows) {
    std::vector<DiffLine> out;
    for (const auto &r : rows)
        if (r.isEntityHeader)
            out.push_back(r);
    return out;
}

const DiffLine *headerNamed(const DiffRows &rows, const char *name) {
    for (const auto &r : rows)
        if (r.isEntityHeader && r.entityName == q(name))
            return &r;
    return nullptr;
}

bool anyChange(const DiffRows &rows) {
    for (const auto &r : rows)
        if (r.status != DiffStatus::same)
            return true;
    return false;
}

} // namespace

TEST(SemanticEntryTest, LanguagesAndFallback) {
    installSemanticDiff(); // the line diff reaches the semantic one as in the application
    const QStringList a = lines("package p\nfunc f() {\n}\n");
    EXPECT_FALSE(semantic::trySemanticDiff(a, a, q("ruby"), goOptions()));
    // A supported language whose front end gives no tree for a side gives no result.
    const QStringList deepRust =
        (q("fn f() {\n") + QString(5000, QLatin1Char('{')) + QString(5000, QLatin1Char('}')) + q("\n}")).split(QLatin1Char('\n'));
    EXPECT_FALSE(semantic::trySemanticDiff(deepRust, a, q("rust"), goOptions()));
    // An unsupported second language reads both sides as the first.
    EXPECT_TRUE(semantic::trySemanticDiff(a, a, q("go"), goOptions().withSecondLanguage(q("ruby"))));

    // Through the line diff's hook: a Go text nested too deep gives no tree, and the line diff
    // runs its own algorithm (no header rows).
    const QString deep = q("func f() {\n") + QString(5000, QLatin1Char('{')) + QString(5000, QLatin1Char('}')) + q("\n}");
    const QStringList d = deep.split(QLatin1Char('\n'));
    EXPECT_FALSE(semantic::trySemanticDiff(d, a, q("go"), goOptions()));
    const DiffRows fallback = computeLineDiff(d, a, goOptions());
    EXPECT_TRUE(headers(fallback).empty());
    EXPECT_TRUE(anyChange(fallback));
    const DiffRows viaHook = computeLineDiff(a, lines("package p\nfunc f() {\nx()\n}\n"), goOptions());
    EXPECT_EQ(headers(viaHook).size(), 1u);
}

TEST(SemanticMatchTest, IdenticalTextsAreSameEverywhere) {
    const char *src = "package p\n\n// f does it.\nfunc f() {\n\tx()\n}\n\nvar v = 1\n";
    const DiffRows rows = semanticRows(src, src);
    EXPECT_FALSE(anyChange(rows));
    ASSERT_EQ(headers(rows).size(), 2u);
    EXPECT_EQ(headers(rows)[0].entityKind, EntityKind::function);
    EXPECT_EQ(headers(rows)[1].entityKind, EntityKind::variable);
    int content = 0;
    for (const auto &r : rows)
        if (!r.isEntityHeader) {
            ++content;
            EXPECT_EQ(r.leftLine, r.rightLine);
            EXPECT_TRUE(r.groupId.has_value());
        }
    EXPECT_EQ(content, 9);
}

TEST(SemanticMatchTest, NoDeclarationsGivesThePlainLineDiff) {
    const DiffRows rows = semanticRows("package p\n// one\n", "package p\n// two\n");
    EXPECT_TRUE(headers(rows).empty());
    EXPECT_EQ(rows, computeLineDiff(lines("package p\n// one\n"), lines("package p\n// two\n")));
}

TEST(SemanticMatchTest, ChangedDeclarationsShowModifiedHeadersAndRows) {
    const DiffRows rows = semanticRows("package p\nfunc f(a int) {\n\tx(a)\n}\nfunc g() {\n}\n",
                                   "package p\nfunc f(a int64) {\n\tx(a)\n}\nfunc g() {\n}\n");
    const DiffLine *f = headerNamed(rows, "f");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->status, DiffStatus::modified);
    const DiffLine *g = headerNamed(rows, "g");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->status, DiffStatus::same);
    bool sawSignature = false;
    for (const auto &r : rows)
        if (r.status == DiffStatus::modified && r.leftText == q("func f(a int) {"))
            sawSignature = true;
    EXPECT_TRUE(sawSignature);

    // Name and body both changed: paired by position within the kind, named after the right.
    const DiffRows renamed = semanticRows("package p\nfunc old() {\n\ta()\n}\n", "package p\nfunc fresh() {\n\tb()\n}\n");
    ASSERT_EQ(headers(renamed).size(), 1u);
    EXPECT_EQ(headers(renamed)[0].entityName, q("fresh"));
    EXPECT_EQ(headers(renamed)[0].status, DiffStatus::modified);
}

TEST(SemanticMatchTest, RewriteEquivalentsAreSameWithTheirLabel) {
    const DiffRows rows = semanticRows("package p\nfunc f() {\n\tif !ok {\n\t\treturn\n\t}\n\tx()\n}\n",
                                   "package p\nfunc f() {\n\tif ok {\n\t\tx()\n\t}\n}\n");
    EXPECT_FALSE(anyChange(rows));
    ASSERT_EQ(headers(rows).size(), 1u);
    EXPECT_EQ(headers(rows)[0].normRules, QStringList{q("guard clause")});

    // The same shape with a real edit in the guarded part is reported.
    const DiffRows edited = semanticRows("package p\nfunc f() {\n\tif !ok {\n\t\treturn\n\t}\n\tx()\n}\n",
                                     "package p\nfunc f() {\n\tif ok {\n\t\ty()\n\t}\n}\n");
    EXPECT_EQ(headers(edited)[0].status, DiffStatus::modified);
}

// Two declarations a rule made equal pair up, but only the statements a rule rewrote may differ
// in their tokens, and there only in how they are written: a line that a reader left out of the
// tree is shown as changed, outside the rewritten statements or inside them. The reader's miss
// is played by comparing the right side's lines under the tree of its text before the edit; the
// shapes are the aligned one (forms of different lengths) and the one by position (forms of one
// length).
TEST(SemanticMatchTest, RowsOfFormsARuleMadeEqualKeepTheTokenCheck) {
    const struct {
        const char *language, *left, *right;
        int editedIndex;
        const char *editedLine;
    } shapes[] = {
        {"go", "package p\nfunc f(x int) {\n\tif !ok {\n\t\treturn\n\t}\n\tx()\n}\n",
         "package p\nfunc f(x int) {\n\tif ok {\n\t\tx()\n\t}\n}\n", 1, "func f(x uint) {"},
        {"c", "int f(void) {\n  g();\n  y = 1;\n  if (!ok) {\n    a();\n  } else {\n    b();\n  }\n}\n",
         "int f(void) {\n  g();\n  y = 1;\n  if (ok) {\n    b();\n  } else {\n    a();\n  }\n}\n", 2, "  y = 2;"},
        // Inside the rewritten statements.
        {"go", "package p\nfunc f(x int) {\n\tif !ok {\n\t\treturn\n\t}\n\tx()\n}\n",
         "package p\nfunc f(x int) {\n\tif ok {\n\t\tx()\n\t}\n}\n", 3, "\t\ty()"},
        {"c", "int f(void) {\n  g();\n  y = 1;\n  if (!ok) {\n    a();\n  } else {\n    b();\n  }\n}\n",
         "int f(void) {\n  g();\n  y = 1;\n  if (ok) {\n    b();\n  } else {\n    a();\n  }\n}\n", 4, "    b(1);"},
        {"c", "int f(void) {\n  if (c) x = 1;\n  return x;\n}\n", "int f(void) {\n  if (c) {\n    x = 1;\n  }\n  return x;\n}\n", 2,
         "    x = 2;"},
        {"python", "def f(xs):\n    for x in xs:\n        g(x)\n", "def f(xs):\n    for x in xs:\n        g(x)\n", 2,
         "        h(x)"},
    };
    for (const auto &shape : shapes) {
        const QString language = q(shape.language);
        const DiffOptions options = defaultDiffOptions().withLanguage(language).withAlgorithm(DiffAlgorithm::semantic);
        const UsirNodePtr left = parseToUsir(language, q(shape.left));
        const UsirNodePtr right = parseToUsir(language, q(shape.right));
        ASSERT_TRUE(left && right);
        ASSERT_EQ(left->hash, right->hash) << shape.right;
        const DiffRows same = matchUsirTrees(lines(shape.left), lines(shape.right), language, left, options, language, right);
        EXPECT_FALSE(anyChange(same)) << shape.right;

        QStringList edited = lines(shape.right);
        edited[shape.editedIndex] = q(shape.editedLine);
        const DiffRows rows = matchUsirTrees(lines(shape.left), edited, language, left, options, language, right);
        bool shown = false;
        for (const DiffLine &r : rows)
            if (!r.isEntityHeader && r.rightLine == std::optional<int>(shape.editedIndex + 1))
                shown = r.status != DiffStatus::same;
        EXPECT_TRUE(shown) << shape.right;
        ASSERT_EQ(headers(rows).size(), 1u);
        EXPECT_EQ(headers(rows)[0].status, DiffStatus::modified);
    }
}

// The other side of the check above: forms a rule made equal, in each language, still compare
// as identical, since the rules carry every name, literal and operator over.
TEST(SemanticMatchTest, FormsARuleMadeEqualStayIdentical) {
    const struct {
        const char *language, *left, *right;
    } pairs[] = {
        {"python", "def f(x):\n    if not ok:\n        a(x)\n    else:\n        b(x)\n", "def f(x):\n    if ok:\n        b(x)\n    else:\n        a(x)\n"},
        {"python", "def f(xs):\n    for x in xs:\n        g(x)\n", "def f(xs):\n    for x in xs:  # each\n        g(x)\n"},
        {"javascript", "function f() {\n  while (true) {\n    if (!c) break;\n    g();\n  }\n}\n",
         "function f() {\n  while (c) {\n    g();\n  }\n}\n"},
        {"rust", "fn f() {\n    loop {\n        if !c { break; }\n        g();\n    }\n}\n", "fn f() {\n    while c {\n        g();\n    }\n}\n"},
        {"java", "class A {\n  void f() {\n    if (!ok) {\n      a();\n    } else {\n      b();\n    }\n  }\n}\n",
         "class A {\n  void f() {\n    if (ok) {\n      b();\n    } else {\n      a();\n    }\n  }\n}\n"},
        {"c", "int f(int c) {\n  if (c) {\n    return 1;\n  } else {\n    return 2;\n  }\n}\n", "int f(int c) {\n  return c ? 1 : 2;\n}\n"},
        {"dart", "void f() {\n  if (c) g(1);\n}\n", "void f() {\n  if (c) {\n    g(1);\n  }\n}\n"},
        {"go", "package p\nfunc f() {\n\tif !ok {\n\t\treturn\n\t}\n\tg(1)\n\th(2)\n}\n",
         "package p\nfunc f() {\n\tif ok {\n\t\tg(1)\n\t\th(2)\n\t}\n}\n"},
    };
    for (const auto &pair : pairs)
        EXPECT_TRUE(pelidorn::semantic::testing::comparesAsIdentical(q(pair.language), q(pair.left), q(pair.right)))
            << pair.language << ": " << pair.right;
}

TEST(SemanticMatchTest, BlanksInsideAStringAreCompared) {
    const DiffRows rows = semanticRows("package p\nfunc f() {\n\tfmt.Println(\"a  b\")\n}\n",
                                       "package p\nfunc f() {\n\tfmt.Println(\"a b\")\n}\n");
    EXPECT_TRUE(anyChange(rows));
    // Blanks between tokens still do not count.
    const DiffRows spacing = semanticRows("package p\nfunc f() {\n\tfmt.Println(\"a  b\",  x)\n}\n",
                                          "package p\nfunc f() {\n\tfmt.Println( \"a  b\", x )\n}\n");
    EXPECT_FALSE(anyChange(spacing));
}

TEST(SemanticMatchTest, TextAfterDoubleSlashInAStringIsCompared) {
    const DiffRows rows = semanticRows("package p\nfunc f() {\n\tu := \"http://a.example\" // old\n}\n",
                                   "package p\nfunc f() {\n\tu := \"http://b.example\" // new\n}\n");
    ASSERT_EQ(headers(rows).size(), 1u);
    EXPECT_EQ(headers(rows)[0].status, DiffStatus::modified);
    // A comment-only edit stays same.
    const DiffRows comment = semanticRows("package p\nfunc f() {\n\tu := \"http://a.example\" // old\n}\n",
                                      "package p\nfunc f() {\n\tu := \"http://a.example\" // new\n}\n");
    EXPECT_FALSE(anyChange(comment));
    // Gap lines too: a string that is no declaration's.
    EXPECT_EQ(stripLineComment(q("\tx := \"a//b\" // c"), q("go")), q("\tx := \"a//b\""));
    EXPECT_EQ(normalizeLineForMatch(q("   // only a comment"), q("go")), QString());
    LineNormalizer raw(q("go"));
    EXPECT_EQ(raw.normalize(q("s := `first")), q("s := `first"));
    EXPECT_EQ(raw.normalize(q("  // inside the raw string")), q("  // inside the raw string"));
    EXPECT_EQ(raw.normalize(q("end` // comment")), q("end` // comment"));
    EXPECT_EQ(raw.normalize(q("  y := 1 // comment")), q("y := 1"));
}

// The scan that passes over plain code reads many characters at once: the comment marker, a
// quote and a character above 127 must each be found at every position of lines of every
// length around that width (a quote hides the "//" after it; a non-ASCII character is plain
// text and must not hide the comment).
TEST(SemanticMatchTest, CommentCutFindsItsMarkerAtEveryPosition) {
    for (const char *language : {"cpp", "go", "python"}) {
        const QChar marker = QString::fromLatin1(language) == QLatin1String("python") ? QLatin1Char('#') : QLatin1Char('/');
        const QString comment = marker == QLatin1Char('#') ? QStringLiteral("#") : QStringLiteral("//");
        for (int length = 0; length <= 40; ++length) {
            for (int at = 0; at <= length; ++at) {
                SCOPED_TRACE(QStringLiteral("%1 length %2 at %3").arg(QLatin1String(language)).arg(length).arg(at).toStdString());
                QString plain(length, QLatin1Char('x'));
                LineNormalizer n(QString::fromLatin1(language));
                EXPECT_EQ(n.commentCut(plain + comment + QStringLiteral(" c")), length);
                QString withMarker = plain;
                withMarker.insert(at, comment + QLatin1Char(' '));
                EXPECT_EQ(n.commentCut(withMarker), at);
                QString quoted = plain;
                quoted.insert(at, QStringLiteral("\"a%1b\"").arg(comment));
                EXPECT_EQ(n.commentCut(quoted + comment), quoted.size());
                // Characters above 127, some whose low byte is a quote or the marker's first
                // character, and a surrogate half: plain text wherever they stand.
                for (const ushort unit : {0x00E9, 0x0122, 0x0127, 0x012F, 0x0123, 0xD83D}) {
                    QString wide = plain;
                    wide.insert(at, QChar(unit));
                    EXPECT_EQ(n.commentCut(wide + comment), wide.size());
                    QString wideQuoted = wide;
                    wideQuoted.insert(at, QStringLiteral("\"%1\"").arg(comment));
                    EXPECT_EQ(n.commentCut(wideQuoted + comment), wideQuoted.size());
                }
                EXPECT_FALSE(n.insideLiteral());
            }
        }
    }
}

// Leading blanks are passed over many at a time: runs of every length around that width, with
// another kind of blank somewhere in them, must leave exactly the code, with or without a
// comment after it; indentation that carries meaning stays.
TEST(SemanticMatchTest, NormalizedLinesLoseLeadingBlanksOfAnyLength) {
    const QString cpp = QStringLiteral("cpp");
    const QString codes[] = {QStringLiteral("x = 1;"), QStringLiteral("s = \"a // b\";"),
                             QStringLiteral("call(alpha, beta, gamma, delta, epsilon);")};
    for (const QChar other : {QChar(u' '), QChar(u'\t'), QChar(u'\r'), QChar(0x00A0), QChar(0x3000)}) {
        for (int length = 0; length <= 40; ++length) {
            for (int at = 0; at <= length; at += 5) {
                SCOPED_TRACE(QStringLiteral("blank %1, length %2 at %3").arg(int(other.unicode())).arg(length).arg(at).toStdString());
                QString lead(length, QLatin1Char(' '));
                lead.insert(at, other);
                EXPECT_EQ(normalizeLineForMatch(lead, cpp), QString());
                for (const QString &code : codes) {
                    EXPECT_EQ(normalizeLineForMatch(lead + code, cpp), code);
                    EXPECT_EQ(normalizeLineForMatch(lead + code + QStringLiteral("  // note"), cpp), code);
                }
            }
        }
    }
    EXPECT_EQ(normalizeLineForMatch(q("    x = 1  # note"), q("python")), q("    x = 1"));
}

TEST(SemanticMatchTest, SwappedDeclarationsAndMoves) {
    const char *left = "package p\nfunc a() {\n\tx()\n}\nfunc b() {\n\ty()\n}\n";
    const char *right = "package p\nfunc b() {\n\ty()\n}\nfunc a() {\n\tx()\n}\n";
    const DiffRows moved = semanticRows(left, right);
    // b pairs and is emitted; a's lines come out of the gaps as removed and added, then moved.
    ASSERT_EQ(headers(moved).size(), 1u);
    EXPECT_EQ(headers(moved)[0].entityName, q("b"));
    int movedRows = 0;
    for (const auto &r : moved) {
        if (r.status == DiffStatus::moved) {
            ++movedRows;
            EXPECT_TRUE(r.moveId.has_value());
        }
    }
    EXPECT_EQ(movedRows, 6);
    const DiffRows plain = semanticRows(left, right, goOptions().withDetectMoves(false));
    for (const auto &r : plain)
        EXPECT_FALSE(r.moveId.has_value());

    // A declaration added on one side and removed on the other elsewhere: moved header.
    const DiffRows relocated = semanticRows("package p\nfunc keep() {\n}\nvar x = 1\n",
                                        "package p\nvar y = 2\nfunc keep() {\n}\nfunc other() {\n\tq()\n}\n");
    EXPECT_TRUE(anyChange(relocated));
}

// Every line of both sides is in exactly one row, whatever the trees look like.
void expectEachLineOnce(const DiffRows &rows, int leftCount, int rightCount) {
    std::vector<int> left(size_t(leftCount), 0), right(size_t(rightCount), 0);
    for (const auto &r : rows) {
        if (r.leftLine) {
            ASSERT_GE(*r.leftLine, 1);
            ASSERT_LE(*r.leftLine, leftCount);
            ++left[size_t(*r.leftLine - 1)];
        }
        if (r.rightLine) {
            ASSERT_GE(*r.rightLine, 1);
            ASSERT_LE(*r.rightLine, rightCount);
            ++right[size_t(*r.rightLine - 1)];
        }
    }
    for (int i = 0; i < leftCount; ++i)
        EXPECT_EQ(left[size_t(i)], 1) << "left line " << i + 1;
    for (int i = 0; i < rightCount; ++i)
        EXPECT_EQ(right[size_t(i)], 1) << "right line " << i + 1;
}

TEST(SemanticMatchTest, EveryLineIsShownOnceEvenForGarbledSources) {
    // Declarations sharing a line, one side removed and the other added.
    const DiffRows shared = semanticRows("package p\nvar a = 1; var b = 2\n", "package p\nfunc c() {\n}\n");
    expectEachLineOnce(shared, 3, 4);
    const DiffRows sharedAdded = semanticRows("package p\nfunc c() {\n}\n", "package p\nvar a = 1; var b = 2\n");
    expectEachLineOnce(sharedAdded, 4, 3);

    QFile f(QStringLiteral(PELIDORN_FIXTURES "/semantic/go/inventory.go"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList original = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    quint32 seed = 7;
    auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 60; ++round) {
        QStringList edited = original;
        for (int k = 0; k < 6; ++k) {
            const int at = int(next() % quint32(edited.size()));
            switch (next() % 4) {
            case 0: edited.removeAt(at); break;
            case 1: edited.insert(at, edited[int(next() % quint32(edited.size()))]); break;
            case 2: edited[at] = edited[at].left(int(next() % 20)); break;
            default: edited.insert(at, QStringLiteral("func x() { var y = 1; var z = 2 }")); break;
            }
        }
        const auto rows = semantic::trySemanticDiff(original, edited, q("go"), goOptions());
        if (rows) {
            expectEachLineOnce(*rows, int(original.size()), int(edited.size()));
            // The headers marked moved are those a pass over all rows marks.
            EXPECT_EQ(markMovedEntities(*rows), *rows);
        }
        const auto back = semantic::trySemanticDiff(edited, original, q("go"), goOptions());
        if (back) {
            expectEachLineOnce(*back, int(edited.size()), int(original.size()));
            EXPECT_EQ(markMovedEntities(*back), *back);
        }
    }
}

TEST(SemanticMatchTest, MovedHeadersNeedMovedRowsWithIds) {
    DiffLine head;
    head.isEntityHeader = true;
    head.groupId = 1;
    head.status = DiffStatus::added;
    DiffLine a = DiffLine::added(1, q("x"));
    a.groupId = 1;
    DiffLine r = DiffLine::removed(5, q("x"));
    r.groupId = 2;
    const DiffRows rows = markMovedEntities(pairMovedLines({head, a, r}));
    EXPECT_EQ(rows[0].status, DiffStatus::moved);
    EXPECT_EQ(rows[1].moveId, rows[2].moveId);
    // Moved without an id (from a nested line diff) never makes a header moved.
    DiffLine nestedMove = a;
    nestedMove.status = DiffStatus::moved;
    EXPECT_EQ(markMovedEntities({head, nestedMove})[0].status, DiffStatus::added);
}

// Removed and added lines of equal text pair as moved, first with first, in row order; each
// line pairs once, texts that differ in any unit (however long) never pair, and header rows
// never pair.
TEST(SemanticMatchTest, MovedLinesPairEqualTextsInOrder) {
    const QString longText = QStringLiteral("return compute(alpha, beta, gamma, delta);");
    QString longOther = longText;
    longOther[longOther.size() - 2] = QLatin1Char(']');
    DiffLine header = DiffLine::removed(9, q("x"));
    header.isEntityHeader = true;
    struct Case {
        const char *name;
        DiffRows rows;
        std::vector<std::optional<int>> moveIds; // per row; none where the row stays as it was
    };
    const std::vector<Case> cases = {
        {"repeats pair in order, the spare stays added",
         {DiffLine::removed(1, q("a")), DiffLine::removed(2, q("a")), DiffLine::added(1, q("a")),
          DiffLine::added(2, q("a")), DiffLine::added(3, q("a"))},
         {1, 2, 1, 2, std::nullopt}},
        {"texts interleaved",
         {DiffLine::removed(1, q("a")), DiffLine::removed(2, q("b")), DiffLine::removed(3, q("a")),
          DiffLine::added(1, q("b")), DiffLine::added(2, q("a")), DiffLine::added(3, q("a"))},
         {2, 1, 3, 1, 2, 3}},
        {"an added line before its removed one",
         {DiffLine::added(1, q("a")), DiffLine::removed(4, q("c")), DiffLine::removed(5, q("a"))},
         {1, std::nullopt, 1}},
        {"one unit apart, case or end of a long text",
         {DiffLine::removed(1, q("ab")), DiffLine::removed(2, longText), DiffLine::added(1, q("aB")),
          DiffLine::added(2, longOther), DiffLine::added(3, longText)},
         {std::nullopt, 1, std::nullopt, std::nullopt, 1}},
        {"headers and same rows never pair",
         {header, DiffLine::same(1, 1, q("x"), q("x")), DiffLine::added(3, q("x"))},
         {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DiffRows rows = pairMovedLines(c.rows);
        ASSERT_EQ(size_t(rows.size()), c.moveIds.size());
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].moveId, c.moveIds[size_t(i)]);
            EXPECT_EQ(rows[i].status, c.moveIds[size_t(i)] ? DiffStatus::moved : c.rows[i].status);
        }
    }
}

// Large sides are parsed at the same time: the right one by a pool thread, or by the caller when
// no pool thread is free (the only one runs the comparison itself, which must not wait for it).
TEST(SemanticBackgroundTest, LargeSidesGiveTheSameRowsWhicheverThreadParses) {
    QStringList l{q("package p")}, r{q("package p")};
    for (int i = 0; i < 700; ++i) {
        const QString f = QStringLiteral("func f%1(a int) int {\n\tb := a * %1\n\treturn b + %1\n}").arg(i);
        l += f.split(QLatin1Char('\n'));
        if (i == 100)
            continue; // removed on the right
        r += (i == 350 ? QString(f).replace(QStringLiteral("a * 350"), QStringLiteral("a / 350")) : f)
                 .split(QLatin1Char('\n'));
    }
    r += QStringLiteral("func added() {\n}").split(QLatin1Char('\n'));
    ASSERT_GT(l.join(QLatin1Char('\n')).size(), 16 * 1024);

    const auto onCaller = semantic::trySemanticDiff(l, r, q("go"), goOptions());
    ASSERT_TRUE(onCaller.has_value());
    // Each side's edits are shown on its own side.
    auto statusOf = [&](const QString &text) {
        for (const DiffLine &row : *onCaller)
            if (!row.isEntityHeader && (row.leftText == text || row.rightText == text))
                return row.status;
        return DiffStatus::same;
    };
    EXPECT_EQ(statusOf(q("func f100(a int) int {")), DiffStatus::removed);
    EXPECT_EQ(statusOf(q("\tb := a / 350")), DiffStatus::modified);
    EXPECT_EQ(statusOf(q("func added() {")), DiffStatus::added);
    EXPECT_EQ(statusOf(q("\tb := a * 351")), DiffStatus::same);

    // The only pool thread runs the comparison; the right side's offer waits in the queue.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    auto onPool = std::make_shared<std::promise<std::optional<DiffRows>>>();
    auto result = onPool->get_future();
    pool->start([onPool, l, r] { onPool->set_value(semantic::trySemanticDiff(l, r, q("go"), goOptions())); });
    const bool finished = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(finished) << "the caller waited for a parse that never started";
    const auto rows = result.get();
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(*rows, *onCaller);
}

// The matcher reads a nested line diff as statuses and lines only; they must be the rows the line
// diff gives (modified pairs, moved blocks exact and near, repeated lines, blanks).
TEST(SemanticMatchTest, NestedLineRowsAreTheLineDiffsRows) {
    auto expectSame = [](const QStringList &left, const QStringList &right) {
        std::vector<NestedLineRow> expected;
        for (const DiffLine &r : computeLineDiff(left, right))
            expected.push_back({r.status, r.leftLine.value_or(0), r.rightLine.value_or(0)});
        const std::vector<QStringView> l(left.begin(), left.end());
        const std::vector<QStringView> r(right.begin(), right.end());
        EXPECT_EQ(nestedLineRows(l, r), expected) << left.join(u'|').toStdString() << " / "
                                                  << right.join(u'|').toStdString();
    };
    const char *cases[][2] = {
        {"", ""},
        {"a\nb", "a\nb"},
        {"a\nb\nc", "a\nx\nc"},
        {"a\nb\nc\nd", "a\nx\ny\nd"},           // removed, removed, added, added
        {"a\nb\nc", "a\nc\nb"},                 // a line moved down
        {"f() {\n  one();\n  two();\n}\nz", "z\nf() {\n  one();\n  two();\n}"}, // an exact block move
        {"call(alpha, beta);\nk\nq", "k\nq\ncall(alpha, beta, x);"}, // a near move
        {"x\nx\nx", "x\ny\nx\nx\nx"},           // repeated lines
        {"\n\na\n\n", "a\n\n\nb"},              // blanks
        {"a\nb", ""},
        {"", "a\nb"},
    };
    for (const auto &c : cases)
        expectSame(lines(c[0]), lines(c[1]));
    // Seeded random lists over a few texts: many repeats, runs and moves.
    quint32 seed = 12345;
    auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const QStringList texts = lines("a\nb\nc\nlonger line one\nlonger line two\n\n  x = 1;");
    for (int round = 0; round < 300; ++round) {
        QStringList left, right;
        for (quint32 k = next(14); k > 0; --k)
            left.append(texts[int(next(quint32(texts.size())))]);
        for (quint32 k = next(14); k > 0; --k)
            right.append(texts[int(next(quint32(texts.size())))]);
        expectSame(left, right);
    }
}
