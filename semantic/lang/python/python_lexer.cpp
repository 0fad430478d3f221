#include "semantic/lang/python/python_front_end.h"

#include <QSet>

namespace pelidorn::semantic::python {

namespace {

const QSet<QString> &keywords() {
    static const QSet<QString> set{"def",   "class", "import", "from",   "return", "if",     "elif",     "else",
                                   "for",   "while", "in",     "not",    "and",    "or",     "is",       "None",
                                   "True",  "False", "break",  "continue", "pass", "raise",  "try",      "except",
                                   "finally", "with", "as",    "lambda", "yield",  "async",  "await",    "global",
                                   "nonlocal", "del", "assert"};
    return set;
}

const WordSet &keywordWords() {
    static const WordSet words(keywords());
    return words;
}

bool isLetter(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u > 0x7f;
}
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

class Lexer {
public:
    explicit Lexer(const QString &text) : text_(text), n_(int(text.size())) {}

    TokList run();

private:
    QChar at(int k) const { return k < n_ ? text_[k] : QChar(); }
    void push(TokKind kind, int from, int to, int line) {
        Tok t;
        t.kind = kind;
        t.text = QStringView(text_.constData() + from, to - from);
        t.line = line;
        out_.push_back(std::move(t));
    }
    void pushLayout(TokKind kind) {
        Tok t;
        t.kind = kind;
        t.line = line_;
        out_.push_back(std::move(t));
    }
    void applyIndentation(int width);
    int stringPrefixLength(int i) const;
    void lexString(int start, int prefix);

