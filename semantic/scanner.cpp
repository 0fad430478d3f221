/*
 * Splits source text into tokens as a language description directs. Tables made once per
 * description tell, for each ASCII character, what may start there; run uses them to read words,
 * blanks, line feeds and plain operators in a tight loop, and hands the rest to slowRound, which
 * calls the readers for comments, numbers and literals. These share the position, line, line start
 * and bracket depth, so run has to write its local copies back before a call and reload them
 * afterwards. Tokens view the scanned text instead of copying it, so its buffer must outlive them.
 */
#include "semantic/scanner.h"

#include <QHash>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace pelidorn::semantic {

// What the scanner looks up per character, made once per description.
struct Scanner::Tables {
    enum : quint16 {
        // These are bits, and one character may carry several: a digit is also an identChar, and
        // "/" can start both a comment and an operator.
        identStart = 1,
        identChar = 2,
        digit = 4,
        blank = 8,
        quote = 16,
        commentStart = 32,
        hook = 64,
        depthOpen = 128,
        depthClose = 256,
        prefixEnd = 512, // may follow a string prefix word
        privateName = 1024, // starts a private name ("#name")
        // The one operator that starts with this character is the character alone, and the
        // character starts nothing else.
        loneOperator = 2048,
        radixLetter = 4096,  // after a leading 0: a radix literal
        numberSuffix = 8192, // may end a number
    };
    // Indexed by ASCII code. Every reader has to check for values below 128 first, as characters
    // beyond that have no entry and take a path of their own.
    quint16 cls[128] = {};
    WordSet keywords;
    // Operators by first character, longest first.
    struct Op {
        ushort chars[4] = {};
        int length = 0;
        TokKind kind = TokKind::op;
    };
    std::vector<Op> ops[128];
    // The kind of the one operator that starts with a character when it is that character
    // alone (brackets, commas, dots), else -1.
    qint8 soleOp[128];
    // Forms that start with their quote: a one-quote form and a triple form per quote.
    const StringForm *single[128] = {};
    const StringForm *triple[128] = {};
    // What the main loop does with an ASCII character that starts a round; `slow` is the full
    // round (hooks, comments, numbers, literals and the rest).
    enum Action : quint8 { slow = 0, wordRound = 1, blankRound = 2, loneRound = 4, operatorRound = 8, lineFeedRound = 16 };
    quint8 action[128] = {};
    // Per first character of operators: the characters that may follow it in a longer operator
    // (a bit per ASCII character), and the kind of the one-character operator (-1: none).
    quint64 follows[128][2] = {};
    qint16 oneKind[128];
    WordSet prefixWords;
    // One entry per pair of prefix and form, so a prefix used by two forms occurs twice. The
    // pointer leads into the description, which must therefore outlive the tables.
    struct Prefixed {
        QString prefix;
        const StringForm *form;
    };
    std::vector<Prefixed> prefixed;
    bool hasPrefixes = false;
    bool hasDirectiveComments = false; // some comment may be read as an instruction

    static QSet<QString> prefixesOf(const LanguageDescription &d) {
        QSet<QString> out;
        for (const StringForm &form : d.strings)
            for (const QString &p : form.prefixes)
                out.insert(p);
        return out;
    }

