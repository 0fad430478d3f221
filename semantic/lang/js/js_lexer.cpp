#include "semantic/lang/js/js_lexer.h"

#include <vector>

namespace pelidorn::semantic::js {

const QSet<QString> &jsKeywords() {
    static const QSet<QString> words{
        QStringLiteral("function"), QStringLiteral("class"),     QStringLiteral("extends"),  QStringLiteral("return"),
        QStringLiteral("var"),      QStringLiteral("let"),       QStringLiteral("const"),    QStringLiteral("if"),
        QStringLiteral("else"),     QStringLiteral("for"),       QStringLiteral("while"),    QStringLiteral("do"),
        QStringLiteral("switch"),   QStringLiteral("case"),      QStringLiteral("default"),  QStringLiteral("break"),
        QStringLiteral("continue"), QStringLiteral("throw"),     QStringLiteral("try"),      QStringLiteral("catch"),
        QStringLiteral("finally"),  QStringLiteral("new"),       QStringLiteral("delete"),   QStringLiteral("typeof"),
        QStringLiteral("instanceof"), QStringLiteral("in"),      QStringLiteral("of"),       QStringLiteral("void"),
        QStringLiteral("this"),     QStringLiteral("super"),     QStringLiteral("null"),     QStringLiteral("true"),
        QStringLiteral("false"),    QStringLiteral("undefined"), QStringLiteral("import"),   QStringLiteral("export"),
        QStringLiteral("from"),     QStringLiteral("as"),        QStringLiteral("async"),    QStringLiteral("await"),
        QStringLiteral("yield"),    QStringLiteral("static"),    QStringLiteral("get"),      QStringLiteral("set")};
    return words;
}

const QSet<QString> &tsKeywords() {
    static const QSet<QString> words = [] {
        QSet<QString> w = jsKeywords();
        for (const char *extra : {"interface", "type", "enum", "namespace", "declare", "abstract", "implements",
                                  "readonly", "public", "private", "protected"})
            w.insert(QString::fromLatin1(extra));
        return w;
    }();
    return words;
}

namespace {

bool isStatementEndKeyword(QStringView w) {
    static const WordSet words{"return", "break", "continue", "this", "super", "null", "true", "false", "undefined"};
    return words.contains(w);
}

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isIdentStart(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '$' || u >= 128;
}
bool isIdentChar(QChar c) { return isIdentStart(c) || isDigit(c); }

class Lexer {
public:
    Lexer(const QString &text, const WordSet &keywords) : s_(text), n_(int(text.size())), kw_(keywords) {
        out_.reserve(size_t(n_ / 4 + 16));
    }

    TokList run() {
        while (i_ < n_)
            step();
        if (bracketDepth_ == 0 && newlineEndsStatement())
            pushText(TokKind::semi, QStringView(u";"), line_);
        pushText(TokKind::eof, QStringView(), line_);
        return std::move(out_);
    }

private:
    QChar at(int k) const { return k < n_ ? s_[k] : QChar(); }

    void pushText(TokKind kind, QStringView text, int line) {
        Tok t;
        t.kind = kind;
        t.text = text;
        t.line = line;
        out_.push_back(std::move(t));
    }
    void push(TokKind kind, int from, int to, int line) { pushText(kind, QStringView(s_.constData() + from, to - from), line); }

    bool regexCanStart() const {
        if (out_.empty())
            return true;
        const Tok &t = out_.back();
        switch (t.kind) {
        case TokKind::keyword: return !isStatementEndKeyword(t.text);
        case TokKind::ident:
        case TokKind::string:
        case TokKind::regex:
        case TokKind::number:
        case TokKind::rparen:
        case TokKind::rbracket: return false;
        default: return true;
        }
    }

    bool newlineEndsStatement() const {
        if (out_.empty())
            return false;
        const Tok &t = out_.back();
        switch (t.kind) {
        case TokKind::keyword: return isStatementEndKeyword(t.text);
        case TokKind::ident:
        case TokKind::string:
        case TokKind::regex:
        case TokKind::number:
        case TokKind::rbrace:
        case TokKind::rparen:
        case TokKind::rbracket: return true;
        case TokKind::op: return t.text == QLatin1String("++") || t.text == QLatin1String("--");
        default: return false;
        }
    }

    // From an opening quote: the position after the string (before an unescaped line feed).
    int scanString(int open) {
        const QChar quote = s_[open];
        int k = open + 1;
        while (k < n_) {
            const QChar c = s_[k];
            if (c == quote)
                return k + 1;
            if (c == QLatin1Char('\n'))
                return k;
            if (c == QLatin1Char('\\')) {
                if (k + 1 < n_ && s_[k + 1] == QLatin1Char('\n'))
                    ++line_;
                k += 2;
                continue;
            }
            ++k;
        }
        return n_;
    }

