#pragma once
// The normalising rewrite rules and the conversion of statements into the language-neutral
// tree. Different ways of writing the same logic become equal trees; every rule keeps meaning
// (no negation, returned value or header is ever dropped from what the hash sees), and the
// names of the rules applied in a declaration are recorded on its node.

#include "semantic/ast.h"
#include "semantic/rule_names.h"
#include "semantic/rule_set.h"
#include "semantic/text_forms.h"
#include "semantic/usir_node.h"

namespace pelidorn::semantic {


// The label an entity header shows for a rule name; a name without a label is shown as is.
QString normRuleLabel(const QString &ruleName);


// The list of `name` alone. Most rule lists hold one name: one list per name is kept per thread
// (no lock) and shared by every list that holds just it, instead of a list made each time. The
// names are the rule constants, a few.
const QStringList &soleRuleList(const QString &name);

// A rules list: names without duplicates in order of first addition.
void addRule(QStringList &rules, const QString &name);
// Adds each of the names in order (the same as addRule for each).
void addRules(QStringList &rules, const QStringList &names);
// Adds the node's "normRules" names to the list.
void collectNormRules(QStringList &rules, const UsirNode &node);

// A "usir.name" node on the 0-based line of the 1-based declaration line.
UsirNodePtr usirNameNode(const QString &name, int line);
// attrs {"normRules": rules} when the list is not empty, else none.
QVariantMap normRulesAttrs(const QStringList &rules);
// The attribute that holds the 0-based first and last lines of the statements a rule rewrote
// (BodyConverter::ruleLines, less one), as a list of numbers in pairs.
inline const QString kAttrRuleLines = QStringLiteral("ruleLines");
// The rules' attributes with the rewritten statements' lines (1-based pairs) beside them.
QVariantMap normRulesAttrs(const QStringList &rules, const std::vector<int> &ruleLines);
// The detail of a node: absent for the empty text.
std::optional<QString> detailOf(const QString &text);

// Normalises and converts the statements of one function (or of one class-like declaration's
// members, via collectNormRules). One instance per function; its rules list collects the
// rules in walk order. Recursion is bounded by kMaxNestingDepth (ParseDepthError beyond).
class BodyConverter {
public:
    explicit BodyConverter(RuleSet rules) : set_(std::move(rules)) {}

    QStringList rules;
    // The lines of each statement a rule rewrote, 1-based, as pairs of first and last line: only
    // there may the two forms' tokens differ while the declarations compare equal.
    std::vector<int> ruleLines;

    // The statements of a function body: normalised, then converted, in order.
    std::vector<UsirNodePtr> convertBody(const AstStmtList &body);
    // The same, appended to `out`.
    void convertBodyInto(const AstStmtList &body, std::vector<UsirNodePtr> &out);

    AstStmtList normalizeBlock(const AstStmtList &stmts, bool functionTop);
    AstStmtPtr normalizeStmt(const AstStmtPtr &stmt);
    UsirNodePtr convertStmt(const AstStmtPtr &stmt);
    UsirNodePtr convertExpr(const AstExprPtr &expr);

private:
    // The normalised statements: `stmts` itself when no rule changed any, else `storage`, which
    // receives them.
    const AstStmtList &normalized(const AstStmtList &stmts, bool functionTop, AstStmtList &storage);
    AstStmtPtr foldGuardClause(const AstStmtList &stmts, bool functionTop);
    AstStmtPtr foldLeadingBreak(const AstWhile &loop, const QString &ruleName);
    AstExprPtr negated(const AstExprPtr &cond) const;
    // The normalised statement, or null when no rule changed it (so that an unchanged
    // statement is not copied and released again).
    AstStmtPtr rewritten(const AstStmtPtr &stmt);

    // A rule applied to the statement on lines [from, to].
    void noteRule(const QString &name, int from, int to);
    void noteRules(const QStringList &names, int from, int to);

    RuleSet set_;
    int depth_ = 0;
};

} // namespace pelidorn::semantic
