#pragma once
// The check behind every "same" the semantic comparison shows. A row may be shown same only
// when the two lines hold the same tokens of their language: comments and layout outside
// literals dropped, literals whole, preprocessor lines and the comments the language's tools
// read as whole tokens, indentation as tokens where it carries meaning. The tokens come from
// the one scanner reading the language's description (ScanMode::proof), so the check is the
// same for every language and no reader's decision of what to leave out can make an edit
// disappear.

#include <QString>
#include <QStringList>

#include <vector>

namespace pelidorn::semantic {

// The tokens of one side, gathered per line: a token counts on every line it covers.
class LineTokens {
public:
    // `lines` must outlive this; nothing is read until a line is asked for.
    LineTokens(const QStringList &lines, const QString &language);

    // Whether the lines `left` of `a` and `right` of `b` (0-based) hold the same tokens.
    static bool sameTokens(LineTokens &a, int left, LineTokens &b, int right);
    // Whether line `i` (0-based) holds no token at all (blank, a comment, or past the end).
    bool empty(int i);
    // What line `i` holds, as one key (0 for no token): lines with equal keys hold the same tokens.
    quint64 key(int i);
    // The tokens on lines [from, to) (0-based, a token by the line it starts on) that no rewrite
    // rule may add, drop or move between the two forms it makes equal, as keys in sorted order.
    // Two forms a rule made equal hold the same of these: the names, literals and operators a
    // rule carries over. Left out are layout, brackets and separators, negation, the marks of a
    // conditional and the words of the statements the rules rewrite (if, else, loops, return,
    // break, true, false).
    std::vector<quint64> ruleContent(int from, int to);

private:
    void read();
    const QStringList &lines_;
    QString language_;
    bool read_ = false;
    std::vector<quint64> keys_;   // per line, the tokens that cover it in order
    std::vector<quint32> counts_; // per line, how many tokens cover it
    // The tokens ruleContent gives, in order, each as its 0-based first line and its key.
    std::vector<std::pair<int, quint64>> content_;
};

} // namespace pelidorn::semantic