    // The steps below depend on their order: the lone operators need the finished operator lists
    // and the other class bits, and the actions at the end need both.
    explicit Tables(const LanguageDescription &d)
        : keywords(QSet<QString>(d.keywords.begin(), d.keywords.end())), prefixWords(prefixesOf(d)),
          hasDirectiveComments(!d.directiveComments.isEmpty() || !d.headDirectiveComments.isEmpty() ||
                               !d.headDirectiveWords.isEmpty() || !d.codeBefore.isEmpty()) {
        for (int u = 'a'; u <= 'z'; ++u)
            cls[u] |= identStart | identChar;
        for (int u = 'A'; u <= 'Z'; ++u)
            cls[u] |= identStart | identChar;
        cls[int('_')] |= identStart | identChar;
        if (d.dollarInIdentifiers)
            cls[int('$')] |= identStart | identChar;
        // Digits continue a word but do not start one, so "x1" is one word while "1x" begins as a
        // number.
        for (int u = '0'; u <= '9'; ++u)
            cls[u] |= digit | identChar;
        // The line feed is left out of the blanks because it has to count a line and run the line
        // hooks.
        cls[int(' ')] |= blank;
        cls[int('\t')] |= blank;
        cls[int('\r')] |= blank;
        // Characters outside ASCII are passed over, since the table has no place for them.
        auto mark = [&](const QString &chars, quint16 bit) {
            for (QChar c : chars)
                if (c.unicode() < 128)
                    cls[c.unicode()] |= bit;
        };
        // Only the first character of the opener is marked. The full opener is compared when such
        // a character comes up, so a single "/" still reaches the operators.
        if (!d.lineComment.isEmpty())
            mark(d.lineComment.left(1), commentStart);
        if (!d.blockCommentOpen.isEmpty())
            mark(d.blockCommentOpen.left(1), commentStart);
        if (d.hooks.round)
            mark(d.hooks.roundChars, hook);
        mark(d.depthOpeners, depthOpen);
        mark(d.depthClosers, depthClose);
        for (const Operator &op : d.operators) {
            // An operator that is empty, longer than four units or starts outside ASCII gets no
            // entry and is never matched.
            if (op.text.isEmpty() || op.text.size() > 4 || op.text[0].unicode() >= 128)
                continue;
            Op o;
            o.length = int(op.text.size());
            o.kind = op.kind;
            for (int i = 0; i < o.length; ++i)
                o.chars[i] = op.text[i].unicode();
            ops[o.chars[0]].push_back(o);
        }
        // With the longest first, the first match is the right one: ">>=" is tried before ">>" and
        // ">". The stable sort keeps the description's order among equal lengths.
        for (auto &list : ops)
            std::stable_sort(list.begin(), list.end(), [](const Op &a, const Op &b) { return a.length > b.length; });
        // Needs exactly one operator for the character. If both "." and "..." exist, "." gets -1
        // and goes through the longest match instead.
        for (int u = 0; u < 128; ++u)
            soleOp[u] = ops[u].size() == 1 && ops[u].front().length == 1 ? qint8(ops[u].front().kind) : qint8(-1);
        for (const StringForm &form : d.strings) {
            const ushort q = form.quote.unicode();
            if (q >= 128)
                continue;
            // Forms without a prefix are found by their quote alone, with one slot for triple and
            // one for the other styles; a later form with the same quote and slot replaces the
            // earlier one.
            if (form.prefixes.isEmpty()) {
                cls[q] |= quote;
                (form.style == StringForm::Style::triple ? triple : single)[q] = &form;
                continue;
            }
            hasPrefixes = true;
            // A word is looked up as a prefix only when the character after it has this bit. For
            // raw strings with hashes that may be the quote or "#", as in r"a" and r#"a"#.
            cls[q] |= prefixEnd;
            if (form.style == StringForm::Style::rawHashes)
                cls[int('#')] |= prefixEnd;
            for (const QString &p : form.prefixes)
                prefixed.push_back({p, &form});
        }
        if (d.rawIdentifiers)
            cls[int('#')] |= prefixEnd;
        mark(d.numbers.radixLetters, radixLetter);
        mark(d.numbers.suffixChars, numberSuffix);
        if (!d.privateNamePrefix.isNull() && d.privateNamePrefix.unicode() < 128)
            cls[d.privateNamePrefix.unicode()] |= privateName;
        for (int u = 0; u < 128; ++u) {
            const quint16 other = identStart | digit | blank | quote | commentStart | hook | privateName;
            // The lifetime quote is tested by name because it gets its quote bit only after this
            // loop.
            if (soleOp[u] >= 0 && !(cls[u] & other) && u != '\n' && u != d.lifetimeQuote.unicode())
                cls[u] |= loneOperator;
        }
        if (!d.lifetimeQuote.isNull() && d.lifetimeQuote.unicode() < 128)
            cls[d.lifetimeQuote.unicode()] |= quote;
        for (int u = 0; u < 128; ++u) {
            oneKind[u] = -1;
            // The set of second characters is 128 bits in two words: "=" (61) is bit 61 of the
            // first, "|" (124) is bit 60 of the second. Second characters outside ASCII are not
            // recorded, so run treats those as possible and tries the whole list.
            for (const Op &o : ops[u]) {
                if (o.length == 1)
                    oneKind[u] = qint16(o.kind);
                else if (o.chars[1] < 128)
                    follows[u][o.chars[1] >> 6] |= quint64(1) << (o.chars[1] & 63);
            }
        }
        // The fast actions keep the order of the full round: a hook's character is always slow.
        for (int u = 0; u < 128; ++u) {
            const quint16 c = cls[u];
            // A character with one of these roles cannot be settled by the operator lists alone.
            // "/" may open a comment, so it goes to the full round even though it is an operator
            // too.
            const quint16 rare = digit | quote | commentStart | hook | privateName;
            if (c & hook)
                action[u] = slow;
            else if (u == '\n')
                action[u] = lineFeedRound;
            else if (c & identStart)
                action[u] = wordRound;
            else if (c & loneOperator)
                action[u] = loneRound;
            else if (c & blank)
                action[u] = blankRound;
            else if (!ops[u].empty() && !(c & rare) && u != d.lifetimeQuote.unicode())
                action[u] = operatorRound;
            else
                action[u] = slow;
        }
    }
};

namespace {

// Tables are found by the address of the description, so it has to stay alive and unchanged as
// long as scanners use it. The lock covers the lookup and the making; the returned reference stays
// valid after it, since the map owns the tables through pointers that a rehash does not move.
const Scanner::Tables &tablesFor(const LanguageDescription &d) {
    static std::mutex mutex;
    static std::unordered_map<const LanguageDescription *, std::unique_ptr<Scanner::Tables>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto &slot = made[&d];
    if (!slot)
        slot = std::make_unique<Scanner::Tables>(d);
    return *slot;
}

// QChar::isDigit also accepts the digits of other scripts, which are no part of a number literal
// here.
bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isHexDigit(QChar c) {
    const ushort u = c.unicode();
    return isAsciiDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// From `k`: the end of the identifier characters (those of the class table's identChar bit, and
// any non-ASCII character where the language takes them). Most words are short: their first
// characters are looked up one by one, and only a longer word is read eight characters at once.
__attribute__((always_inline)) inline int identEnd(const ushort *units, int k, int end, const quint16 *cls, quint16 identChar, bool nonAscii,
                    bool dollar) {
    auto part = [&](ushort u) { return u < 128 ? (cls[u] & identChar) != 0 : nonAscii; };
    // The bound is the nearer of six characters on and the end, so a short word returns from here
    // without any vector work.
    for (const int stop = std::min(end, k + 6); k < stop; ++k)
        if (!part(units[k]))
            return k;
#ifdef __SSE2__
    // ASCII letters, digits and '_' (and '$' where the table has it), as the class table says.
    const __m128i zero = _mm_setzero_si128();
    // The vector path has its letters, digits and "_" written out, not read from the table. A
    // character newly given identChar has to be added here as well, or words would end early past
    // their first characters.
    const __m128i dollarMask = dollar ? _mm_set1_epi16(-1) : zero;
    const __m128i nonAsciiMask = nonAscii ? _mm_set1_epi16(-1) : zero;
    // Loads happen only with eight units left, so no read goes past the end; the loop at the
    // bottom takes the remainder.
    while (k + 8 <= end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + k));
        // Unsigned "x <= n" of 16-bit lanes: a saturating subtraction leaves zero.
        const __m128i lower = _mm_sub_epi16(_mm_or_si128(v, _mm_set1_epi16(0x20)), _mm_set1_epi16('a'));
        // Setting bit 0x20 folds capitals onto small letters, and anything below "a" wraps to a
        // large number. "G" gives 6 and passes; "[" gives 26 and fails.
        const __m128i letter = _mm_cmpeq_epi16(_mm_subs_epu16(lower, _mm_set1_epi16(25)), zero);
        const __m128i digit = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16('0')), _mm_set1_epi16(9)), zero);
        const __m128i under = _mm_cmpeq_epi16(v, _mm_set1_epi16('_'));
        const __m128i dollarSign = _mm_and_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('$')), dollarMask);
        const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(127)), zero);
        // Lanes above 127 count as identifier characters when the language takes them; the mask is
        // zero otherwise.
        const __m128i other = _mm_andnot_si128(ascii, nonAsciiMask);
        const __m128i ident = _mm_or_si128(_mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(under, dollarSign)), other);
        const unsigned mask = unsigned(_mm_movemask_epi8(ident));
        // The mask has two bits per character. If the fourth is the first that does not fit, bits
        // 0 to 5 are set, the lowest clear bit is 6, and half of that gives offset 3.
        if (mask != 0xFFFFu)
            return k + int(__builtin_ctz(~mask) >> 1);
        k += 8;
    }
