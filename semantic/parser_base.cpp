#include "semantic/parser_base.h"
#include "semantic/text_forms.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelidorn::semantic {

ParserBase::ParserBase(TokList t, int d) : owned_(std::move(t)), tokens(owned_), depth(d) {}

void ParserBase::skipBalanced(TokKind open, TokKind close) {
    if (!at(open))
        return;
    // Read straight from the list: the closing eof past the window's tokens ends the group
    // as an eof inside it does.
    const int n = tokens.count();
    const Tok *const list = &tokens[0];
    const quint64 watched = kindBit(open) | kindBit(close) | kindBit(TokKind::eof);
    int level = 0;
    int i = pos;
    for (; i < n; ++i) {
        const TokKind kind = list[i].kind;
        if (!(watched & kindBit(kind)))
            continue;
        if (kind == TokKind::eof)
            break;
        level += kind == open ? 1 : -1;
        if (level == 0) {
            ++i;
            break;
        }
    }
    pos = i;
}

void ParserBase::advanceOverExpression(std::initializer_list<TokKind> stops) {
    constexpr quint64 openers = kindMask(TokKind::lparen, TokKind::lbracket, TokKind::lbrace);
    constexpr quint64 closers = kindMask(TokKind::rparen, TokKind::rbracket, TokKind::rbrace);
    constexpr quint64 eof = kindBit(TokKind::eof);
    quint64 watched = openers | closers | eof;
    for (TokKind k : stops)
        watched |= kindBit(k);
    const int n = tokens.count();
    const Tok *const list = &tokens[0];
    int level = 0;
    int i = pos;
    for (; i < n; ++i) {
        const quint64 bit = kindBit(list[i].kind);
        if (!(watched & bit))
            continue;
        if (bit & eof)
            break;
        if (bit & openers) {
            ++level;
        } else if (bit & closers) {
            if (level == 0)
                break;
            --level;
        } else if (level == 0) {
            break; // a stop kind
        }
    }
    pos = i;
}

QString ParserBase::looseTokenTexts(int from, int to, const std::vector<std::pair<int, int>> &taken,
                                    std::optional<TokKind> skip) const {
    QStringList texts;
    size_t next = 0;
    for (int i = from; i < to; ++i) {
        while (next < taken.size() && taken[next].second <= i)
            ++next;
        if (next < taken.size() && taken[next].first <= i)
            continue;
        const Tok &t = tokens[size_t(i)];
        if (!skip || t.kind != *skip)
            texts.append(t.text.toString());
    }
    return collapseWhitespace(texts.join(QLatin1Char(' ')));
}

TokWindow ParserBase::collectBraceTokens() {
    if (!at(TokKind::lbrace))
        return TokWindow(nullptr, 0, cur().line);
    const int open = pos;
    advance();
    const int from = pos;
    // Bodies are long: their tokens are read straight from the list, up to its end or an eof,
    // and most are neither brace nor eof, which one test tells.
    int n = tokens.count();
    const Tok *const list = &tokens[0];
    constexpr quint64 watched = kindMask(TokKind::lbrace, TokKind::rbrace, TokKind::eof);
    int level = 1;
    int i = pos;
    while (i < n) {
        // Four tokens at a time while none of them is a brace or an eof, then the next four
        // (or the last few) one by one.
        while (i + 4 <= n && !(watched & (kindBit(list[i].kind) | kindBit(list[i + 1].kind) |
                                          kindBit(list[i + 2].kind) | kindBit(list[i + 3].kind))))
            i += 4;
        const int end = std::min(i + 4, n);
        for (; i < end; ++i) {
            const TokKind kind = list[i].kind;
            if (!(watched & kindBit(kind)))
                continue;
            if (kind == TokKind::lbrace) {
                ++level;
            } else if (kind == TokKind::rbrace) {
                if (--level == 0) {
                    pos = i + 1;
                    closedGroup = BraceGroup{open, i};
                    return tokens.sub(from, i, list[i].line);
                }
            } else {
                n = i; // eof: the group runs unclosed to here
                break;
            }
        }
    }
    pos = i;
    return tokens.sub(from, pos, pos > from ? tokens[size_t(pos - 1)].lastLine() : cur().line);
}