    const QString &text_;
    const int n_;
    int i_ = 0;
    int line_ = 1;
    int depth_ = 0;
    std::vector<int> indents_{0};
    bool atLineStart_ = true;
    TokList out_;
};

void Lexer::applyIndentation(int width) {
    if (width > indents_.back()) {
        indents_.push_back(width);
        pushLayout(TokKind::indent);
        return;
    }
    if (width < indents_.back()) {
        while (indents_.size() > 1 && width < indents_.back()) {
            indents_.pop_back();
            pushLayout(TokKind::dedent);
        }
        // A width between two open levels takes the place of the level it fell back to.
        if (width > indents_.back())
            indents_.back() = width;
    }
}

int Lexer::stringPrefixLength(int i) const {
    static const QString prefixes = QStringLiteral("bfruBFRU");
    int count = 0;
    while (count < 2 && i + count < n_ && prefixes.contains(text_[i + count]))
        ++count;
    const QChar q = at(i + count);
    return (q == QLatin1Char('\'') || q == QLatin1Char('"')) ? count : -1;
}

// A backslash before a line feed continues the literal on the next line, in every quoting: the
// line feed is counted, so the tokens after the literal keep their true lines.
void Lexer::lexString(int start, int prefix) {
    const int tokLine = line_;
    int i = start + prefix;
    const QChar quote = text_[i];
    int lines = 0;
    if (at(i + 1) == quote && at(i + 2) == quote) {
        i += 3;
        bool closed = false;
        while (i < n_) {
            const QChar c = text_[i];
            if (c == QLatin1Char('\\')) {
                if (at(i + 1) == QLatin1Char('\n'))
                    ++lines;
                i += 2;
                continue;
            }
            if (c == quote && at(i + 1) == quote && at(i + 2) == quote) {
                i += 3;
                closed = true;
                break;
            }
            if (c == QLatin1Char('\n'))
                ++lines;
            ++i;
        }
        if (!closed)
            i = n_;
    } else {
        ++i;
        while (i < n_) {
            const QChar c = text_[i];
            if (c == QLatin1Char('\n'))
                break;
            if (c == QLatin1Char('\\')) {
                if (at(i + 1) == QLatin1Char('\n'))
                    ++lines;
                i += 2;
                continue;
            }
            ++i;
            if (c == quote)
                break;
        }
    }
    i = std::min(i, n_);
    push(TokKind::string, start, i, tokLine);
    line_ += lines;
    i_ = i;
}

TokList Lexer::run() {
    while (i_ < n_) {
        if (atLineStart_ && depth_ == 0) {
            int width = 0;
            while (i_ < n_) {
                if (text_[i_] == QLatin1Char(' '))
                    ++width;
                else if (text_[i_] == QLatin1Char('\t'))
                    width = (width / 8 + 1) * 8;
                else
                    break;
                ++i_;
            }
            if (i_ >= n_)
                break;
            const QChar c = text_[i_];
            if (c == QLatin1Char('\n')) {
                ++line_;
                ++i_;
                continue;
            }
            if (c == QLatin1Char('\r')) {
                ++i_;
                continue;
            }
            if (c == QLatin1Char('#')) {
                while (i_ < n_ && text_[i_] != QLatin1Char('\n'))
                    ++i_;
                continue;
            }
            applyIndentation(width);
            atLineStart_ = false;
        }
        const int start = i_;
        const QChar c = text_[i_];
        const ushort u = c.unicode();
        if (u == '\n') {
            if (depth_ == 0) {
                pushLayout(TokKind::newline);
                atLineStart_ = true;
            }
            ++line_;
            ++i_;
            continue;
        }
        if (u == ' ' || u == '\t' || u == '\r') {
            ++i_;
            continue;
        }
        if (u == '#') {
            while (i_ < n_ && text_[i_] != QLatin1Char('\n'))
                ++i_;
            continue;
        }
        if (u == '\\') {
            int j = i_ + 1;
            while (j < n_ && (text_[j] == QLatin1Char(' ') || text_[j] == QLatin1Char('\t')))
                ++j;
            if (at(j) == QLatin1Char('\r'))
                ++j;
            if (at(j) == QLatin1Char('\n')) {
                ++j;
                ++line_;
            }
            i_ = j;
            continue;
        }
        const int prefix = stringPrefixLength(i_);
        if (prefix >= 0) {
            lexString(start, prefix);
            continue;
        }
        if (isLetter(c)) {
            while (i_ < n_ && (isLetter(text_[i_]) || isDigit(text_[i_])))
                ++i_;
            const QStringView word(text_.constData() + start, i_ - start);
            push(keywordWords().contains(word) ? TokKind::keyword : TokKind::ident, start, i_, line_);
            continue;
        }
        if (isDigit(c)) {
            const QChar next = at(i_ + 1);
            if (u == '0' && (next == QLatin1Char('x') || next == QLatin1Char('X') || next == QLatin1Char('o') ||
                             next == QLatin1Char('b'))) {
                i_ += 2;
                while (i_ < n_ && (isLetter(text_[i_]) || isDigit(text_[i_])))
                    ++i_;
            } else {
                auto digits = [&] {
                    while (i_ < n_ && (isDigit(text_[i_]) || text_[i_] == QLatin1Char('_')))
                        ++i_;
                };
                digits();
                if (at(i_) == QLatin1Char('.')) {
                    ++i_;
                    digits();
                }
                if (at(i_) == QLatin1Char('e') || at(i_) == QLatin1Char('E')) {
                    int j = i_ + 1;
                    if (at(j) == QLatin1Char('+') || at(j) == QLatin1Char('-'))
                        ++j;
                    if (isDigit(at(j))) {
                        i_ = j;
                        digits();
                    }
                }
            }
            push(TokKind::number, start, i_, line_);
            continue;
        }
        auto tok = [&](int len, TokKind kind) {
            i_ += len;
            push(kind, start, i_, line_);
        };
        const QChar n1 = at(i_ + 1);
        switch (u) {
        case '!': case '%': case '&': case '*': case '+': case '/': case '^': case '~': case '|':
            tok((n1 == c || n1 == QLatin1Char('=')) ? 2 : 1, TokKind::op);
            break;
        case '-':
            tok((n1 == QLatin1Char('>') || n1 == QLatin1Char('=')) ? 2 : 1, TokKind::op);
            break;
        case '<': case '>':
            tok((n1 == c || n1 == QLatin1Char('=')) ? 2 : 1, TokKind::op);
            break;
        case '=':
            n1 == QLatin1Char('=') ? tok(2, TokKind::op) : tok(1, TokKind::eq);
            break;
        case '.':
            (n1 == QLatin1Char('.') && at(i_ + 2) == QLatin1Char('.')) ? tok(3, TokKind::op) : tok(1, TokKind::dot);
            break;
        case ':': tok(1, TokKind::colon); break;
        case ',': tok(1, TokKind::comma); break;
        case '@': tok(1, TokKind::at); break;
        case '(': ++depth_; tok(1, TokKind::lparen); break;
        case '[': ++depth_; tok(1, TokKind::lbracket); break;
        case '{': ++depth_; tok(1, TokKind::lbrace); break;
        case ')': depth_ = std::max(0, depth_ - 1); tok(1, TokKind::rparen); break;
        case ']': depth_ = std::max(0, depth_ - 1); tok(1, TokKind::rbracket); break;
        case '}': depth_ = std::max(0, depth_ - 1); tok(1, TokKind::rbrace); break;
        default: tok(1, TokKind::other); break;
        }
    }
    if (!out_.empty() && out_.back().kind != TokKind::newline)
        pushLayout(TokKind::newline);
    while (indents_.size() > 1) {
        indents_.pop_back();
        pushLayout(TokKind::dedent);
    }
    pushLayout(TokKind::eof);
    return std::move(out_);
}

} // namespace

TokList lexPython(const QString &text) { return Lexer(text).run(); }

} // namespace pelidorn::semantic::python