#else
    Q_UNUSED(dollar);
#endif
    while (k < end && part(units[k]))
        ++k;
    return k;
}

} // namespace

Scanner::Scanner(const QString &source, const LanguageDescription &description, const WordSet *keywords,
                 ScanMode scanMode)
    : text(source), size(int(source.size())), mode(scanMode), d_(description), t_(tablesFor(description)),
      keywords_(keywords ? *keywords : t_.keywords), cls_(t_.cls), nonAsciiIdent_(description.nonAsciiInIdentifiers),
      prefixedWords_(t_.hasPrefixes || description.rawIdentifiers) {
    // The class bits exist twice, here and as the scanner's own constants. A change to one without
    // the other stops the build.
    static_assert(int(kIdentStart) == int(Tables::identStart) && int(kIdentChar) == int(Tables::identChar));
    // A guess of one token per three characters, plus some room: 3000 characters reserve 1016
    // places. More tokens than that make the list grow.
    out_.reserve(size_t(size / 3 + 16));
}

TokList scanTokens(const QString &text, const LanguageDescription &description, const WordSet *keywords) {
    return Scanner(text, description, keywords).run();
}

// Proof mode differs in directive comments: they enter the token list in their place and are not
// noted beside it. The keywords are the description's own.
TokList scanProofTokens(const QString &text, const LanguageDescription &description) {
    return Scanner(text, description, nullptr, ScanMode::proof).run();
}


// A word that the main loop leaves to the full round (it starts with a non-ASCII character, or a
// hook saw its line start).
void Scanner::word() {
    const int start = pos;
    // The caller has accepted the first character, so the search begins at the second.
    pos = identEnd(reinterpret_cast<const ushort *>(text.constData()), pos + 1, size, cls_, kIdentChar, nonAsciiIdent_,
                   d_.dollarInIdentifiers);
    // A false result leaves `pos` at the end of the word, so the word is then pushed as an
    // ordinary one.
    if (prefixedWords_) {
        const ushort next = pos < size ? text[pos].unicode() : 0;
        if (next && next < 128 && (t_.cls[next] & Tables::prefixEnd) && prefixedString(start))
            return;
    }
    const QStringView w = view(start, pos);
    push(keywords_.contains(w) ? TokKind::keyword : TokKind::ident, start, pos, line);
}

