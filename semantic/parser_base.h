#pragma once

// The parser state and primitives that every front end shares, the top-level loop, the body
// loop (parseStatementTokens) and the nesting guard.
//
// Two rules hold for every loop here and in the front ends: each round consumes at least one
// token or ends the loop, and recursion is bounded by kMaxNestingDepth. Going deeper throws
// ParseDepthError, which no per-item or per-body catch swallows: the whole parse fails and the
// comparison falls back to the line diff instead of overflowing the stack.

#include "semantic/ast.h"
#include "semantic/nesting.h"
#include "semantic/tokens.h"

#include <algorithm>
#include <initializer_list>
#include <vector>
#include <utility>
#include <optional>
#include <type_traits>

namespace pelidorn::semantic {

// A set of token kinds as one word: a scan tests a token against all the kinds it watches at
// once and goes on at the first test for the tokens it passes over.
constexpr quint64 kindBit(TokKind kind) { return quint64(1) << unsigned(kind); }
template <class... Kinds> constexpr quint64 kindMask(Kinds... kinds) { return (kindBit(kinds) | ... | quint64(0)); }
static_assert(unsigned(TokKind::string) < 64, "token kinds must fit a kind mask");

// The "{" and "}" of a brace group found closed by counting braces, as indices into a window;
// -1 when none. Everything from the one through the other is balanced.
struct BraceGroup {
    int open = -1;
    int close = -1;
};

class ParserBase {
public:
    // A list that does not end with eof reads as if it had one, so no primitive can run past
    // the end. The parser keeps the list; windows over it (bodies) borrow from it.
    explicit ParserBase(TokList tokens, int depth = 0);
    // A parser over a window of a list that another parser keeps (a body's tokens): no copy.
    explicit ParserBase(TokWindow window, int depth = 0) : tokens(window), depth(depth) {}
    ParserBase(const ParserBase &) = delete;
    ParserBase &operator=(const ParserBase &) = delete;
    virtual ~ParserBase() = default;

private:
    TokList owned_; // the list this parser was given, when it was given one

public:
    TokWindow tokens;
    // The list this parser was given (empty for a parser over a window).
    const TokList &ownedTokens() const { return owned_; }
    int pos = 0;
    int parsedCount = 0;
    int failedCount = 0;
    int depth = 0; // nesting depth, carried into the fresh parsers of nested bodies
    // The last group collectBraceTokens or parseBraceGroupInPlace found closed. An item that
    // ends with a body is checked for running unclosed to the end without counting the body's
    // braces again (a namespace's body is the whole text).
    BraceGroup closedGroup;

    const Tok &cur() const { return tokens[size_t(pos)]; }
    const Tok &tokenAt(int index) const { return tokens[size_t(std::clamp(index, 0, lastIndex()))]; } // clamped to the list
    int lastIndex() const { return int(tokens.size()) - 1; }
    bool atEnd() const { return cur().kind == TokKind::eof; }
    void advance() {
        if (!atEnd())
            ++pos;
    }
    // The token after the current one, or the last token when the current one is the last.
    const Tok &peekNextToken() const { return tokenAt(pos + 1); }
    bool at(TokKind kind) const { return cur().kind == kind; }
    bool at(TokKind kind, QLatin1String text) const { return cur().kind == kind && sameText(cur().text, text); }
    bool isKeyword(QLatin1String word) const { return at(TokKind::keyword, word); }
    // An operator token (op, eq or bang) with this text.
    bool atOperator(QLatin1String text) const {
        const Tok &t = cur();
        return (t.kind == TokKind::op || t.kind == TokKind::eq || t.kind == TokKind::bang) && sameText(t.text, text);
    }
    // Token texts are short: compared here, without a library call.
    static bool sameText(QStringView view, QLatin1String latin) {
        if (view.size() != latin.size())
            return false;
        const QChar *const units = view.data();
        const char *const chars = latin.data();
        for (qsizetype i = 0; i < view.size(); ++i) {
            if (units[i].unicode() != uchar(chars[i]))
                return false;
        }
        return true;
    }

