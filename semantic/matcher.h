#pragma once
// The semantic entry and the tree matcher: pairs the top-level declarations of two trees and
// emits the same rows the line diff gives, with one entity header row per declaration block.

#include "engine/diff_types.h"
#include "semantic/front_end.h"
#include "semantic/usir_node.h"

#include <vector>

namespace pelidorn::semantic {

// The synchronous semantic diff: rows, or none when the language is not supported or a side
// does not parse; the caller then runs its line algorithm. Reads language, secondLanguage and
// detectMoves of the options.
std::optional<DiffRows> trySemanticDiff(const QStringList &leftLines, const QStringList &rightLines,
                                        const QString &language, const DiffOptions &options);

// Parses both sides and pairs their trees: null when a side cannot be read semantically. Two equal
// texts of one language are parsed once (the tree of a text depends on nothing else); two large
// sides are parsed at the same time, the right one on a pool thread when one is free.
std::optional<DiffRows> semanticDiffOfSides(const QStringList &leftLines, const QStringList &rightLines,
                                            const QString &leftLanguage, const QString &rightLanguage,
                                            const DiffOptions &options);

DiffRows matchUsirTrees(const QStringList &leftLines, const QStringList &rightLines, const QString &leftLanguage,
                        const UsirNodePtr &leftRoot, const DiffOptions &options, const QString &rightLanguage,
                        const UsirNodePtr &rightRoot);

// Reads one side's lines for comparison: leading white space removed (unless the language's
// indentation carries meaning) and the line comment cut. The comment marker counts only outside
// string literals; literals that span lines carry over from one line to the next, and a line
// that starts inside one is kept whole.
class LineNormalizer {
public:
    explicit LineNormalizer(const QString &language);
    QString normalize(const QString &line);
    // Where the normalised line lies in the line: [from, to). Advances the literal state like
    // normalize, without making a string.
    std::pair<int, int> span(const QString &line);
    // The spans of all lines in order, the literal state carried from line to line.
    std::vector<std::pair<int, int>> spans(const QStringList &lines);
    // Index of the line comment's marker outside literals, or -1; advances the literal state.
    int commentCut(const QString &line);
    // Whether the next line starts inside a literal.
    bool insideLiteral() const { return !open_.isNull() || !rawClose_.isEmpty(); }

private:
    bool isQuote(QChar c) const { return c.unicode() < 128 && quote_[c.unicode()]; }
    bool isSpanning(QChar c) const { return c.unicode() < 128 && spanning_[c.unicode()]; }
    bool isEscapedSpanning(QChar c) const { return c.unicode() < 128 && escapedSpanning_[c.unicode()]; }
    // Whether a character outside literals can start anything commentCut looks at (the comment
    // marker, a quote, a raw string's prefix); every other character is passed over at once.
    bool mayStartSomething(QChar c) const { return c.unicode() >= 128 || starts_[c.unicode()]; }
    // The first index from `i` on whose character may start something, or `n`.
    int skipPlain(const QChar *chars, int i, int n) const;
    // span's body, for the loop over all lines to take in.
    std::pair<int, int> spanOf(const QString &line);
    // commentCut from index `from` on, the characters before it being plain.
    int commentCutFrom(const QString &line, int from);
    // At a raw string's opening: its closing sequence, and `i` moved to its last opening
    // character. Else empty and `i` unchanged.
    QString rawStringOpening(const QString &line, int &i) const;

    const LineSyntax &syntax_;
    bool quote_[128] = {};
    bool spanning_[128] = {};
    bool escapedSpanning_[128] = {};
    bool starts_[128] = {};
    // The characters below 128 that may start something, each repeated over sixteen byte lanes,
    // for the scan that tests sixteen characters at once (unused rows repeat the first
    // character; a syntax with more of them is scanned one character at a time).
    static constexpr int kLaneRows = 4;
    alignas(16) char startLanes_[kLaneRows][16] = {};
    int startCount_ = 0;
    bool narrowScan_ = false; // the scan of sixteen characters at once applies
    QChar open_;          // quote of a literal that continues from the previous line
    bool triple_ = false; // that literal opened with three quotes
    QString rawClose_;    // the closing sequence of a raw string that continues, else empty
};

// All lines of one side normalised in order, the literal state carried from line to line, so
// that a line inside a string that spans lines is read as the string's content wherever the
// comparison later takes it from.
QStringList normalizeAllLines(const QStringList &lines, const QString &language);

// One line read alone (no literal carried in from a previous line).
QString normalizeLineForMatch(const QString &line, const QString &language);
// The line comment cut from a line, markers inside string literals left alone.
QString stripLineComment(const QString &line, const QString &language);
// The lines [start, end] (0-based, clamped) normalised, blank results dropped, joined and with
// runs of white space made one space.
QString normalizedNodeText(const QStringList &lines, int start, int end, const QString &language);

// One row of a nested line diff: its status and its lines, 1-based within the compared lists,
// 0 where a side has none.
struct NestedLineRow {
    DiffStatus status = DiffStatus::same;
    int left = 0;
    int right = 0;
    bool operator==(const NestedLineRow &) const = default;
};

// The statuses and lines of the rows computeLineDiff gives for the two lists under the default
// options, without making their row records and texts (the matcher builds its own rows).
std::vector<NestedLineRow> nestedLineRows(const std::vector<QStringView> &left, const std::vector<QStringView> &right);

std::optional<QString> entityNameOf(const UsirNode &node);
QStringList normRuleLabels(const UsirNode &node);

DiffRows finishSemanticChanges(DiffRows rows, const DiffOptions &options);
DiffRows pairMovedLines(DiffRows rows);
DiffRows markMovedEntities(DiffRows rows);

} // namespace pelidorn::semantic