// The main loop takes the frequent rounds itself (words, single-character operators, blanks,
// line feeds, operators) with the position, line and line start in locals; every other round
// is the full one, `slowRound`, with the locals written back around it and around every hook.
TokList Scanner::run() {
    const ScannerHooks &hooks = d_.hooks;
    const Tables &t = t_;
    const QChar *const data = text.constData();
    const ushort *const units = reinterpret_cast<const ushort *>(data);
    const bool lineStartHook = hooks.round && hooks.roundAtLineStart;
    const bool dollar = d_.dollarInIdentifiers;
    const bool nonAscii = nonAsciiIdent_;
    const bool prefixed = prefixedWords_;
    const WordSet &keywords = keywords_;
    const int end = size;
    // Position, line and line start live in locals for the length of the loop. A hook or member
    // function reads the members, so it needs them written back first and read again after. The
    // bracket depth is used as a member directly and needs no such care.
    int p = pos;
    int ln = line;
    bool ls = lineStart;
    TokList &toks = out_;
    // Full rounds at `p`; with a hook at line starts, until a round has read past the line start
    // (so that the frequent rounds below never see one).
    auto slowRounds = [&] {
        do {
            pos = p;
            line = ln;
            lineStart = ls;
            slowRound();
            p = pos;
            ln = line;
            ls = lineStart;
        } while (lineStartHook && ls && p < end);
    };
    // The text may open with something a line-start hook takes, so the first round goes through
    // the full one.
    if (lineStartHook && p < end)
        slowRounds();
    while (p < end) {
        const ushort u = units[p];
        // Bits, not values, so that the tests below stay in this order of frequency.
        const quint8 action = u < 128 ? t.action[u] : quint8(Tables::slow);
        TokKind kind; // the token read below, appended at one place after the tests
        int len = 1;
        if (action & Tables::wordRound) {
            const int k = identEnd(units, p + 1, end, t.cls, Tables::identChar, nonAscii, dollar);
            // The word touches a quote or "#", so it may be the prefix of a literal. If it is not,
            // `p` has not moved and the word is read on below, whatever `pos` holds.
            if (prefixed && k < end && units[k] < 128 && (t.cls[units[k]] & Tables::prefixEnd)) {
                pos = k;
                line = ln;
                lineStart = ls;
                if (prefixedString(p)) {
                    p = pos;
                    ln = line;
                    ls = lineStart;
                    continue;
                }
            }
            len = k - p;
            kind = keywords.contains(QStringView(data + p, len)) ? TokKind::keyword : TokKind::ident;
        } else if (action & Tables::blankRound) {
            int k = p + 1;
            while (k < end && units[k] < 128 && (t.cls[units[k]] & Tables::blank))
                ++k;
            // Blanks give no token and leave the line-start flag alone, so the first token after
            // the indentation still counts as the first on its line.
            p = k;
            continue;
        } else if (action & Tables::loneRound) {
            const quint16 cls = t.cls[u];
            // The depth stops at zero, so a stray closing bracket does not spoil the count for the
            // brackets after it.
            if (cls & Tables::depthOpen)
                ++depth;
            else if ((cls & Tables::depthClose) && depth > 0)
                --depth;
            kind = TokKind(t.soleOp[u]);
        } else if (action & Tables::operatorRound) {
            // The longest operator that matches; most are one character, which the characters
            // that may follow tell without trying the longer ones.
            const ushort next = p + 1 < end ? units[p + 1] : 0;
            int found = t.oneKind[u];
            // With "<", "<=" and "<<=" known, "<" before "a" has no bit set and is taken at once,
            // while "<" before "=" goes through the list. At the end of the text the next unit
            // counts as 0.
            if (next >= 128 || ((t.follows[u][next >> 6] >> (next & 63)) & 1)) {
                found = -1;
                const int left = end - p;
                for (const Tables::Op &o : t.ops[u]) {
                    // An operator longer than the text that is left is skipped, which keeps the
                    // comparison inside the buffer.
                    if (o.length > left)
                        continue;
                    int i = 1;
                    while (i < o.length && units[p + i] == o.chars[i])
                        ++i;
                    if (i < o.length)
                        continue;
                    len = o.length;
                    found = int(o.kind);
                    break;
                }
            }
            // The character starts longer operators, none of which fits, and is no operator alone.
            // It becomes a token of one unit, so no input is lost.
            if (found < 0) {
                kind = TokKind::other;
            } else {
                const quint16 cls = t.cls[u];
                if (cls & Tables::depthOpen)
                    ++depth;
                else if ((cls & Tables::depthClose) && depth > 0)
                    --depth;
                kind = TokKind(found);
            }
        } else if (action & Tables::lineFeedRound) {
            // The hook runs while the position is still on the line feed and the line number is
            // that of the ending line. The line-start flag is not read back because it is set just
            // below.
            if (hooks.lineEnd) {
                pos = p;
                line = ln;
                lineStart = ls;
                hooks.lineEnd(*this);
                p = pos;
                ln = line;
            }
            ++ln;
            ++p;
            ls = true;
            if (lineStartHook && p < end)
                slowRounds();
            continue;
        } else {
            slowRounds();
            continue;
        }
        // Words and operators arrive here with their kind and length set. The blank, line-feed and
        // full rounds have continued already, as they move the position themselves.
        toks.emplace_back(kind, QStringView(data + p, len), int(ln));
        ls = false;
        p += len;
    }
    pos = p;
    line = ln;
    lineStart = ls;
    // The hook runs before the end token is made, so what it pushes comes ahead of that token, and
    // a line it changes is the one the end token gets.
    if (hooks.finish)
        hooks.finish(*this);
    Tok eof;
    eof.kind = TokKind::eof;
    eof.line = line;
    out_.push_back(eof);
    // The list is moved out, so a scanner is good for a single run.
    return std::move(out_);
}

// One whole round at `pos`: a hook's, a literal, a comment, a number, an operator, or any of the
// frequent ones when they start with a non-ASCII character or at a hook's line start.
void Scanner::slowRound() {
    // Needs a position before the end, as the character there is read at once. The order of the
    // tests matters wherever one character has several roles.
    const ScannerHooks &hooks = d_.hooks;
    const QChar *const data = text.constData();
    const quint16 *const classes = t_.cls;
    QChar c = data[pos];
    ushort u = c.unicode();
    quint16 cls = u < 128 ? classes[u] : 0;
    if (hooks.round && ((cls & Tables::hook) || (hooks.roundAtLineStart && lineStart))) {
        // True means the hook has dealt with this round. After false the position may still have
        // moved, so the character and its class are read again, unless the text has ended.
        if (hooks.round(*this) || pos >= size)
            return;
        c = data[pos];
        u = c.unicode();
        cls = u < 128 ? classes[u] : 0;
    }
    if (u == '\n') {
        if (hooks.lineEnd)
            hooks.lineEnd(*this);
        ++line;
        ++pos;
        lineStart = true;
        return;
    }
    // Words first, then brackets and the like: the most frequent tokens (the classes below
    // do not overlap).
    if ((cls & Tables::identStart) || (u >= 128 && nonAsciiIdent_)) {
        word();
        return;
    }
    if (cls & Tables::loneOperator) {
        if (cls & Tables::depthOpen)
            ++depth;
        else if ((cls & Tables::depthClose) && depth > 0)
            --depth;
        push(TokKind(t_.soleOp[u]), pos, pos + 1, line);
        ++pos;
        return;
    }
    if (cls & Tables::blank) {
        int k = pos + 1;
        while (k < size && data[k].unicode() < 128 && (classes[data[k].unicode()] & Tables::blank))
            ++k;
        pos = k;
        return;
    }
    // If neither opener matches, the character falls through to the later tests: "/" in "a / b"
    // ends up as an operator.
    if (cls & Tables::commentStart) {
        if (startsHere(d_.lineComment)) {
            lineComment();
            return;
        }
        if (startsHere(d_.blockCommentOpen)) {
            // Start and line are kept from before the skip, which moves both, so that a directive
            // can be given its full extent.
            const int from = pos, fromLine = line;
            skipBlockComment();
            directiveComment(from, fromLine);
            return;
        }
    }
    if (cls & Tables::digit) {
        number();
        return;
    }
    if (cls & Tables::quote) {
        const int start = pos;
        if (c == d_.lifetimeQuote) {
            const QChar n1 = at(pos + 1);
            // Two characters tell the cases apart: in 'a' the second one after the quote is a
            // quote again, so it is a literal, while in 'static it is "t", so the quote and the
            // word form one token.
            if (isIdentStart(n1) && at(pos + 2) != c) {
                // A lifetime or a loop label.
                int e = pos + 1;
                while (e < size && isIdentChar(text[e]))
                    ++e;
                push(TokKind::other, pos, e, line);
                pos = e;
                return;
            }
            if (isIdentStart(n1)) {
                push(TokKind::string, pos, pos + 3, line);
                pos += 3;
                return;
            }
        }
        const StringForm *triple = t_.triple[u];
        // Tested before the single form, which would read the first two of three quotes as an
        // empty literal.
        if (triple && at(pos + 1) == c && at(pos + 2) == c) {
            quoted(*triple, start, pos);
            return;
        }
        if (const StringForm *form = t_.single[u]) {
            quoted(*form, start, pos);
            return;
        }
    }
    // The token includes the prefix character. Without an identifier start behind it, the
    // character goes on to the operators.
    if ((cls & Tables::privateName) && isIdentStart(at(pos + 1))) {
        int k = pos + 1;
        while (k < size && isIdentChar(text[k]))
            ++k;
        push(TokKind::ident, pos, k, line);
        pos = k;
        return;
    }
    operatorToken(c);
}