    // From an opening backquote: the position after the template literal. Substitutions may
    // hold strings and further templates; an explicit stack keeps any nesting off the call
    // stack.
    int scanTemplate(int open) {
        std::vector<int> frames{0}; // 0: template text; n > 0: substitution code at brace depth n
        int k = open + 1;
        while (k < n_ && !frames.empty()) {
            const QChar c = s_[k];
            int &top = frames.back();
            if (c == QLatin1Char('\n')) {
                ++line_;
                ++k;
                continue;
            }
            if (top == 0) {
                if (c == QLatin1Char('\\')) {
                    if (k + 1 < n_ && s_[k + 1] == QLatin1Char('\n'))
                        ++line_;
                    k += 2;
                } else if (c == QLatin1Char('`')) {
                    frames.pop_back();
                    ++k;
                } else if (c == QLatin1Char('$') && at(k + 1) == QLatin1Char('{')) {
                    frames.push_back(1);
                    k += 2;
                } else {
                    ++k;
                }
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                k = scanString(k);
            } else if (c == QLatin1Char('`')) {
                frames.push_back(0);
                ++k;
            } else if (c == QLatin1Char('{')) {
                ++top;
                ++k;
            } else if (c == QLatin1Char('}')) {
                if (--top == 0)
                    frames.pop_back();
                ++k;
            } else {
                ++k;
            }
        }
        return std::min(k, n_);
    }

    // A regular expression literal at the "/" at i_: its end, or -1 when there is none. Line
    // feeds escaped inside are returned in `lines`.
    int scanRegex(int &lines) const {
        int k = i_ + 1;
        bool inClass = false;
        lines = 0;
        while (k < n_) {
            const QChar c = s_[k];
            if (c == QLatin1Char('\\')) {
                if (k + 1 >= n_)
                    return -1;
                if (s_[k + 1] == QLatin1Char('\n'))
                    ++lines;
                k += 2;
                continue;
            }
            if (c == QLatin1Char('\n'))
                return -1;
            if (c == QLatin1Char('['))
                inClass = true;
            else if (c == QLatin1Char(']'))
                inClass = false;
            else if (c == QLatin1Char('/') && !inClass) {
                ++k;
                while (k < n_ && isIdentChar(s_[k]))
                    ++k;
                return k;
            }
            ++k;
        }
        return -1;
    }

    void step() {
        const QChar c = s_[i_];
        const ushort u = c.unicode();
        if (u == '\n') {
            if (bracketDepth_ == 0 && newlineEndsStatement())
                pushText(TokKind::semi, QStringView(u";"), line_);
            ++line_;
            ++i_;
            return;
        }
        if (u == '\t' || u == '\r' || u == ' ') {
            ++i_;
            return;
        }
        if (u == '/' && at(i_ + 1) == QLatin1Char('/')) {
            while (i_ < n_ && s_[i_] != QLatin1Char('\n'))
                ++i_;
            return;
        }
        if (u == '/' && at(i_ + 1) == QLatin1Char('*')) {
            i_ += 2;
            while (i_ < n_ && !(s_[i_] == QLatin1Char('*') && at(i_ + 1) == QLatin1Char('/'))) {
                if (s_[i_] == QLatin1Char('\n'))
                    ++line_;
                ++i_;
            }
            i_ = std::min(i_ + 2, n_);
            return;
        }
        if (u == '/' && regexCanStart()) {
            int lines = 0;
            const int end = scanRegex(lines);
            if (end > 0) {
                push(TokKind::regex, i_, end, line_);
                line_ += lines;
                i_ = end;
                return;
            }
        }
        if (u == '\'' || u == '"') {
            const int startLine = line_;
            const int end = scanString(i_);
            push(TokKind::string, i_, end, startLine);
            i_ = end;
            return;
        }
        if (u == '`') {
            const int startLine = line_;
            const int end = scanTemplate(i_);
            push(TokKind::string, i_, end, startLine);
            i_ = end;
            return;
        }
        if (isIdentStart(c)) {
            int k = i_;
            while (k < n_ && isIdentChar(s_[k]))
                ++k;
            const QStringView word(s_.constData() + i_, k - i_);
            pushText(kw_.contains(word) ? TokKind::keyword : TokKind::ident, word, line_);
            i_ = k;
            return;
        }
        if (u == '#') {
            if (isIdentStart(at(i_ + 1))) {
                int k = i_ + 1;
                while (k < n_ && isIdentChar(s_[k]))
                    ++k;
                push(TokKind::ident, i_, k, line_);
                i_ = k;
            } else {
                push(TokKind::other, i_, i_ + 1, line_);
                ++i_;
            }
            return;
        }
        if (isDigit(c)) {
            number();
            return;
        }
        punctuation(c);
    }