void ParserBase::skipTypeArguments() {
    if (!atOperator(QLatin1String("<")))
        return;
    advance();
    int depth = 1;
    while (!atEnd() && depth > 0 && !at(TokKind::semi) && !at(TokKind::lbrace)) {
        if (atOperator(QLatin1String("<")))
            depth += 1;
        else if (atOperator(QLatin1String(">")))
            depth -= 1;
        else if (atOperator(QLatin1String(">>")))
            depth -= 2;
        else if (atOperator(QLatin1String(">>>")))
            depth -= 3;
        advance();
    }
}

void ParserBase::skipOverGroupsUntil(quint64 stops, quint64 whole, bool typeArguments) {
    while (!atEnd() && !(stops & kindBit(cur().kind))) {
        const TokKind k = cur().kind;
        if (k == TokKind::lparen && (whole & kindBit(k)))
            skipBalanced(TokKind::lparen, TokKind::rparen);
        else if (k == TokKind::lbracket && (whole & kindBit(k)))
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
        else if (k == TokKind::lbrace && (whole & kindBit(k)))
            skipBalanced(TokKind::lbrace, TokKind::rbrace);
        else if (typeArguments && atOperator(QLatin1String("<")))
            skipTypeArguments();
        else
            advance();
    }
}

int ParserBase::firstAtTopLevel(int from, int to, quint64 kinds, std::initializer_list<QLatin1String> words) const {
    int depth = 0;
    for (int i = from; i < to; ++i) {
        const Tok &t = tokenAt(i);
        if (isOpener(t.kind)) {
            ++depth;
        } else if (isCloser(t.kind)) {
            --depth;
        } else if (depth == 0) {
            if (kinds & kindBit(t.kind))
                return i;
            if (t.kind == TokKind::keyword)
                for (const QLatin1String word : words)
                    if (sameText(t.text, word))
                        return i;
        }
    }
    return -1;
}

void ParserBase::skipItem() {
    int level = 0;
    while (!atEnd()) {
        const TokKind k = cur().kind;
        if (k == TokKind::lbrace) {
            ++level;
        } else if (k == TokKind::rbrace) {
            if (level == 0)
                return;
            advance();
            if (--level == 0)
                return;
            continue;
        } else if (k == TokKind::semi && level == 0) {
            advance();
            return;
        }
        advance();
    }
}

void ParserBase::skipToEnclosingClose() {
    int level = 0;
    while (!atEnd()) {
        if (at(TokKind::lbrace)) {
            ++level;
        } else if (at(TokKind::rbrace)) {
            if (level == 0)
                return;
            --level;
        }
        advance();
    }
}

QString ParserBase::joinTokenTexts(int from, int to) const {
    // The closing eof of the window adds nothing: read the tokens before it straight from the list.
    from = std::max(from, 0);
    to = std::min(to, tokens.count());
    const Tok *const first = from < to ? &tokens[size_t(from)] : nullptr;
    const int count = std::max(to - from, 0);
    // The exact length first: texts up to the first eof, a space before each one after the
    // first that wrote anything.
    int end = 0;
    int length = 0;
    for (; end < count && first[end].kind != TokKind::eof; ++end)
        length += int(first[end].text.size()) + (length > 0 ? 1 : 0);
    if (end == 1)
        return first[0].text.toString();
    // Written straight into one buffer: statements are joined by the thousand, and most token
    // texts are a few code units long, so they are copied here rather than by a library call.
    QString out(length, Qt::Uninitialized);
    QChar *d = out.data();
    const QChar *const start = d;
    for (int i = 0; i < end; ++i) {
        const QStringView text = first[i].text;
        if (d != start)
            *d++ = QLatin1Char(' ');
        const QChar *s = text.data();
        qsizetype n = text.size();
        for (; n >= 4; n -= 4, s += 4, d += 4) {
            quint64 four;
            std::memcpy(&four, s, sizeof four);
            std::memcpy(static_cast<void *>(d), &four, sizeof four);
        }
        if (n >= 2) {
            quint32 two;
            std::memcpy(&two, s, sizeof two);
            std::memcpy(static_cast<void *>(d), &two, sizeof two);
            s += 2;
            d += 2;
            n -= 2;
        }
        if (n == 1)
            *d++ = *s;
    }
    return out;
}

int matchingCloser(const TokWindow &tokens, int open, int to) {
    int depth = 0;
    for (int j = open; j < to; ++j) {
        const TokKind k = tokens[size_t(j)].kind;
        if (isOpener(k))
            ++depth;
        else if (isCloser(k) && --depth == 0)
            return j;
    }
    return -1;
}