bool Scanner::startsAt(int at, const QString &word) const {
    const int len = int(word.size());
    // An empty word matches nowhere, so a language without some comment form never enters that
    // comment's reader.
    if (len == 0 || len > size - at)
        return false;
    const QChar *p = text.constData() + at;
    for (int i = 0; i < len; ++i)
        if (p[i] != word[i])
            return false;
    return true;
}

namespace {

// "\\u000a" (any number of u's, hex digits in either case) at `k`: the escaped character, and
// `length` set to the escape's length; else a null character.
QChar unicodeEscapeAt(const QString &text, int k, int &length) {
    const int n = int(text.size());
    if (k + 1 >= n || text[k] != QLatin1Char('\\') || text[k + 1] != QLatin1Char('u'))
        return QChar();
    int i = k + 1;
    while (i < n && text[i] == QLatin1Char('u'))
        ++i;
    // Four digits have to follow the run of u's; with fewer characters left this is no escape.
    if (i + 4 > n)
        return QChar();
    bool ok = false;
    const ushort code = text.mid(i, 4).toUShort(&ok, 16);
    if (!ok)
        return QChar();
    length = i + 4 - k;
    return QChar(code);
}

} // namespace

// A line comment to its end: the line feed, or a line feed that the language's escapes or
// splices put there.
void Scanner::lineComment() {
    const int from = pos, fromLine = line;
    const QChar *const data = text.constData();
    if (!d_.lineCommentSplices && !d_.unicodeEscapesInComments) {
        // Comments are long and many: a vectorised search for the line feed.
        const qsizetype feed = QStringView(data + pos, size - pos).indexOf(QLatin1Char('\n'));
        // The position stops on the line feed, not after it, so that the main loop counts the line
        // and runs its hooks. Without a line feed the comment runs to the end of the text.
        pos = feed < 0 ? size : pos + int(feed);
    } else {
        int k = pos + int(d_.lineComment.size());
        while (k < size && data[k] != QLatin1Char('\n')) {
            if (data[k] == QLatin1Char('\\')) {
                int length = 0;
                if (d_.unicodeEscapesInComments && unicodeEscapeAt(text, k, length) == QLatin1Char('\n'))
                    break; // the escape ends the comment; what follows it is code
                int e = k + 1;
                if (d_.lineCommentSplices) {
                    if (e < size && data[e] == QLatin1Char('\r'))
                        ++e;
                    // A backslash before the line feed, with a carriage return allowed between,
                    // carries the comment on to the next line. That line is counted here because
                    // the main loop never sees this line feed.
                    if (e < size && data[e] == QLatin1Char('\n')) {
                        ++line;
                        k = e + 1;
                        continue;
                    }
                }
            }
            ++k;
        }
        // A backslash at `k` is left only by the break above. The escape is stepped over as part
        // of the comment and adds no line, since the source itself has no line feed there.
        if (k < size && data[k] == QLatin1Char('\\')) {
            int length = 0;
            unicodeEscapeAt(text, k, length);
            k += length;
        }
        pos = k;
    }
    directiveComment(from, fromLine);
}

void Scanner::directiveComment(int from, int fromLine) {
    // Expects `pos` just past the comment. Ordinary comments leave no token.
    if (!t_.hasDirectiveComments || !isDirectiveComment(from, pos, fromLine))
        return;
    Tok t(TokKind::directive, view(from, pos), fromLine);
    t.setLastLine(line);
    if (mode == ScanMode::proof)
        pushTok(t);
    else
        out_.noteDirective(t);
}

bool Scanner::isDirectiveComment(int from, int to, int startLine) const {
    const QStringView comment = view(from, to);
    // These prefixes count wherever the comment stands; the two lists below count only for
    // comments that start within the first headLines lines.
    for (const QString &prefix : d_.directiveComments)
        if (comment.startsWith(prefix))
            return true;
    if (startLine <= d_.headLines) {
        for (const QString &prefix : d_.headDirectiveComments)
            if (comment.startsWith(prefix))
                return true;
        // A head word may stand anywhere in the comment, unlike the prefixes, which have to open
        // it.
        for (const QString &word : d_.headDirectiveWords)
            if (comment.contains(word))
                return true;
    }
    // A comment also counts when a given piece of code follows it. Further comments in between are
    // stepped over, so every comment in a run directly before that code qualifies.
    if (!d_.codeBefore.isEmpty()) {
        // Past blanks and further comments, the code the comments belong to.
        int k = to;
        while (k < size) {
            const QChar c = text[k];
            if (c.isSpace()) {
                ++k;
            } else if (startsAt(k, d_.lineComment)) {
                while (k < size && text[k] != QLatin1Char('\n'))
                    ++k;
            } else if (startsAt(k, d_.blockCommentOpen)) {
                const qsizetype close = text.indexOf(d_.blockCommentClose, k + d_.blockCommentOpen.size());
                // An unclosed comment takes the rest of the text, after which nothing can match.
                k = close < 0 ? size : int(close + d_.blockCommentClose.size());
            } else {
                break;
            }
        }
        if (startsAt(k, d_.codeBefore))
            return true;
    }
    return false;
}

