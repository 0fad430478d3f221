#include "semantic/lang/rust/rust_lexer.h"

#include <QSet>

namespace pelidorn::semantic::rust {

bool isRustKeyword(QStringView word) {
    static const WordSet keywords{
        "as",     "async",  "await",    "break",
        "const",  "continue", "crate",  "dyn",
        "else",   "enum",   "extern",   "false",
        "fn",     "for",    "if",       "impl",
        "in",     "let",    "loop",     "match",
        "mod",    "move",   "mut",      "pub",
        "ref",    "return", "self",     "Self",
        "static", "struct", "super",    "trait",
        "true",   "type",   "union",    "unsafe",
        "use",    "where",  "while"};
    return keywords.contains(word);
}

namespace {

bool isLetter(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isIdentStart(QChar c) { return isLetter(c) || c == QLatin1Char('_'); }
bool isIdentChar(QChar c) { return isIdentStart(c) || isDigit(c); }
bool isHexDigit(QChar c) {
    const ushort u = c.unicode();
    return isDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

class Lexer {
public:
    explicit Lexer(const QString &text) : s_(text), n_(int(text.size())) {}

    TokList run() {
        while (i_ < n_)
            step();
        Tok eof;
        eof.kind = TokKind::eof;
        eof.line = line_;
        out_.push_back(eof);
        return std::move(out_);
    }

private:
    QChar at(int k) const { return k < n_ ? s_[k] : QChar(); }

    void push(TokKind kind, int from, int to, int line) {
        Tok t;
        t.kind = kind;
        t.text = QStringView(s_.constData() + from, to - from);
        t.line = line;
        out_.push_back(std::move(t));
    }

    // After an opening quote at `open`: the position after the literal. Counts line feeds.
    int scanQuoted(int open, QChar quote) {
        int k = open + 1;
        while (k < n_) {
            const QChar c = s_[k];
            if (c == quote)
                return k + 1;
            if (c == QLatin1Char('\\')) {
                if (k + 1 < n_ && s_[k + 1] == QLatin1Char('\n'))
                    ++line_;
                k += 2;
                continue;
            }
            if (c == QLatin1Char('\n')) {
                if (quote == QLatin1Char('\''))
                    return k; // a character literal never spans lines; the feed is counted later
                ++line_;
            }
            ++k;
        }
        return n_;
    }

    // At the opening double quote of a raw string with `hashes` hashes; the token starts at the
    // "r" before the hashes.
    int scanRawString(int quote, int hashes) {
        const int from = quote - hashes - 1;
        const int startLine = line_;
        int k = quote + 1;
        int end = n_;
        while (k < n_) {
            const QChar c = s_[k];
            if (c == QLatin1Char('\n'))
                ++line_;
            if (c == QLatin1Char('"')) {
                int h = 0;
                while (h < hashes && k + 1 + h < n_ && s_[k + 1 + h] == QLatin1Char('#'))
                    ++h;
                if (h == hashes) {
                    end = k + 1 + hashes;
                    break;
                }
            }
            ++k;
        }
        push(TokKind::string, from, end, startLine);
        return end;
    }

    void step() {
        const QChar c = s_[i_];
        const ushort u = c.unicode();
        if (u == '\n') {
            ++line_;
            ++i_;
            return;
        }
        if (u == ' ' || u == '\t' || u == '\r') {
            ++i_;
            return;
        }
        if (u == '/' && at(i_ + 1) == QLatin1Char('/')) {
            while (i_ < n_ && s_[i_] != QLatin1Char('\n'))
                ++i_;
            return;
        }
        if (u == '/' && at(i_ + 1) == QLatin1Char('*')) {
            int depth = 1;
            i_ += 2;
            while (i_ < n_ && depth > 0) {
                if (s_[i_] == QLatin1Char('/') && at(i_ + 1) == QLatin1Char('*')) {
                    ++depth;
                    i_ += 2;
                } else if (s_[i_] == QLatin1Char('*') && at(i_ + 1) == QLatin1Char('/')) {
                    --depth;
                    i_ += 2;
                } else {
                    if (s_[i_] == QLatin1Char('\n'))
                        ++line_;
                    ++i_;
                }
            }
            return;
        }
        if (u == 'r' && (at(i_ + 1) == QLatin1Char('"') || at(i_ + 1) == QLatin1Char('#'))) {
            if (at(i_ + 1) == QLatin1Char('"')) {
                i_ = scanRawString(i_ + 1, 0);
                return;
            }
            int k = i_ + 1;
            while (k < n_ && s_[k] == QLatin1Char('#'))
                ++k;
            const int hashes = k - i_ - 1;
            if (at(k) == QLatin1Char('"')) {
                i_ = scanRawString(k, hashes);
                return;
            }
            if (hashes == 1 && isIdentStart(at(k))) {
                int e = k;
                while (e < n_ && isIdentChar(s_[e]))
                    ++e;
                push(TokKind::ident, k, e, line_);
                i_ = e;
                return;
            }
            // an ordinary identifier "r" follows below
        }
        if (u == 'b') {
            const QChar n1 = at(i_ + 1);
            if (n1 == QLatin1Char('"') || n1 == QLatin1Char('\'')) {
                const int startLine = line_;
                const int end = scanQuoted(i_ + 1, n1);
                push(TokKind::string, i_, end, startLine);
                i_ = end;
                return;
            }
            if (n1 == QLatin1Char('r')) {
                int k = i_ + 2;
                while (k < n_ && s_[k] == QLatin1Char('#'))
                    ++k;
                if (at(k) == QLatin1Char('"')) {
                    i_ = scanRawString(k, k - i_ - 2);
                    return;
                }
            }
        }
        if (u == '"') {
            const int startLine = line_;
            const int end = scanQuoted(i_, c);
            push(TokKind::string, i_, end, startLine);
            i_ = end;
            return;
        }
        if (u == '\'') {
            const QChar n1 = at(i_ + 1);
            if (isIdentStart(n1) && at(i_ + 2) != QLatin1Char('\'')) {
                // A lifetime or a loop label.
                int e = i_ + 1;
                while (e < n_ && isIdentChar(s_[e]))
                    ++e;
                push(TokKind::other, i_, e, line_);
                i_ = e;
                return;
            }
            if (isIdentStart(n1)) {
                push(TokKind::string, i_, i_ + 3, line_);
                i_ += 3;
                return;
            }
            const int startLine = line_;
            const int end = scanQuoted(i_, c);
            push(TokKind::string, i_, end, startLine);
            i_ = end;
            return;
        }
        if (isDigit(c)) {
            int k = i_;
            const QChar n1 = at(i_ + 1);
            if (u == '0' && (n1 == QLatin1Char('x') || n1 == QLatin1Char('X') || n1 == QLatin1Char('b') ||
                             n1 == QLatin1Char('B') || n1 == QLatin1Char('o') || n1 == QLatin1Char('O'))) {
                k += 2;
                while (k < n_ && (isHexDigit(s_[k]) || s_[k] == QLatin1Char('_')))
                    ++k;
            } else {
                while (k < n_ && (isDigit(s_[k]) || s_[k] == QLatin1Char('_')))
                    ++k;
                if (at(k) == QLatin1Char('.') && isDigit(at(k + 1))) {
                    ++k;
                    while (k < n_ && (isDigit(s_[k]) || s_[k] == QLatin1Char('_')))
                        ++k;
                }
                if (at(k) == QLatin1Char('e') || at(k) == QLatin1Char('E')) {
                    ++k;
                    if (at(k) == QLatin1Char('+') || at(k) == QLatin1Char('-'))
                        ++k;
                    while (k < n_ && isDigit(s_[k]))
                        ++k;
                }
            }
            while (k < n_ && isIdentChar(s_[k]))
                ++k;
            push(TokKind::number, i_, k, line_);
            i_ = k;
            return;
        }
        if (isIdentStart(c)) {
            int k = i_;
            while (k < n_ && isIdentChar(s_[k]))
                ++k;
            const QStringView word(s_.constData() + i_, k - i_);
            push(isRustKeyword(word) ? TokKind::keyword : TokKind::ident, i_, k, line_);
            i_ = k;
            return;
        }
        punctuation(c);
    }

    void punctuation(QChar c) {
        const QChar n1 = at(i_ + 1);
        const QChar n2 = at(i_ + 2);
        auto emit = [&](TokKind kind, int len) {
            push(kind, i_, i_ + len, line_);
            i_ += len;
        };
        switch (c.unicode()) {
        case '{': return emit(TokKind::lbrace, 1);
        case '}': return emit(TokKind::rbrace, 1);
        case '(': return emit(TokKind::lparen, 1);
        case ')': return emit(TokKind::rparen, 1);
        case '[': return emit(TokKind::lbracket, 1);
        case ']': return emit(TokKind::rbracket, 1);
        case ';': return emit(TokKind::semi, 1);
        case ',': return emit(TokKind::comma, 1);
        case '?': return emit(TokKind::question, 1);
        case '#': return emit(TokKind::hash, 1);
        case '@':
        case '~': return emit(TokKind::op, 1);
        case '!': return n1 == QLatin1Char('=') ? emit(TokKind::op, 2) : emit(TokKind::bang, 1);
        case '%':
        case '*':
        case '+':
        case '^':
        case '/': return emit(TokKind::op, n1 == QLatin1Char('=') ? 2 : 1);
        case '&':
        case '|': return emit(TokKind::op, (n1 == c || n1 == QLatin1Char('=')) ? 2 : 1);
        case '-':
            if (n1 == QLatin1Char('>'))
                return emit(TokKind::arrow, 2);
            return emit(TokKind::op, n1 == QLatin1Char('=') ? 2 : 1);
        case '.':
            if (n1 == QLatin1Char('.'))
                return emit(TokKind::op, (n2 == QLatin1Char('.') || n2 == QLatin1Char('=')) ? 3 : 2);
            return emit(TokKind::dot, 1);
        case ':': return n1 == QLatin1Char(':') ? emit(TokKind::coloncolon, 2) : emit(TokKind::colon, 1);
        case '<':
        case '>':
            if (n1 == c)
                return emit(TokKind::op, n2 == QLatin1Char('=') ? 3 : 2);
            return emit(TokKind::op, n1 == QLatin1Char('=') ? 2 : 1);
        case '=':
            if (n1 == QLatin1Char('>'))
                return emit(TokKind::fatarrow, 2);
            if (n1 == QLatin1Char('='))
                return emit(TokKind::op, 2);
            return emit(TokKind::eq, 1);
        default: return emit(TokKind::other, 1);
        }
    }

    const QString &s_;
    const int n_;
    int i_ = 0;
    int line_ = 1;
    TokList out_;
};

} // namespace

TokList lexRust(const QString &text) { return Lexer(text).run(); }

} // namespace pelidorn::semantic::rust