namespace {

// JavaScript's operators that bind looser than a conditional: assignments, "=>", "..." and
// "yield".
bool bindsLooserThanConditional(const Tok &t) {
    if (t.kind == TokKind::eq || t.kind == TokKind::arrow)
        return true;
    if (t.kind == TokKind::keyword)
        return t.text == QLatin1String("yield");
    if (t.kind != TokKind::op)
        return false;
    if (t.text == QLatin1String("..."))
        return true;
    return t.text.endsWith(QLatin1Char('=')) && t.text != QLatin1String("==") && t.text != QLatin1String("===") &&
           t.text != QLatin1String("!=") && t.text != QLatin1String("!==") && t.text != QLatin1String("<=") &&
           t.text != QLatin1String(">=");
}

} // namespace

std::pair<int, int> conditionalSplit(const TokWindow &tokens, int from, int to, const ExprForm &form) {
    if (form.conditional == ExprForm::Conditional::none)
        return {-1, -1};
    const bool python = form.conditional == ExprForm::Conditional::ifElse;
    to = std::min(to, int(tokens.size()));
    int level = 0;
    int first = -1;
    int nested = 0;
    for (int i = from; i < to; ++i) {
        const Tok &t = tokens[size_t(i)];
        if (isOpener(t.kind)) {
            ++level;
            continue;
        }
        if (isCloser(t.kind)) {
            if (level > 0)
                --level;
            continue;
        }
        if (level != 0)
            continue;
        if (python) {
            // "a if c else b"; a lambda or a comprehension's "for" ends the search.
            if (t.kind != TokKind::keyword)
                continue;
            if (t.text == QLatin1String("lambda") || (t.text == QLatin1String("for") && first < 0))
                break;
            if (t.text == QLatin1String("if") && first < 0 && i > from)
                first = i;
            else if (t.text == QLatin1String("else") && first >= 0)
                return {first, i};
            continue;
        }
        if (first < 0 && form.assignmentBindsLooser && bindsLooserThanConditional(t))
            return {-1, -1};
        if (t.kind == TokKind::question) {
            if (first < 0)
                first = i;
            else
                ++nested;
        } else if (t.kind == TokKind::colon && first >= 0) {
            if (nested == 0)
                return {first, i};
            --nested;
        }
    }
    return {-1, -1};
}

bool isWholeOperand(const TokWindow &tokens, int from, int to) {
    to = std::min(to, int(tokens.size()));
    if (from >= to)
        return false;
    int depth = 0;
    bool prefix = true; // still reading the prefix operators of the operand
    for (int i = from; i < to; ++i) {
        const Tok &t = tokens[size_t(i)];
        switch (t.kind) {
        case TokKind::lparen:
        case TokKind::lbracket:
        case TokKind::lbrace:
            ++depth;
            prefix = false;
            continue;
        case TokKind::rparen:
        case TokKind::rbracket:
        case TokKind::rbrace:
            if (--depth < 0)
                return false;
            continue;
        default:
            break;
        }
        if (depth > 0)
            continue;
        switch (t.kind) {
        case TokKind::op:
        case TokKind::bang:
            if (!prefix)
                return false;
            continue;
        case TokKind::eq:
        case TokKind::question:
        case TokKind::colon:
        case TokKind::fatarrow:
        case TokKind::arrow:
        case TokKind::comma:
        case TokKind::semi:
        case TokKind::eof:
        case TokKind::newline:
        case TokKind::indent:
        case TokKind::dedent:
            return false;
        case TokKind::keyword:
            if (!prefix)
                return false;
            prefix = false;
            continue;
        case TokKind::ident:
        case TokKind::number:
        case TokKind::string:
            // Two operands side by side ("a b") means some operator we do not know of.
            if (!prefix && i > from) {
                const TokKind prev = tokens[size_t(i - 1)].kind;
                if (prev != TokKind::dot && prev != TokKind::coloncolon)
                    return false;
            }
            prefix = false;
            continue;
        default:
            prefix = false;
            continue;
        }
    }
    return depth == 0;
}