// Starts at the opener and ends just past the closer, or at the end of the text when there is
// none. Line feeds on the way are counted here. There are three readers: one that understands
// escapes, a plain one, and one that tracks nesting.
void Scanner::skipBlockComment() {
    const QString &open = d_.blockCommentOpen;
    const QString &close = d_.blockCommentClose;
    if (d_.unicodeEscapesInComments && !d_.nestedBlockComments) {
        // "*/" may be written with escapes for either character.
        pos += int(open.size());
        auto charAt = [&](int k, int &length) {
            const QChar escaped = unicodeEscapeAt(text, k, length);
            if (!escaped.isNull())
                return escaped;
            length = 1;
            return text[k];
        };
        while (pos < size) {
            int length = 1;
            const QChar c = charAt(pos, length);
            if (c == QLatin1Char('*') && pos + length < size) {
                int next = 1;
                if (charAt(pos + length, next) == QLatin1Char('/')) {
                    pos += length + next;
                    return;
                }
            }
            if (text[pos] == QLatin1Char('\n'))
                ++line;
            pos += length;
        }
        pos = size;
        return;
    }
    if (!d_.nestedBlockComments) {
        pos += int(open.size());
        const QChar *data = text.constData();
        const QChar first = close[0];
        // Comparing the first character before calling startsAt keeps the loop quick over long
        // comments.
        while (pos < size && !(data[pos] == first && startsAt(pos, close))) {
            if (data[pos] == QLatin1Char('\n'))
                ++line;
            ++pos;
        }
        // For an unclosed comment the position is already at the end, and adding the closer's
        // length would pass it.
        pos = std::min(size, pos + int(close.size()));
        return;
    }
    int level = 1;
    pos += int(open.size());
    while (pos < size && level > 0) {
        if (startsAt(pos, open)) {
            ++level;
            pos += int(open.size());
        } else if (startsAt(pos, close)) {
            --level;
            pos += int(close.size());
        } else {
            if (text[pos] == QLatin1Char('\n'))
                ++line;
            ++pos;
        }
    }
}

// After a word: a string form that the word prefixes, or a raw identifier. False (nothing
// consumed beyond the word) when none fits.
bool Scanner::prefixedString(int start) {
    // Needs a character after the word, which both callers check before they call.
    const QStringView w = view(start, pos);
    const QChar next = text[pos];
    if (t_.prefixWords.contains(w)) {
        // A form that does not fit is passed over with continue, so another form with the same
        // prefix, or the raw identifier below, still gets its turn.
        for (const Tables::Prefixed &p : t_.prefixed) {
            if (p.prefix != w)
                continue;
            const StringForm &form = *p.form;
            if (form.style == StringForm::Style::rawHashes) {
                int k = pos;
                while (k < size && text[k] == QLatin1Char('#'))
                    ++k;
                // The hashes have to lead to the quote. In r#type they do not, so the word is left
                // for the raw identifier test.
                if (at(k) != form.quote)
                    continue;
                const int hashes = k - pos;
                const int startLine = line;
                int q = k + 1;
                int end = size;
                while (q < size) {
                    const QChar c = text[q];
                    if (c == QLatin1Char('\n'))
                        ++line;
                    if (c == form.quote) {
                        int h = 0;
                        while (h < hashes && q + 1 + h < size && text[q + 1 + h] == QLatin1Char('#'))
                            ++h;
                        // The closing quote needs as many hashes as the opening one: in
                        // r##"a"#b"## the quote after "a" has one and belongs to the text. Without
                        // a match `end` stays at the end of the source.
                        if (h == hashes) {
                            end = q + 1 + hashes;
                            break;
                        }
                    }
                    ++q;
                }
                pos = end;
                push(TokKind::string, start, end, startLine);
                if (form.marksEndLine)
                    endLastOn(line);
                return true;
            }
            if (next != form.quote)
                continue;
            if (form.style == StringForm::Style::rawDelimited) {
                // R"delimiter(…)delimiter": false when no valid delimiter follows.
                int k = pos + 1;
                while (k < size && k - pos - 1 <= 16 && text[k] != QLatin1Char('(') && text[k] != QLatin1Char(' ') &&
                       text[k] != QLatin1Char('\\') && text[k] != QLatin1Char(')') && text[k] != QLatin1Char('"') &&
                       text[k] != QLatin1Char('\n'))
                    ++k;
                if (k >= size || text[k] != QLatin1Char('('))
                    continue;
                // The closer is built from the delimiter: R"x(a)x" is searched for )x" from behind
                // the bracket, so quotes and brackets inside do not end it.
                const QString close = QLatin1Char(')') + text.mid(pos + 1, k - pos - 1) + QLatin1Char('"');
                const int startLine = line;
                int end = int(text.indexOf(close, k + 1));
                end = end < 0 ? size : end + int(close.size());
                // The search jumped over the content, so its line feeds are counted afterwards.
                for (int i = pos; i < end; ++i)
                    if (text[i] == QLatin1Char('\n'))
                        ++line;
                pos = end;
                push(TokKind::string, start, end, startLine);
                if (form.marksEndLine)
                    endLastOn(line);
                return true;
            }
            const StringForm *chosen = &form;
            // Three quotes in a row are needed. In b"" the third character differs, so it stays an
            // empty literal of the single form.
            if (form.style != StringForm::Style::triple && at(pos + 1) == next && at(pos + 2) == next) {
                // A triple form with the same prefix wins when three quotes follow.
                for (const Tables::Prefixed &t : t_.prefixed)
                    if (t.prefix == w && t.form->quote == next && t.form->style == StringForm::Style::triple)
                        chosen = t.form;
            } else if (form.style == StringForm::Style::triple && !(at(pos + 1) == next && at(pos + 2) == next)) {
                // A triple form with fewer than three quotes is passed over, so the order of the
                // forms in the description does not decide between it and a single form.
                continue;
            }
            quoted(*chosen, start, pos);
            return true;
        }
    }
    // The token begins after the "#": r#type gives the identifier "type", pushed without a look at
    // the keywords, so it stays an identifier even when the bare word is one.
    if (d_.rawIdentifiers && next == QLatin1Char('#') && w == QLatin1String("r") && isIdentStart(at(pos + 1))) {
        int e = pos + 1;
        while (e < size && isIdentChar(text[e]))
            ++e;
        push(TokKind::ident, pos + 1, e, line);
        pos = e;
        return true;
    }
    return false;
}