    // At a token of kind `open`: consumes it and everything through the matching `close`
    // (only that pair counted), or to eof. Elsewhere does nothing.
    void skipBalanced(TokKind open, TokKind close);
    // The identifier at the current token, consumed; absent (nothing consumed) at anything else.
    std::optional<QString> takeIdent() {
        if (!at(TokKind::ident))
            return std::nullopt;
        QString name = cur().text.toString();
        advance();
        return name;
    }
    // At "<": consumes type arguments through the ">" that closes them (">>" and ">>>" close two
    // and three levels), stopping before a ";" or "{" that shows they were none. Elsewhere does
    // nothing. Rust reads its generics its own way.
    virtual void skipTypeArguments();
    // Up to, not over, the first token whose kind is in the mask `stops`, or the end: a group
    // opened by a kind in the mask `whole` ("(", "[", "{") is passed whole, and so are type
    // arguments where the language has them there (`typeArguments`).
    void skipOverGroupsUntil(quint64 stops, quint64 whole, bool typeArguments = true);
    // After a declaration's header: a ";" ends it, or "{" opens its members, which
    // `readMembers()` reads up to the "}" (consumed here when there). Gives the declaration's
    // last line (`startLine` when neither follows).
    template <class Members> int readMembersOrSemi(int startLine, Members readMembers) {
        int endLine = startLine;
        if (at(TokKind::semi)) {
            endLine = cur().line;
            advance();
        } else if (at(TokKind::lbrace)) {
            advance();
            readMembers();
            endLine = cur().line;
            if (at(TokKind::rbrace))
                advance();
        }
        return endLine;
    }
    // Consumes one expression: up to, not over, the first of the stop kinds outside brackets, an
    // unmatched closing bracket, or eof.
    void advanceOverExpression(std::initializer_list<TokKind> stops);
    // Past one item that is read no further: through its ";" at brace depth 0 or through its
    // brace group, never past a "}" that closes the enclosing list.
    void skipItem();
    // Up to the "}" that closes the enclosing list (not consumed), or the end: where a list's
    // reading goes on after a member that could not be read.
    void skipToEnclosingClose();
    // At "{": consumes through the matching "}" and returns a window over the tokens between,
    // closed by an eof token on the closing brace's line (on the last token's line when the
    // text ends first). Elsewhere: an empty window on the current line. Nothing is copied.
    TokWindow collectBraceTokens();
    // The index of the first token in [from, to) outside brackets whose kind is in the mask
    // `kinds` or that is one of the keywords `words`; -1 when there is none.
    int firstAtTopLevel(int from, int to, quint64 kinds, std::initializer_list<QLatin1String> words = {}) const;
    // Texts of tokens [from, to), stopping at eof, joined by single spaces.
    QString joinTokenTexts(int from, int to) const;
    // The whitespace-collapsed texts of the tokens in [from, to) that lie in none of the taken
    // ranges (sorted, half-open), leaving out tokens of kind `skip`: what a container's hash must
    // see besides its declarations.
    QString looseTokenTexts(int from, int to, const std::vector<std::pair<int, int>> &taken,
                            std::optional<TokKind> skip = std::nullopt) const;

};

// True when tokens [from, to) form one operand: nothing at bracket depth 0 after the first
// operand's prefix operators can be a binary operator, a conditional, an assignment, a
// separator or a word operator. Used to decide whether a leading negation covers a whole
// condition; when in doubt it answers false, which only leaves a rule unapplied.
bool isWholeOperand(const TokWindow &tokens, int from, int to);

inline bool isOpener(TokKind k) { return k == TokKind::lparen || k == TokKind::lbracket || k == TokKind::lbrace; }
inline bool isCloser(TokKind k) { return k == TokKind::rparen || k == TokKind::rbracket || k == TokKind::rbrace; }
// Index of the closer matching the opener at `open` among tokens [open, to), or -1.
int matchingCloser(const TokWindow &tokens, int open, int to);

// How a language's expressions become records: the one expression reader below reads every
// language by its row.
struct ExprForm {
    enum class Conditional : quint8 {
        none,     // Go, Rust: no conditional expression
        question, // "c ? a : b"
        ifElse,   // Python: "a if c else b"
    };
    enum class Negation : quint8 { none, bang, notWord };
    Conditional conditional = Conditional::question;
    Negation negation = Negation::bang;
    // JavaScript: an assignment, arrow, spread or yield at depth 0 before the "?" binds looser
    // than the conditional, so the range is no conditional as a whole.
    bool assignmentBindsLooser = false;
    // Go, Rust, JavaScript: "!(x)" negates x, the parentheses going with the negation.
    bool negationTakesParens = false;
};

// Where a conditional expression in tokens [from, to) splits: its first "?" (or "if") at depth 0
// and the ":" (or "else") that belongs to it; {-1, -1} when the range is none.
std::pair<int, int> conditionalSplit(const TokWindow &tokens, int from, int to, const ExprForm &form);

// The record of the expression in tokens [from, to), read on lines startLine..endLine: a
// conditional's three parts, a negation's operand when the negation covers the whole
// expression (so no rule can drop one that binds to part of it), and the text `textOf(a, b)`
// gives of each range. Takes the nesting guard per level.
template <class TextOf>
AstExprPtr readExprRecord(ParserBase &p, int from, int to, int startLine, int endLine, const ExprForm &form,
                          const TextOf &textOf) {
    DepthGuard guard(p.depth);
    if (from >= to)
        return makeExpr(startLine, endLine, QString());
    // A part's lines are its own tokens' (the line where its last token ends); an empty part
    // stands on the line of the token before it.
    auto part = [&](int a, int b) {
        const int s = a < b ? p.tokenAt(a).line : p.tokenAt(a - 1).lastLine();
        const int e = a < b ? p.tokenAt(b - 1).lastLine() : s;
        return readExprRecord(p, a, b, s, std::max(s, e), form, textOf);
    };
    const auto [first, second] = conditionalSplit(p.tokens, from, to, form);
    if (first >= 0 && second >= 0) {
        auto e = std::make_shared<AstExpr>();
        e->startLine = startLine;
        e->endLine = endLine;
        e->text = textOf(from, to);
        const bool condFirst = form.conditional == ExprForm::Conditional::question;
        e->ternaryCond = condFirst ? part(from, first) : part(first + 1, second);
        e->ternaryThen = condFirst ? part(first + 1, second) : part(from, first);
        e->ternaryElse = part(second + 1, to);
        return e;
    }
    const Tok &lead = p.tokenAt(from);
    const bool negation = (form.negation == ExprForm::Negation::bang && lead.is(TokKind::bang)) ||
                          (form.negation == ExprForm::Negation::notWord && lead.is(TokKind::keyword, QLatin1String("not")));
    AstExprPtr inner;
    if (negation && from + 1 < to && isWholeOperand(p.tokens, from + 1, to)) {
        int a = from + 1;
        int b = to;
        if (form.negationTakesParens && p.tokenAt(a).is(TokKind::lparen) && matchingCloser(p.tokens, a, b) == b - 1 &&
            b - a > 2) {
            ++a;
            --b;
        }
        inner = part(a, b);
    }
    return makeExpr(startLine, endLine, textOf(from, to), std::move(inner));
}

// True when tokens [from, to) run to the end of the text without being closed: a brace left
// open, or a last token that opens something (":", "=", ",", ...). Such an item is a truncated
// file's last one: its records cannot tell "f()" from "f() {" or "def f()" from "def f():".
// `closed` is a brace group known to be balanced: when it lies inside [from, to) its tokens
// are passed over.
bool endsUnclosed(const TokWindow &tokens, int from, int to, BraceGroup closed = {});

// The shared top-level loop. `isFiller(tok)` says which tokens are skipped before each item;
// `parseItem(parser)` reads the declarations that start at the current token (empty when none
// does; may throw); `recover(parser)` skips to the next likely item start after a throw.
// A round that consumed nothing advances one token, after a throw as well. The declarations of
// an item that runs unclosed to the end of the text are left out, so that its lines are
// compared as text. `parseItem` gives a list, or one declaration (null for none) where an item
// is never more than one: then no list is made per item.
// Tokens [start, pos) that the last round of the top-level loop read to the end of the text
// without keeping a record, ending in a literal (a string or character literal left open at the
// end), and that begin on the last line of the record before them: that line is the record's,
// so nothing compares it as text, and the tokens become an unnamed record of their own text.
void noteResidue(const ParserBase &parser, AstDeclList &decls, size_t kept, int start);

template <class P, class Filler, class Item, class Recover>
AstDeclList parseTopLevel(P &parser, Filler isFiller, Item parseItem, Recover recover) {
    AstDeclList decls;
    while (!parser.atEnd()) {
        while (!parser.atEnd() && isFiller(parser.cur()))
            parser.advance();
        if (parser.atEnd())
            break;
        const int start = parser.pos;
        const size_t kept = decls.size();
        auto runsUnclosed = [&] {
            return parser.atEnd() && endsUnclosed(parser.tokens, start, parser.pos, parser.closedGroup);
        };
        try {
            if constexpr (std::is_same_v<decltype(parseItem(parser)), AstDeclPtr>) {
                if (AstDeclPtr item = parseItem(parser)) {
                    ++parser.parsedCount;
                    if (!runsUnclosed())
                        decls.push_back(std::move(item));
                }
            } else {
                AstDeclList items = parseItem(parser);
                if (!items.empty() && runsUnclosed()) {
                    parser.parsedCount += int(items.size());
                    items.clear();
                }
                if (!items.empty()) {
                    parser.parsedCount += int(items.size());
                    for (auto &d : items)
                        decls.push_back(std::move(d));
                }
            }
        } catch (const ParseDepthError &) {
            throw;
        } catch (const std::runtime_error &) {
            ++parser.failedCount;
            parser.pos = std::min(std::max(parser.pos, start), parser.lastIndex());
            recover(parser);
        }
        if (parser.pos <= start && !parser.atEnd())
            parser.pos = start + 1;
        noteResidue(parser, decls, kept, start);
    }
    return decls;
}

// How a body's member loop treats separators and a member that cannot be read.
struct MemberLoopStyle {
    bool skipSemis = false;        // ";" between members are passed over
    bool stopAfterFailure = false; // after a failed member's recovery the loop ends
};

// The members of a brace group's body, from the current token up to its "}" (not consumed).
// Each round `parseMember(parser)` reads one (null for none; it may throw, and then
// `recover(parser)` skips past it), and `take(start, member)` receives it, null included, with
// the index where the round began. A round consumes at least one token.
template <class P, class Member, class Recover, class Take>
void readMemberLoop(P &parser, Member parseMember, Recover recover, Take take, MemberLoopStyle style = {}) {
    while (!parser.atEnd() && !parser.at(TokKind::rbrace)) {
        if (style.skipSemis && parser.at(TokKind::semi)) {
            parser.advance();
            continue;
        }
        const int start = parser.pos;
        AstDeclPtr member;
        try {
            member = parseMember(parser);
        } catch (const ParseDepthError &) {
            throw;
        } catch (const std::runtime_error &) {
            parser.pos = std::min(std::max(parser.pos, start), parser.lastIndex());
            recover(parser);
            if (style.stopAfterFailure)
                return;
        }
        if (parser.pos == start && !parser.atEnd())
            parser.advance();
        take(start, std::move(member));
    }
}

// A `take` for readMemberLoop: a member into `members`, the tokens of a round that gave none
// into `loose` (they still change the container).
inline auto looseOrMember(const ParserBase &parser, AstDeclList &members, QStringList &loose) {
    return [&parser, &members, &loose](int start, AstDeclPtr member) {
        if (member)
            members.push_back(std::move(member));
        else if (parser.pos > start)
            loose.append(parser.joinTokenTexts(start, parser.pos));
    };
}

// parseTopLevel from the current token, over items of one declaration each (`parseItem` gives
// one or null), with the texts of the tokens no declaration took into `*loose` when given,
// tokens of kind `skip` left out: what a namespace's or module's hash has to see besides its
// declarations.
template <class P, class Filler, class Item, class Recover>
AstDeclList parseTopLevelCollectingLoose(P &parser, Filler isFiller, Item parseItem, Recover recover, QString *loose,
                                         std::optional<TokKind> skip = std::nullopt) {
    const int from = parser.pos;
    std::vector<std::pair<int, int>> taken;
    AstDeclList decls = parseTopLevel(
        parser, isFiller,
        [&taken, &parseItem](P &p) -> AstDeclList {
            const int start = p.pos;
            AstDeclPtr d = parseItem(p);
            if (!d)
                return {};
            taken.emplace_back(start, p.pos);
            return {d};
        },
        recover);
    if (loose)
        *loose = parser.looseTokenTexts(from, parser.pos, taken, skip);
    return decls;
}

// The body of a parser as one plain statement of all its tokens (none for an empty body).
AstStmtList unreadBody(const ParserBase &parser);

// How a front end's body loop treats separators and a missing statement.
struct BodyLoopStyle {
    bool skipSemis = false;  // move past ";" tokens before each statement
    bool stopAtNull = true;  // a null statement ends the body; else one token is skipped
};

// The shared body loop over one collected body (a fresh parser made by the front end).
// `parseStatement(parser)` returns a statement or null. A statement that consumed no token is
// dropped and one token skipped, so the loop always ends. When the body cannot be read (any
// exception other than the depth limit), the declaration is still built, and its body becomes
// one plain statement holding the body's whole text: an unreadable body must still count, or two
// different bodies would compare as unchanged.
template <class P, class Stmt>
AstStmtList parseStatementTokens(P &parser, Stmt parseStatement, BodyLoopStyle style) {
    try {
        AstStmtList stmts;
        while (parser.pos < int(parser.tokens.size()) && !parser.atEnd()) {
            if (style.skipSemis) {
                while (!parser.atEnd() && parser.at(TokKind::semi))
                    parser.advance();
                if (parser.atEnd())
                    break;
            }
            const int start = parser.pos;
            AstStmtPtr stmt = parseStatement(parser);
            if (parser.pos == start) {
                if (!stmt && style.stopAtNull)
                    break;
                parser.advance();
                continue;
            }
            if (stmt) {
                // Room for a short body at once instead of growing the list 1, 2, 4, 8.
                if (stmts.empty())
                    stmts.reserve(8);
                stmts.push_back(std::move(stmt));
            } else if (style.stopAtNull)
                break;
        }
        return stmts;
    } catch (const ParseDepthError &) {
        throw;
    } catch (const std::runtime_error &) {
        return unreadBody(parser);
    }
}

// Runs `body(parser)` over the brace group at the current "{" as if it were a token list of its
// own read by a fresh parser: the parser's window is narrowed to end at the closing brace (its
// eof on that line) and the counts start at 0. Nested groups (modules in modules) cost no copies.
// Afterwards the window and counts are restored and the position stands after the closing
// brace, or at eof when the group is not closed. Call it at "{" only.
template <class P, class Body> auto parseBraceGroupInPlace(P &parser, Body body) {
    struct Restore {
        P &p;
        int close;
        TokWindow window;
        int parsed;
        int failed;
        int open;
        ~Restore() {
            p.tokens = window;
            p.pos = close >= 0 ? close + 1 : p.lastIndex();
            p.parsedCount = parsed;
            p.failedCount = failed;
            if (close >= 0)
                p.closedGroup = BraceGroup{open, close};
        }
    };
    const int open = parser.pos;
    int close = -1;
    int level = 0;
    for (int i = parser.pos; i < parser.lastIndex(); ++i) {
        const TokKind k = parser.tokens[size_t(i)].kind;
        if (k == TokKind::lbrace) {
            ++level;
        } else if (k == TokKind::rbrace && --level == 0) {
            close = i;
            break;
        }
    }
    parser.advance();
    Restore restore{parser, close, parser.tokens, parser.parsedCount, parser.failedCount, open};
    if (close >= 0)
        parser.tokens.narrow(close, parser.tokens[size_t(close)].line);
    parser.parsedCount = 0;
    parser.failedCount = 0;
    return body(parser);
}

// Number of lines of a text as the parse entries count them: 0 for the empty text, else one
// more than the line feeds.
int lineCountOf(const QString &text);

// The failure rule of every parse entry: more than a tenth of the attempted items failed.
bool tooManyFailures(int parsedCount, int failedCount);
// Throws TooManyFailuresError when tooManyFailures holds: the parse entry then gives null.
void requireFewFailures(int parsedCount, int failedCount);

} // namespace pelidorn::semantic