void noteResidue(const ParserBase &parser, AstDeclList &decls, size_t kept, int start) {
    if (decls.size() != kept || decls.empty() || !parser.atEnd())
        return;
    const int to = std::min(parser.pos, parser.lastIndex());
    if (to <= start)
        return;
    const Tok &first = parser.tokenAt(start);
    const int shared = decls.back()->endLine;
    if (first.kind == TokKind::eof || first.line > shared)
        return;
    // Only a literal the text ends in (an open string or character literal), past the
    // separators a lexer may insert after it.
    int last = to - 1;
    constexpr quint64 separators = kindMask(TokKind::semi, TokKind::newline, TokKind::dedent, TokKind::indent);
    while (last > start && (separators & kindBit(parser.tokenAt(last).kind)))
        --last;
    if (!parser.tokenAt(last).is(TokKind::string))
        return;
    QString text = parser.joinTokenTexts(start, to);
    if (text.isEmpty())
        return;
    int lastLine = first.lastLine();
    for (int i = start; i < to; ++i)
        lastLine = std::max(lastLine, parser.tokenAt(i).lastLine());
    decls.push_back(make<AstVariableDecl>(shared, std::max(shared, lastLine), std::nullopt, std::move(text)));
}

bool endsUnclosed(const TokWindow &tokens, int from, int to, BraceGroup closed) {
    to = std::min(to, int(tokens.size()));
    from = std::max(from, 0);
    // The item is often the whole text (a namespace, a module): its tokens are read straight
    // from the list (the closing eof past it is neither a brace nor a last token).
    const int end = std::min(to, tokens.count());
    const Tok *const list = &tokens[0];
    // Only braces count: a parenthesis left open inside a closed body is read as text of its
    // statement already.
    int open = 0;
    auto count = [&](int a, int b) {
        for (int i = a; i < b; ++i) {
            const TokKind kind = list[i].kind;
            if (kind == TokKind::lbrace)
                ++open;
            else if (kind == TokKind::rbrace && open > 0)
                --open;
        }
    };
    // A group known closed leaves the count where it found it (inside it the count never
    // falls to where a "}" is ignored): its braces are not counted again.
    if (closed.open >= from && closed.open < closed.close && closed.close < end) {
        count(from, closed.open);
        count(closed.close + 1, end);
    } else {
        count(from, end);
    }
    if (open > 0)
        return true;
    // The last token that is not a separator.
    int last = end - 1;
    for (; last >= from; --last) {
        const TokKind kind = list[last].kind;
        if (kind != TokKind::eof && kind != TokKind::newline && kind != TokKind::indent && kind != TokKind::dedent &&
            kind != TokKind::semi)
            break;
    }
    if (last < from)
        return false;
    switch (tokens[size_t(last)].kind) {
    case TokKind::lparen:
    case TokKind::lbracket:
    case TokKind::lbrace:
    case TokKind::colon:
    case TokKind::coloncolon:
    case TokKind::eq:
    case TokKind::comma:
    case TokKind::dot:
    case TokKind::arrow:
    case TokKind::fatarrow:
    case TokKind::question:
        return true;
    default:
        return false;
    }
}

AstStmtList unreadBody(const ParserBase &parser) {
    const int end = parser.lastIndex(); // the eof token
    if (end <= 0)
        return {};
    return {make<AstSimpleStmt>(parser.tokens.front().line, parser.tokens[size_t(end - 1)].lastLine(),
                                parser.joinTokenTexts(0, end))};
}

int lineCountOf(const QString &text) {
    if (text.isEmpty())
        return 0;
    const ushort *const units = reinterpret_cast<const ushort *>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    qint64 feeds = 0;
#ifdef __SSE2__
    // Eight code units per step: a line feed's lane compares to all ones (-1), which is
    // subtracted into eight 16-bit counters; they are summed before any could overflow.
    const __m128i lf = _mm_set1_epi16('\n');
    while (n - i >= 8) {
        const qsizetype steps = std::min<qsizetype>((n - i) / 8, 0x7fff);
        __m128i counts = _mm_setzero_si128();
        for (qsizetype k = 0; k < steps; ++k, i += 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            counts = _mm_sub_epi16(counts, _mm_cmpeq_epi16(eight, lf));
        }
        alignas(16) quint16 lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), counts);
        for (quint16 lane : lanes)
            feeds += lane;
    }
#endif
    for (; i < n; ++i)
        feeds += units[i] == '\n';
    return 1 + int(feeds);
}

bool tooManyFailures(int parsedCount, int failedCount) {
    const int total = parsedCount + failedCount;
    return total >= 1 && double(failedCount) / double(total) > 0.1;
}

void requireFewFailures(int parsedCount, int failedCount) {
    if (tooManyFailures(parsedCount, failedCount))
        throw TooManyFailuresError();
}

} // namespace pelidorn::semantic