void Scanner::number() {
    const NumberForm &f = d_.numbers;
    const int start = pos;
    int k = pos;
    // A separator between two digits belongs to the number (else it may open a literal).
    auto separatorAt = [&](int i, bool hex) {
        // A digit is needed on both sides: the quote in 1'000 belongs to the number, while the
        // quote after the 1 in 1'a' does not.
        return !f.digitSeparator.isNull() && i < size && text[i] == f.digitSeparator && i > start &&
               (hex ? isHexDigit(text[i - 1]) && isHexDigit(at(i + 1))
                    : isAsciiDigit(text[i - 1]) && isAsciiDigit(at(i + 1)));
    };
    auto digits = [&](bool underscores) {
        while (k < size && (isAsciiDigit(text[k]) || (underscores && text[k] == QLatin1Char('_')) ||
                            separatorAt(k, false)))
            ++k;
    };
    const QChar n1 = at(pos + 1);
    // The description's letters, from the table when they are ASCII.
    auto hasClass = [&](QChar c, quint16 bit, const QString &chars) {
        return c.unicode() < 128 ? (t_.cls[c.unicode()] & bit) != 0 : chars.contains(c);
    };
    // A leading zero with a radix letter, as in 0x1F, is read by its own rules: fraction and
    // exponent are not tried there, so an "e" can be a hex digit.
    if (text[pos] == QLatin1Char('0') && !n1.isNull() && hasClass(n1, Tables::radixLetter, f.radixLetters)) {
        k += 2;
        while (k < size) {
            const QChar c = text[k];
            const bool part = f.radixBody == NumberForm::Body::identChars ? isIdentChar(c)
                              : f.radixBody == NumberForm::Body::hex  ? isHexDigit(c)
                                                                      : (isHexDigit(c) || c == QLatin1Char('_'));
            if (!part && !separatorAt(k, true))
                break;
            ++k;
        }
    } else {
        digits(f.underscores);
        // Where a fraction needs a digit, the dot in "1..5" or "1.foo" is left for the operators.
        if (at(k) == QLatin1Char('.') && (!f.fractionNeedsDigit || isAsciiDigit(at(k + 1)))) {
            ++k;
            digits(f.underscores);
        }
        if (at(k) == QLatin1Char('e') || at(k) == QLatin1Char('E')) {
            int j = k + 1;
            if (at(j) == QLatin1Char('+') || at(j) == QLatin1Char('-'))
                ++j;
            // The position moves past the "e" and the sign only once the exponent is accepted.
            // Otherwise the "e" stays unread and may still be taken as a suffix.
            if (!f.exponentNeedsDigit || isAsciiDigit(at(j))) {
                k = j;
                digits(f.exponentUnderscores);
            }
        }
    }
    // The suffix is read into the number token, so with identChars the whole of 1u32 is one token;
    // with oneOf a second suffix character starts a new one.
    switch (f.suffix) {
    case NumberForm::Suffix::none:
        break;
    case NumberForm::Suffix::oneOf:
        if (k < size && hasClass(text[k], Tables::numberSuffix, f.suffixChars))
            ++k;
        break;
    case NumberForm::Suffix::manyOf:
        while (k < size && hasClass(text[k], Tables::numberSuffix, f.suffixChars))
            ++k;
        break;
    case NumberForm::Suffix::identChars:
        while (k < size && isIdentChar(text[k]))
            ++k;
        break;
    }
    pos = k;
    // The position has to be set before anything else is read; the token lies on one line, as no
    // part of a number takes a line feed.
    push(TokKind::number, start, k, line);
}

// Takes the position of the opening quote and returns the one after the closing quote. An unclosed
// literal ends on the line feed, left for the caller to count, or at the end of the text.
int Scanner::scanLineLiteral(int open) {
    const QChar quote = text[open];
    int k = open + 1;
    while (k < size) {
        const QChar c = text[k];
        if (c == quote)
            return k + 1;
        if (c == QLatin1Char('\n'))
            return k;
        if (c == QLatin1Char('\\')) {
            if (k + 1 < size && text[k + 1] == QLatin1Char('\n'))
                ++line;
            // The step over an escape may pass the end, which ends the loop and gives `size`.
            k += 2;
            continue;
        }
        ++k;
    }
    return size;
}

