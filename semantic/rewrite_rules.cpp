/*
 * Turns the statements of a function body into tree nodes in two passes. The first pass
 * (normalized, rewritten and the fold methods) builds rewritten statement records and shares the
 * ones no rule touched; the second (convertStmt, convertExpr) maps the result to nodes. Both
 * passes add to the same rules and ruleLines, because ternaries are expanded during conversion, so
 * those two members are complete only once convertBody or convertBodyInto has returned. The free
 * functions above the class methods keep rule lists free of repeats and cache the small lists and
 * attribute maps per thread.
 */
#include "semantic/rewrite_rules.h"

#include "semantic/nesting.h"

#include <deque>

namespace pelidorn::semantic {

// Several names may share one label, so a label cannot be turned back into a rule: "for-c→while"
// and "for-of→while" both show as "for ↔ while", and "if-noblock" and "while-noblock" both as
// "implicit braces".
QString normRuleLabel(const QString &name) {
    static const QString forWhile = QStringLiteral("for ↔ while");
    if (name == rule::ternaryToIf) return QStringLiteral("ternary ↔ if/else");
    if (name == rule::forToWhile || name == rule::forCToWhile || name == rule::forEachToWhile ||
        name == rule::forInToWhile || name == rule::forOfToWhile)
        return forWhile;
    if (name == rule::doWhileToWhile) return QStringLiteral("do-while ↔ while");
    if (name == rule::guardClause) return QStringLiteral("guard clause");
    if (name == rule::ifNegSwap) return QStringLiteral("negated if");
    if (name == rule::ifNoBlock || name == rule::whileNoBlock) return QStringLiteral("implicit braces");
    if (name == rule::returnIfFold) return QStringLiteral("folded return");
    return name;
}

const QStringList &soleRuleList(const QString &name) {
    thread_local std::deque<QStringList> lists; // a deque: a list once made stays where it is
    // The names are shared constants: most often the very same text as the one kept.
    for (const QStringList &list : lists) {
        // Equal data pointer and length prove equal text without reading a character. The same
        // text held in another buffer misses here and is found by the comparing loop below, so it
        // does not get a second list.
        if (list.constFirst().constData() == name.constData() && list.constFirst().size() == name.size())
            return list;
    }
    for (const QStringList &list : lists) {
        if (list.constFirst() == name)
            return list;
    }
    // The cache has no eviction and grows by one list per distinct name, which suits a small fixed
    // set. The reference points into this thread's storage, so a caller that keeps the list takes
    // a copy, as addRule does by assigning it.
    lists.push_back(QStringList{name});
    return lists.back();
}

// The first name takes the cached one-name list by implicit sharing. A later append detaches
// `rules` first, so the cached list keeps its single name.
void addRule(QStringList &rules, const QString &name) {
    if (rules.isEmpty())
        rules = soleRuleList(name);
    else if (!rules.contains(name))
        rules.append(name);
}

void addRules(QStringList &rules, const QStringList &names) {
    // Into an empty list, a list without repeats is taken as it is: shared, not copied.
    if (rules.isEmpty() && !names.isEmpty()) {
        bool repeats = false;
        // indexOf gives the first position of a name, so a smaller index than its own marks a
        // repeat: in {a, b, a} the name at 2 is found at 0. The search starts at 1 since the first
        // name cannot repeat an earlier one.
        for (qsizetype i = 1; i < names.size() && !repeats; ++i)
            repeats = names.indexOf(names[i]) < i;
        if (!repeats) {
            rules = names;
            return;
        }
    }
    // Reached when `rules` already holds names or `names` repeats one; addRule then drops the
    // duplicates one by one.
    for (const QString &name : names)
        addRule(rules, name);
}

void collectNormRules(QStringList &rules, const UsirNode &node) {
    if (!node.attrs.isEmpty())
        addRules(rules, node.normRules());
}


UsirNodePtr usirNameNode(const QString &name, int line) {
    return makeNodeFrom(usir::name, name, line - 1, line - 1, {});
}

QVariantMap normRulesAttrs(const QStringList &rules) {
    if (rules.isEmpty())
        return {};
    // Few lists of rules occur, each on many declarations: the attributes made for a list
    // lately are handed out again (maps are shared and never changed once on a node).
    struct Made {
        QStringList rules;
        QVariantMap attrs;
    };
    thread_local std::vector<Made> made;
    for (const Made &m : made)
        if (m.rules == rules)
            return m.attrs;
    QVariantMap attrs;
    attrs.insert(kAttrNormRules, rules);
    // The cache holds at most 32 entries and drops the one made first. A hit does not move an
    // entry back, so this is order of creation, not of last use.
    if (made.size() >= 32)
        made.erase(made.begin());
    made.push_back(Made{rules, attrs});
    return attrs;
}

QVariantMap normRulesAttrs(const QStringList &rules, const std::vector<int> &ruleLines) {
    // This map shares its data with the cached one. The insert below detaches it, so the line
    // numbers of one declaration never reach the cache and show up on another.
    QVariantMap attrs = normRulesAttrs(rules);
    if (ruleLines.empty())
        return attrs;
    QVariantList lines;
    lines.reserve(qsizetype(ruleLines.size()));
    // Lines are 1-based in the converter and 0-based on nodes: the pair 12, 15 is stored as 11,
    // 14.
    for (const int line : ruleLines)
        lines.append(line - 1);
    attrs.insert(kAttrRuleLines, lines);
    return attrs;
}

// The name is kept once but the lines are added at every application, so `rules` and `ruleLines`
// do not run in parallel. The maximum keeps a pair from running backwards when `to` lies before
// `from`.
void BodyConverter::noteRule(const QString &name, int from, int to) {
    addRule(rules, name);
    ruleLines.push_back(from);
    ruleLines.push_back(std::max(from, to));
}

// One pair of lines stands for the whole list of names, and an empty list adds no pair, so
// statements without recorded rules leave no trace in ruleLines.
void BodyConverter::noteRules(const QStringList &names, int from, int to) {
    if (names.isEmpty())
        return;
    addRules(rules, names);
    ruleLines.push_back(from);
    ruleLines.push_back(std::max(from, to));
}

std::optional<QString> detailOf(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

namespace {

// The return of a block that holds nothing else, or null, also for a null statement. A return that
// is not wrapped in a block does not count. The pointer is borrowed from the block and lives no
// longer than it.
const AstReturn *soleReturn(const AstStmtPtr &stmt) {
    if (!stmt || stmt->kind != StmtKind::block)
        return nullptr;
    const auto &block = static_cast<const AstBlock &>(*stmt);
    if (block.stmts.size() != 1 || block.stmts[0]->kind != StmtKind::return_)
        return nullptr;
    return static_cast<const AstReturn *>(block.stmts[0].get());
}

// "break" alone (a ";" allowed): a labelled break or one with a value leaves another loop or
// yields a value, and is no plain loop exit.
bool isPlainBreak(const AstStmtPtr &stmt) {
    if (!stmt || stmt->kind != StmtKind::simple)
        return false;
    QString t = static_cast<const AstSimpleStmt &>(*stmt).text;
    t.remove(QLatin1Char(';'));
    return t.trimmed() == QLatin1String("break");
}

} // namespace

AstExprPtr BodyConverter::negated(const AstExprPtr &cond) const {
    // A condition that is already a negation gives back what it negates, so "!x" becomes "x" and
    // not a double negation. Otherwise the parentheses make the prefix cover the whole text: "a ||
    // b" becomes "! ( a || b )".
    if (cond->negatedInner)
        return cond->negatedInner;
    return makeExpr(cond->startLine, cond->endLine,
                    set_.negationPrefix + QStringLiteral(" ( ") + cond->text + QStringLiteral(" )"), cond);
}

std::vector<UsirNodePtr> BodyConverter::convertBody(const AstStmtList &body) {
    std::vector<UsirNodePtr> out;
    convertBodyInto(body, out);
    return out;
}

void BodyConverter::convertBodyInto(const AstStmtList &body, std::vector<UsirNodePtr> &out) {
    AstStmtList storage;
    // `stmts` may refer to `storage`, which therefore has to live until the loop below is done.
    // The body counts as the top of a function here, which lets a bare return guard lose its
    // return.
    const AstStmtList &stmts = normalized(body, true, storage);
    out.reserve(out.size() + stmts.size());
    for (const auto &stmt : stmts)
        out.push_back(convertStmt(stmt));
}

// Needs at least two statements with an if in front, which normalized checks; the cast and
// rest.front() rely on it. At the top of a function "if (!ok) { return; } use(x);" becomes "if
// (ok) { use(x); }"; in a nested block the return stays as the else branch.
AstStmtPtr BodyConverter::foldGuardClause(const AstStmtList &stmts, bool functionTop) {
    const auto &guard = static_cast<const AstIf &>(*stmts[0]);
    // Without a negated condition there is nothing to strip, so "if (done) { return; }" stays as
    // written. An else branch also rules the fold out.
    if (!guard.cond || !guard.cond->negatedInner || guard.else_)
        return nullptr;
    const AstReturn *ret = soleReturn(guard.then);
    if (!ret || (set_.guardNeedsBareReturn && ret->value))
        return nullptr;
    // The pair of lines runs to the last statement because everything after the guard moves into
    // the new branch. Noting it before the rest is normalised keeps outer rules ahead of inner
    // ones.
    noteRule(rule::guardClause, guard.startLine, stmts.back()->endLine);
    const AstStmtList rest(stmts.begin() + 1, stmts.end());
    // The rest is normalised as a block of its own, so a second guard at its start nests inside
    // the first. `functionTop` passes through unchanged because the rest still runs to the same
    // end.
    AstStmtList inner = normalizeBlock(rest, functionTop);
    auto body = make<AstBlock>(rest.front()->startLine, rest.back()->endLine, std::move(inner));
    // Only a bare return at the top of a function ends it the way falling off its end does;
    // a returned value, or a return from inside a nested block, stays in the tree as the else
    // branch, which is exactly the if/else that the guard stands for.
    AstStmtPtr elseBranch = (functionTop && !ret->value) ? nullptr : guard.then;
    return make<AstIf>(guard.startLine, stmts.back()->endLine, guard.cond->negatedInner, std::move(body),
                       std::move(elseBranch), QStringList());
}

AstStmtList BodyConverter::normalizeBlock(const AstStmtList &stmts, bool functionTop) {
    AstStmtList storage;
    const AstStmtList &out = normalized(stmts, functionTop, storage);
    // The addresses are compared, not the contents: a result in the local list can be moved out,
    // while the caller's own list has to be copied.
    return &out == &storage ? std::move(storage) : out;
}

const AstStmtList &BodyConverter::normalized(const AstStmtList &stmts, bool functionTop, AstStmtList &storage) {
    DepthGuard guard(depth_);
    // Guards are tried on the statements as given, before rewritten sees them: ifNegSwap would
    // strip the negation that the fold looks for. The folded if already contains the normalised
    // rest, so it is returned at once.
    if (set_.guardClause && stmts.size() >= 2 && stmts[0]->kind == StmtKind::if_) {
        if (auto folded = foldGuardClause(stmts, functionTop)) {
            storage = {std::move(folded)};
            return storage;
        }
    }
    // Records are immutable: while no statement changes, the block is the given one, and no
    // list is made.
    bool changed = false;
    for (size_t k = 0; k < stmts.size(); ++k) {
        AstStmtPtr n = rewritten(stmts[k]);
        if (!n) {
            if (changed)
                storage.push_back(stmts[k]);
            continue;
        }
        // At the first change the untouched statements before it are copied in. When the third of
        // five changes, k is 2: two are copied, the new one is added, and the later ones follow as
        // they are or rewritten.
        if (!changed) {
            changed = true;
            storage.reserve(stmts.size());
            storage.assign(stmts.begin(), stmts.begin() + long(k));
        }
        storage.push_back(std::move(n));
    }
    const AstStmtList &out = changed ? storage : stmts;
    // Looks at the rewritten statements, so branches swapped by ifNegSwap are already in place.
    // "if (c) { return a; } else { return b; }" becomes one return of "c ? a : b".
    if (set_.returnIfFold && out.size() == 1 && out[0]->kind == StmtKind::if_) {
        const auto &ifs = static_cast<const AstIf &>(*out[0]);
        const AstReturn *a = soleReturn(ifs.then);
        const AstReturn *b = soleReturn(ifs.else_);
        // An initialiser would be lost in the folded expression, so an if that has one stays.
        if (a && b && a->value && b->value && ifs.detail.isEmpty()) {
            noteRule(rule::returnIfFold, ifs.startLine, ifs.endLine);
            auto e = makeShared<AstExpr>();
            e->startLine = ifs.startLine;
            e->endLine = ifs.endLine;
            e->text = ifs.cond->text + QStringLiteral(" ? ") + a->value->text + QStringLiteral(" : ") + b->value->text;
            // The parts are kept beside the text so that convertExpr can expand the expression
            // into an if node when ternaryToIf is on; otherwise the text is what it uses.
            e->ternaryCond = ifs.cond;
            e->ternaryThen = a->value;
            e->ternaryElse = b->value;
            AstStmtPtr folded = make<AstReturn>(ifs.startLine, ifs.endLine, std::move(e));
            // `out` may be `storage` itself, so this assignment can release the if that `ifs`, `a`
            // and `b` point into. Everything needed from them is in the folded return by now.
            storage = {std::move(folded)};
            return storage;
        }
    }
    return out;
}

// A loop that opens with a break test takes that test as its condition: "loop { if done { break }
// step(); }" becomes a while over "! ( done )" with step() as its body. Every refusal comes before
// noteRule, so a null result leaves no rule recorded and the caller can go on.
AstStmtPtr BodyConverter::foldLeadingBreak(const AstWhile &loop, const QString &ruleName) {
    if (!loop.body || loop.body->kind != StmtKind::block)
        return nullptr;
    const auto &body = static_cast<const AstBlock &>(*loop.body);
    if (body.stmts.empty() || body.stmts[0]->kind != StmtKind::if_)
        return nullptr;
    const auto &test = static_cast<const AstIf &>(*body.stmts[0]);
    // An else branch or a detail on the test has no place in a plain loop condition, so either one
    // stops the fold.
    if (test.else_ || !test.then || test.then->kind != StmtKind::block || !test.detail.isEmpty())
        return nullptr;
    const auto &then = static_cast<const AstBlock &>(*test.then);
    if (then.stmts.size() != 1 || !isPlainBreak(then.stmts[0]))
        return nullptr;
    noteRule(ruleName, loop.startLine, loop.endLine);
    // The break test is left out of the body. If it was the only statement, the loop keeps an
    // empty block.
    const AstStmtList rest(body.stmts.begin() + 1, body.stmts.end());
    AstStmtPtr newBody = normalizeStmt(make<AstBlock>(body.startLine, body.endLine, rest));
    // The loop runs while the break test is false: the condition is its negation.
    QStringList own = ruleName == rule::loopBreakToWhile ? QStringList{rule::loopBreakToWhile} : loop.normRules;
    return make<AstWhile>(loop.startLine, loop.endLine, negated(test.cond), std::move(newBody), std::move(own),
                          loop.detail);
}

AstStmtPtr BodyConverter::normalizeStmt(const AstStmtPtr &stmt) {
    AstStmtPtr n = rewritten(stmt);
    return n ? n : stmt;
}

AstStmtPtr BodyConverter::rewritten(const AstStmtPtr &stmt) {
    DepthGuard guard(depth_);
    switch (stmt->kind) {
    // No statement rule changes these two; a ternary inside a return is handled later, in
    // convertExpr.
    case StmtKind::simple:
    case StmtKind::return_:
        return nullptr;
    case StmtKind::while_: {
        const auto &loop = static_cast<const AstWhile &>(*stmt);
        // Rules already recorded on the loop are noted even if nothing below rewrites it.
        noteRules(loop.normRules, loop.startLine, loop.endLine);
        if (set_.loopBreakToWhile && loop.normRules.contains(rule::loopToWhile) && loop.detail.isEmpty()) {
            if (auto folded = foldLeadingBreak(loop, rule::loopBreakToWhile))
                return folded;
        }
        if (set_.whileTrueBreak && loop.cond && collapseWhitespace(loop.cond->text) == QLatin1String("true") &&
            loop.detail.isEmpty()) {
            if (auto folded = foldLeadingBreak(loop, rule::whileTrueBreak))
                return folded;
        }
        AstStmtPtr body = loop.body ? rewritten(loop.body) : nullptr;
        if (!body)
            return nullptr; // records are immutable: an unchanged loop is shared, not copied
        return make<AstWhile>(loop.startLine, loop.endLine, loop.cond, std::move(body), loop.normRules, loop.detail);
    }
    case StmtKind::if_: {
        const auto &ifs = static_cast<const AstIf &>(*stmt);
        noteRules(ifs.normRules, ifs.startLine, ifs.endLine);
        // Null for a branch that no rule changed (or that is absent).
        AstStmtPtr then = ifs.then ? rewritten(ifs.then) : nullptr;
        AstStmtPtr els = ifs.else_ ? rewritten(ifs.else_) : nullptr;
        // "if (!a) X else Y" becomes "if (a) Y else X". The branches were rewritten above, so the
        // swap moves their final forms, and an unchanged branch is filled in from the original
        // first.
        if (set_.ifNegSwap && ifs.cond && ifs.cond->negatedInner) {
            noteRule(rule::ifNegSwap, ifs.startLine, ifs.endLine);
            if (!then)
                then = ifs.then;
            // Without an else, "if (!a) X" becomes "if (a) {} else X": the empty block on the if's
            // first line holds the place of the then branch, so X stays on the false side.
            if (!els)
                els = ifs.else_ ? ifs.else_ : make<AstBlock>(ifs.startLine, ifs.startLine, AstStmtList());
            return make<AstIf>(ifs.startLine, ifs.endLine, ifs.cond->negatedInner, std::move(els), std::move(then),
                               ifs.normRules, ifs.detail);
        }
        if (!then && !els)
            return nullptr;
        return make<AstIf>(ifs.startLine, ifs.endLine, ifs.cond, then ? std::move(then) : ifs.then,
                           els ? std::move(els) : ifs.else_, ifs.normRules, ifs.detail);
    }
    case StmtKind::block: {
        const auto &block = static_cast<const AstBlock &>(*stmt);
        AstStmtList storage;
        // Getting the same list back means no rule applied. A nested block is never the top of a
        // function, so returned guards keep their return inside it.
        if (&normalized(block.stmts, false, storage) == &block.stmts)
            return nullptr;
        return make<AstBlock>(block.startLine, block.endLine, std::move(storage));
    }
    }
    return nullptr;
}

UsirNodePtr BodyConverter::convertExpr(const AstExprPtr &expr) {
    DepthGuard guard(depth_);
    if (set_.ternaryToIf && expr->isTernary()) {
        noteRule(rule::ternaryToIf, expr->startLine, expr->endLine);
        // A braced list is evaluated from left to right, so the rules of nested ternaries are
        // noted in source order: condition, then, else.
        std::vector<UsirNodePtr> kids{convertExpr(expr->ternaryCond), convertExpr(expr->ternaryThen),
                                      convertExpr(expr->ternaryElse)};
        return makeNode(usir::if_, std::nullopt, expr->startLine - 1, expr->endLine - 1, std::move(kids));
    }
    return makeNodeFrom(usir::expr, collapseWhitespace(expr->text), expr->startLine - 1, expr->endLine - 1, {});
}

UsirNodePtr BodyConverter::convertStmt(const AstStmtPtr &stmt) {
    DepthGuard guard(depth_);
    const int s = stmt->startLine - 1;
    const int e = stmt->endLine - 1;
    switch (stmt->kind) {
    case StmtKind::simple:
        return makeNodeFrom(usir::expr, collapseWhitespace(static_cast<const AstSimpleStmt &>(*stmt).text), s, e, {});
    case StmtKind::return_: {
        const auto &ret = static_cast<const AstReturn &>(*stmt);
        UsirNodePtr kid[1];
        size_t n = 0;
        if (ret.value)
            kid[n++] = convertExpr(ret.value);
        return makeNodeFrom(usir::return_, std::nullopt, s, e, std::span<UsirNodePtr>(kid, n));
    }
    case StmtKind::while_: {
        const auto &loop = static_cast<const AstWhile &>(*stmt);
        // Children are packed without gaps. A loop without a condition has its body as the first
        // child, so a position alone does not tell what a child is.
        UsirNodePtr kids[2];
        size_t n = 0;
        if (loop.cond)
            kids[n++] = convertExpr(loop.cond);
        if (loop.body)
            kids[n++] = convertStmt(loop.body);
        return makeNodeFrom(usir::while_, std::nullopt, s, e, std::span<UsirNodePtr>(kids, n), {},
                            detailOf(loop.detail));
    }
    case StmtKind::if_: {
        const auto &ifs = static_cast<const AstIf &>(*stmt);
        UsirNodePtr kids[3];
        size_t n = 0;
        if (ifs.cond)
            kids[n++] = convertExpr(ifs.cond);
        if (ifs.then)
            kids[n++] = convertStmt(ifs.then);
        if (ifs.else_)
            kids[n++] = convertStmt(ifs.else_);
        return makeNodeFrom(usir::if_, std::nullopt, s, e, std::span<UsirNodePtr>(kids, n), {}, detailOf(ifs.detail));
    }
    case StmtKind::block: {
        const auto &block = static_cast<const AstBlock &>(*stmt);
        // The children gather on this thread's reused stack (nested blocks above this one's).
        KidStack stack;
        for (const auto &st : block.stmts) {
            // The child is finished before it is pushed. Nested blocks use the same stack during
            // that call and must have taken their own children off it, so that this block's
            // children stay next to each other.
            UsirNodePtr kid = convertStmt(st);
            stack.push(std::move(kid));
        }
        return makeNodeFrom(usir::block, std::nullopt, s, e, stack.mine());
    }
    }
    return makeNode(usir::expr, QString(), s, e);
}

} // namespace pelidorn::semantic