    void number() {
        int k = i_;
        const QChar n1 = at(i_ + 1);
        if (s_[i_] == QLatin1Char('0') &&
            (n1 == QLatin1Char('x') || n1 == QLatin1Char('X') || n1 == QLatin1Char('o') || n1 == QLatin1Char('O') ||
             n1 == QLatin1Char('b') || n1 == QLatin1Char('B'))) {
            k += 2;
            while (k < n_ && isIdentChar(s_[k]))
                ++k;
        } else {
            auto digits = [&] {
                while (k < n_ && (isDigit(s_[k]) || s_[k] == QLatin1Char('_')))
                    ++k;
            };
            digits();
            if (at(k) == QLatin1Char('.')) {
                ++k;
                digits();
            }
            if (at(k) == QLatin1Char('e') || at(k) == QLatin1Char('E')) {
                ++k;
                if (at(k) == QLatin1Char('+') || at(k) == QLatin1Char('-'))
                    ++k;
                while (k < n_ && isDigit(s_[k]))
                    ++k;
            }
            if (at(k) == QLatin1Char('n'))
                ++k;
        }
        push(TokKind::number, i_, k, line_);
        i_ = k;
    }

    void punctuation(QChar c) {
        const QChar n1 = at(i_ + 1);
        const QChar n2 = at(i_ + 2);
        const QChar n3 = at(i_ + 3);
        auto emit = [&](TokKind kind, int len) {
            push(kind, i_, i_ + len, line_);
            i_ += len;
        };
        const QLatin1Char eq('=');
        switch (c.unicode()) {
        case '(':
        case '[':
            ++bracketDepth_;
            return emit(c == QLatin1Char('(') ? TokKind::lparen : TokKind::lbracket, 1);
        case ')':
        case ']':
            if (bracketDepth_ > 0)
                --bracketDepth_;
            return emit(c == QLatin1Char(')') ? TokKind::rparen : TokKind::rbracket, 1);
        case '{': return emit(TokKind::lbrace, 1);
        case '}': return emit(TokKind::rbrace, 1);
        case ';': return emit(TokKind::semi, 1);
        case ',': return emit(TokKind::comma, 1);
        case ':': return emit(TokKind::colon, 1);
        case '@': return emit(TokKind::at, 1);
        case '.':
            if (n1 == QLatin1Char('.') && n2 == QLatin1Char('.'))
                return emit(TokKind::op, 3);
            return emit(TokKind::dot, 1);
        case '=':
            if (n1 == QLatin1Char('>'))
                return emit(TokKind::arrow, 2);
            if (n1 == eq)
                return emit(TokKind::op, n2 == eq ? 3 : 2);
            return emit(TokKind::eq, 1);
        case '!':
            if (n1 == eq)
                return emit(TokKind::op, n2 == eq ? 3 : 2);
            return emit(TokKind::bang, 1);
        case '?':
            if (n1 == QLatin1Char('?'))
                return emit(TokKind::op, n2 == eq ? 3 : 2);
            if (n1 == QLatin1Char('.'))
                return emit(TokKind::op, 2);
            return emit(TokKind::question, 1);
        case '+':
        case '-': return emit(TokKind::op, (n1 == c || n1 == eq) ? 2 : 1);
        case '*':
            if (n1 == QLatin1Char('*'))
                return emit(TokKind::op, n2 == eq ? 3 : 2);
            return emit(TokKind::op, n1 == eq ? 2 : 1);
        case '&':
        case '|':
            if (n1 == c)
                return emit(TokKind::op, n2 == eq ? 3 : 2);
            return emit(TokKind::op, n1 == eq ? 2 : 1);
        case '<':
            if (n1 == QLatin1Char('<'))
                return emit(TokKind::op, n2 == eq ? 3 : 2);
            return emit(TokKind::op, n1 == eq ? 2 : 1);
        case '>':
            if (n1 == QLatin1Char('>') && n2 == QLatin1Char('>'))
                return emit(TokKind::op, n3 == eq ? 4 : 3);
            if (n1 == QLatin1Char('>'))
                return emit(TokKind::op, n2 == eq ? 3 : 2);
            return emit(TokKind::op, n1 == eq ? 2 : 1);
        case '%':
        case '^':
        case '/': return emit(TokKind::op, n1 == eq ? 2 : 1);
        case '~': return emit(TokKind::op, 1);
        default: return emit(TokKind::other, 1);
        }
    }

    const QString &s_;
    const int n_;
    const WordSet &kw_;
    int i_ = 0;
    int line_ = 1;
    int bracketDepth_ = 0;
    TokList out_;
};

} // namespace

TokList lexJs(const QString &text, const QSet<QString> &keywords) {
    static const WordSet jsWords(jsKeywords());
    static const WordSet tsWords(tsKeywords());
    if (&keywords == &jsKeywords())
        return Lexer(text, jsWords).run();
    if (&keywords == &tsKeywords())
        return Lexer(text, tsWords).run();
    const WordSet words(keywords);
    return Lexer(text, words).run();
}

} // namespace pelidorn::semantic::js