// From an opening backquote: the position after the template literal. Substitutions may hold
// strings and further templates; an explicit stack keeps any nesting off the call stack.
int Scanner::scanTemplate(int open) {
    std::vector<int> frames{0}; // 0: template text; n > 0: substitution code at brace depth n
    int k = open + 1;
    while (k < size && !frames.empty()) {
        const QChar c = text[k];
        // A reference into the vector, which a push_back may move. No branch uses it after
        // pushing.
        int &top = frames.back();
        if (c == QLatin1Char('\n')) {
            ++line;
            ++k;
            continue;
        }
        if (top == 0) {
            if (c == QLatin1Char('\\')) {
                if (k + 1 < size && text[k + 1] == QLatin1Char('\n'))
                    ++line;
                k += 2;
            } else if (c == QLatin1Char('`')) {
                frames.pop_back();
                ++k;
            } else if (c == QLatin1Char('$') && at(k + 1) == QLatin1Char('{')) {
                // The opening brace is part of the "${" that is stepped over, so the depth begins
                // at 1.
                frames.push_back(1);
                k += 2;
            } else {
                ++k;
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Strings are read whole, so braces and backquotes inside them do not disturb the
            // count.
            k = scanLineLiteral(k);
        } else if (c == QLatin1Char('`')) {
            frames.push_back(0);
            ++k;
        } else if (c == QLatin1Char('{')) {
            ++top;
            ++k;
        } else if (c == QLatin1Char('}')) {
            // In `${ {x: 1}.x }` the depth goes 1, 2, 1, 0; at 0 the frame is dropped and the
            // surrounding template text goes on.
            if (--top == 0)
                frames.pop_back();
            ++k;
        } else {
            ++k;
        }
    }
    return std::min(k, size);
}

// The literal whose (first) quote is at `open`, its token starting at `start` (a prefix).
void Scanner::quoted(const StringForm &form, int start, int open) {
    // The first line is kept because the loops below advance `line` over the literal.
    const int startLine = line;
    const QChar q = form.quote;
    int k = open + 1;
    switch (form.style) {
    case StringForm::Style::line:
        while (k < size) {
            const QChar c = text[k];
            // An unclosed literal stops before the line feed, so the damage stays on its line and
            // the main loop counts the line.
            if (c == QLatin1Char('\n'))
                break;
            if (form.escapes && c == QLatin1Char('\\')) {
                if (k + 1 < size && text[k + 1] == QLatin1Char('\n')) {
                    if (!form.backslashContinues) {
                        // Moves onto the line feed, where the next turn of the loop ends the
                        // literal.
                        ++k; // the literal ends at the line feed
                        continue;
                    }
                    ++line;
                }
                k += 2;
                continue;
            }
            if (form.interpolation && c == QLatin1Char('$') && at(k + 1) == QLatin1Char('{')) {
                // The first turn reads the opening brace and raises the level to 1; the loop ends
                // when it is back at 0. A quote inside, as in "${a["b"]}", therefore does not
                // close the literal.
                int level = 0;
                ++k;
                while (k < size) {
                    if (text[k] == QLatin1Char('{'))
                        ++level;
                    else if (text[k] == QLatin1Char('}'))
                        --level;
                    else if (text[k] == QLatin1Char('\n'))
                        ++line;
                    ++k;
                    if (level == 0)
                        break;
                }
                continue;
            }
            ++k;
            if (c == q)
                break;
        }
        break;
    // Here a line feed is part of the literal, so an unclosed one runs to the end of the text.
    case StringForm::Style::spanning:
        while (k < size) {
            const QChar c = text[k];
            if (form.escapes && c == QLatin1Char('\\')) {
                if (k + 1 < size && text[k + 1] == QLatin1Char('\n'))
                    ++line;
                k += 2;
                continue;
            }
            if (c == QLatin1Char('\n'))
                ++line;
            ++k;
            if (c == q)
                break;
        }
        break;
    case StringForm::Style::triple:
        k = open + 3;
        // With openTailReadAgain an unclosed literal stops near the end, since no three quotes fit
        // any more: in a text of 100 units that is at 98, and the last two are read as tokens of
        // their own. Without it the literal takes them too.
        while (k < size && !(form.openTailReadAgain && k + 2 >= size)) {
            const QChar c = text[k];
            if (form.escapes && c == QLatin1Char('\\')) {
                if (at(k + 1) == QLatin1Char('\n'))
                    ++line;
                k += 2;
                continue;
            }
            if (c == q && at(k + 1) == q && at(k + 2) == q) {
                k += 3;
                break;
            }
            if (c == QLatin1Char('\n'))
                ++line;
            ++k;
        }
        break;
    case StringForm::Style::templateLiteral:
        k = scanTemplate(open);
        break;
    case StringForm::Style::rawHashes:
    case StringForm::Style::rawDelimited:
        break; // read after their prefix word
    }
    // An escape at the very end steps two units and can pass the end.
    k = std::min(k, size);
    pos = k;
    push(TokKind::string, start, k, startLine);
    if (form.marksEndLine)
        endLastOn(line);
}

void Scanner::operatorToken(QChar c) {
    const ushort u = c.unicode();
    if (u >= 128) {
        // One token per UTF-16 unit, so a character written as a surrogate pair gives two.
        push(TokKind::other, pos, pos + 1, line);
        ++pos;
        return;
    }
    const quint16 cls = t_.cls[u];
    const qint8 sole = t_.soleOp[u];
    // Characters with a second role get here once that role did not apply. The depth and matching
    // rules below repeat those in run, and a change to one has to be made in both, or the result
    // would depend on which path read the operator.
    if (sole >= 0) {
        // Brackets, commas and dots: the one operator that starts with this character.
        if (cls & Tables::depthOpen)
            ++depth;
        else if ((cls & Tables::depthClose) && depth > 0)
            --depth;
        push(TokKind(sole), pos, pos + 1, line);
        ++pos;
        return;
    }
    const QChar *p = text.constData() + pos;
    const int left = size - pos;
    for (const Tables::Op &op : t_.ops[u]) {
        const int len = op.length;
        if (len > left)
            continue;
        int i = 1;
        while (i < len && p[i].unicode() == op.chars[i])
            ++i;
        if (i < len)
            continue;
        if (cls & Tables::depthOpen)
            ++depth;
        else if ((cls & Tables::depthClose) && depth > 0)
            --depth;
        push(op.kind, pos, pos + len, line);
        pos += len;
        return;
    }
    // No operator fits: the character becomes a token of its own and the position still advances,
    // which the main loop needs to come to an end.
    push(TokKind::other, pos, pos + 1, line);
    ++pos;
}

} // namespace pelidorn::semantic
