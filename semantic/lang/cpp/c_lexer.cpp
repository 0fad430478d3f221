#include "semantic/lang/cpp/c_lexer.h"

#include "semantic/rewrite_rules.h"

namespace pelidorn::semantic::cpp {

namespace {

const char *const kCWords[] = {
    "auto",   "break",    "case",   "char",     "const",    "continue", "default",  "do",
    "double", "else",     "enum",   "extern",   "float",    "for",      "goto",     "if",
    "inline", "int",      "long",   "register", "restrict", "return",   "short",    "signed",
    "sizeof", "static",   "struct", "switch",   "typedef",  "union",    "unsigned", "void",
    "volatile", "while",  "_Bool",  "_Complex", "_Imaginary", "_Thread_local",
};

const char *const kCppOnlyWords[] = {
    "class",      "namespace",   "template",    "typename",         "using",     "public",       "private",
    "protected",  "virtual",     "override",    "final",            "operator",  "friend",       "explicit",
    "constexpr",  "consteval",   "constinit",   "mutable",          "noexcept",  "new",          "delete",
    "this",       "nullptr",     "bool",        "true",             "false",     "wchar_t",      "char16_t",
    "char32_t",   "char8_t",     "try",         "catch",            "throw",     "decltype",     "typeid",
    "static_assert", "thread_local", "concept", "requires",         "co_await",  "co_return",    "co_yield",
    "static_cast", "dynamic_cast", "reinterpret_cast", "const_cast",
};

bool isIdentChar(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isHexDigit(QChar c) {
    const ushort u = c.unicode();
    return isDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
bool isNumberSuffix(QChar c) {
    const ushort u = c.unicode();
    return u == 'u' || u == 'U' || u == 'l' || u == 'L' || u == 'f' || u == 'F';
}

// The text of a conditional region as its value: comments removed (string and character
// literals respected), each line's white space collapsed, blank lines dropped.
QString normaliseRegion(const QString &raw) {
    QString noComments;
    noComments.reserve(raw.size());
    const int n = int(raw.size());
    int i = 0;
    while (i < n) {
        const QChar c = raw[i];
        if (c == QLatin1Char('/') && i + 1 < n && raw[i + 1] == QLatin1Char('/')) {
            while (i < n && raw[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && raw[i + 1] == QLatin1Char('*')) {
            i += 2;
            noComments += QLatin1Char(' ');
            while (i < n && !(raw[i] == QLatin1Char('*') && i + 1 < n && raw[i + 1] == QLatin1Char('/'))) {
                if (raw[i] == QLatin1Char('\n'))
                    noComments += QLatin1Char('\n');
                ++i;
            }
            i = std::min(n, i + 2);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            noComments += c;
            ++i;
            while (i < n && raw[i] != c && raw[i] != QLatin1Char('\n')) {
                if (raw[i] == QLatin1Char('\\') && i + 1 < n) {
                    noComments += raw[i];
                    ++i;
                }
                noComments += raw[i];
                ++i;
            }
            if (i < n && raw[i] == c) {
                noComments += c;
                ++i;
            }
        } else {
            noComments += c;
            ++i;
        }
    }
    QStringList lines;
    for (const QString &line : noComments.split(QLatin1Char('\n'))) {
        const QString collapsed = collapseWhitespace(line);
        if (!collapsed.isEmpty())
            lines.append(collapsed);
    }
    return lines.join(QLatin1Char('\n'));
}

class Lexer {
public:
    Lexer(const QString &text, bool isCpp, const WordSet &keywords)
        : s_(text), n_(int(text.size())), isCpp_(isCpp), keywords_(keywords) {
        out_.reserve(size_t(n_ / 4 + 16));
    }

    TokList run() {
        while (pos_ < n_) {
            const QChar c = s_[pos_];
            const ushort u = c.unicode();
            if (u == ' ' || u == '\t' || u == '\r') {
                ++pos_;
            } else if (u == '\n') {
                ++pos_;
                ++line_;
                atLineStart_ = true;
            } else if (u == '/' && peek(1) == QLatin1Char('/')) {
                while (pos_ < n_ && s_[pos_] != QLatin1Char('\n'))
                    ++pos_;
            } else if (u == '/' && peek(1) == QLatin1Char('*')) {
                skipBlockComment();
            } else if (u == '#' && atLineStart_) {
                directive();
            } else if (u == '"' || u == '\'') {
                literal(c);
            } else if (isIdentStart(c)) {
                const int start = pos_;
                while (pos_ < n_ && isIdentChar(s_[pos_]))
                    ++pos_;
                const QStringView word = view(start, pos_);
                if (isCpp_ && pos_ < n_ && s_[pos_] == QLatin1Char('"') && isRawPrefix(word) && rawString(start))
                    continue;
                push(keywords_.contains(word) ? TokKind::keyword : TokKind::ident, word);
            } else if (isDigit(c)) {
                number();
            } else {
                punctuation(c);
            }
        }
        Tok eof;
        eof.kind = TokKind::eof;
        eof.line = line_;
        eof.endLine = line_;
        out_.push_back(eof);
        return std::move(out_);
    }

private:
    QChar peek(int ahead) const { return pos_ + ahead < n_ ? s_[pos_ + ahead] : QChar(); }
    QStringView view(int from, int to) const { return QStringView(s_.constData() + from, to - from); }

    void push(TokKind kind, QStringView text, int line = -1) {
        Tok t;
        t.kind = kind;
        t.text = text;
        t.line = line < 0 ? line_ : line;
        t.endLine = t.line;
        out_.push_back(std::move(t));
        atLineStart_ = false;
    }

    void skipBlockComment() {
        pos_ += 2;
        while (pos_ < n_) {
            if (s_[pos_] == QLatin1Char('*') && peek(1) == QLatin1Char('/')) {
                pos_ += 2;
                return;
            }
            if (s_[pos_] == QLatin1Char('\n'))
                ++line_;
            ++pos_;
        }
    }

    void literal(QChar quote) {
        const int start = pos_;
        const int startLine = line_;
        ++pos_;
        while (pos_ < n_) {
            const QChar c = s_[pos_];
            if (c == quote) {
                ++pos_;
                break;
            }
            if (c == QLatin1Char('\n'))
                break;
            if (c == QLatin1Char('\\') && pos_ + 1 < n_) {
                if (s_[pos_ + 1] == QLatin1Char('\n'))
                    ++line_;
                pos_ += 2;
                continue;
            }
            ++pos_;
        }
        push(TokKind::string, view(start, pos_), startLine);
    }

    static bool isRawPrefix(QStringView word) {
        return word == QLatin1String("R") || word == QLatin1String("u8R") || word == QLatin1String("uR") ||
               word == QLatin1String("UR") || word == QLatin1String("LR");
    }

    // At the quote of R"delimiter(…)delimiter": the whole literal, lines and comment markers
    // inside included, becomes one string token. False (nothing consumed) when no valid
    // delimiter follows; an unclosed literal runs to the end of the text.
    bool rawString(int start) {
        int k = pos_ + 1;
        while (k < n_ && k - pos_ - 1 <= 16 && s_[k] != QLatin1Char('(') && s_[k] != QLatin1Char(' ') &&
               s_[k] != QLatin1Char('\\') && s_[k] != QLatin1Char(')') && s_[k] != QLatin1Char('"') &&
               s_[k] != QLatin1Char('\n'))
            ++k;
        if (k >= n_ || s_[k] != QLatin1Char('('))
            return false;
        const QString close = QLatin1Char(')') + s_.mid(pos_ + 1, k - pos_ - 1) + QLatin1Char('"');
        const int startLine = line_;
        int end = s_.indexOf(close, k + 1);
        end = end < 0 ? n_ : end + int(close.size());
        for (int i = pos_; i < end; ++i)
            if (s_[i] == QLatin1Char('\n'))
                ++line_;
        pos_ = end;
        push(TokKind::string, view(start, end), startLine);
        out_.back().endLine = line_;
        return true;
    }

    void number() {
        const int start = pos_;
        const QChar next = peek(1);
        if (s_[pos_] == QLatin1Char('0') &&
            (next == QLatin1Char('x') || next == QLatin1Char('X') || next == QLatin1Char('b') || next == QLatin1Char('B'))) {
            pos_ += 2;
            while (pos_ < n_ && isHexDigit(s_[pos_]))
                ++pos_;
        } else {
            while (pos_ < n_ && isDigit(s_[pos_]))
                ++pos_;
            if (pos_ + 1 < n_ && s_[pos_] == QLatin1Char('.') && isDigit(s_[pos_ + 1])) {
                ++pos_;
                while (pos_ < n_ && isDigit(s_[pos_]))
                    ++pos_;
            }
            if (pos_ < n_ && (s_[pos_] == QLatin1Char('e') || s_[pos_] == QLatin1Char('E'))) {
                ++pos_;
                if (pos_ < n_ && (s_[pos_] == QLatin1Char('+') || s_[pos_] == QLatin1Char('-')))
                    ++pos_;
                while (pos_ < n_ && isDigit(s_[pos_]))
                    ++pos_;
            }
        }
        while (pos_ < n_ && isNumberSuffix(s_[pos_]))
            ++pos_;
        push(TokKind::number, view(start, pos_));
    }

    void punctuation(QChar c) {
        const ushort u = c.unicode();
        const QChar n1 = peek(1);
        auto op = [&](int len, TokKind kind = TokKind::op) {
            push(kind, view(pos_, pos_ + len));
            pos_ += len;
        };
        switch (u) {
        case '!': return n1 == QLatin1Char('=') ? op(2) : op(1, TokKind::bang);
        case '#': return n1 == QLatin1Char('#') ? op(2) : op(1);
        case '%': case '*': case '+': case '^': case '&': case '|':
            return (n1 == c || n1 == QLatin1Char('=')) ? op(2) : op(1);
        case '-':
            return (n1 == QLatin1Char('-') || n1 == QLatin1Char('=') || n1 == QLatin1Char('>')) ? op(2) : op(1);
        case '.':
            return (n1 == QLatin1Char('.') && peek(2) == QLatin1Char('.')) ? op(3) : op(1, TokKind::dot);
        case '/': return n1 == QLatin1Char('=') ? op(2) : op(1);
        case ':':
            return (isCpp_ && n1 == QLatin1Char(':')) ? op(2, TokKind::coloncolon) : op(1, TokKind::colon);
        case '<': case '>':
            if (n1 == c && peek(2) == QLatin1Char('='))
                return op(3);
            return (n1 == c || n1 == QLatin1Char('=')) ? op(2) : op(1);
        case '=': return n1 == QLatin1Char('=') ? op(2) : op(1, TokKind::eq);
        case '(': return op(1, TokKind::lparen);
        case ')': return op(1, TokKind::rparen);
        case '{': return op(1, TokKind::lbrace);
        case '}': return op(1, TokKind::rbrace);
        case '[': return op(1, TokKind::lbracket);
        case ']': return op(1, TokKind::rbracket);
        case ',': return op(1, TokKind::comma);
        case ';': return op(1, TokKind::semi);
        case '?': return op(1, TokKind::question);
        case '~': return op(1);
        default: return op(1, TokKind::other);
        }
    }

    void skipBlanks() {
        while (pos_ < n_ && isBlank(s_[pos_]))
            ++pos_;
    }

    QStringView readWord() {
        const int start = pos_;
        while (pos_ < n_ && isIdentChar(s_[pos_]))
            ++pos_;
        return view(start, pos_);
    }

    // To the next line end that no backslash continues, not consuming it. A block comment that
    // starts on the directive line is skipped whole, as the preprocessor removes comments first;
    // otherwise the rest of it would be read as code.
    void skipRestOfDirective() {
        while (pos_ < n_ && s_[pos_] != QLatin1Char('\n')) {
            const QChar c = s_[pos_];
            if (c == QLatin1Char('\\')) {
                if (peek(1) == QLatin1Char('\n')) {
                    pos_ += 2;
                    ++line_;
                    continue;
                }
                if (peek(1) == QLatin1Char('\r') && peek(2) == QLatin1Char('\n')) {
                    pos_ += 3;
                    ++line_;
                    continue;
                }
            } else if (c == QLatin1Char('/') && peek(1) == QLatin1Char('*')) {
                skipBlockComment();
                continue;
            } else if (c == QLatin1Char('/') && peek(1) == QLatin1Char('/')) {
                while (pos_ < n_ && s_[pos_] != QLatin1Char('\n'))
                    ++pos_;
                return;
            }
            ++pos_;
        }
    }

    void skipToLineEnd() {
        while (pos_ < n_ && s_[pos_] != QLatin1Char('\n'))
            ++pos_;
    }

    void directive() {
        const int startLine = line_;
        const int hashPos = pos_;
        ++pos_;
        skipBlanks();
        const QStringView name = readWord();
        if (name == QLatin1String("include")) {
            skipBlanks();
            QStringView path;
            if (pos_ < n_ && (s_[pos_] == QLatin1Char('<') || s_[pos_] == QLatin1Char('"'))) {
                const QChar close = s_[pos_] == QLatin1Char('<') ? QLatin1Char('>') : QLatin1Char('"');
                ++pos_;
                const int start = pos_;
                while (pos_ < n_ && s_[pos_] != close && s_[pos_] != QLatin1Char('\n'))
                    ++pos_;
                path = view(start, pos_);
                if (pos_ < n_ && s_[pos_] == close)
                    ++pos_;
            }
            skipRestOfDirective();
            Tok t;
            t.kind = TokKind::ppInclude;
            t.text = path;
            t.line = t.endLine = startLine;
            out_.push_back(t);
        } else if (name == QLatin1String("define")) {
            skipBlanks();
            const QStringView macro = readWord();
            const int bodyStart = pos_;
            skipRestOfDirective();
            QString body = s_.mid(bodyStart, pos_ - bodyStart);
            body.replace(QLatin1String("\\\r\n"), QLatin1String(" "));
            body.replace(QLatin1String("\\\n"), QLatin1String(" "));
            body = collapseWhitespace(body);
            Tok t;
            t.kind = TokKind::ppDefine;
            t.text = macro;
            t.line = startLine;
            t.endLine = line_;
            if (!body.isEmpty())
                t.body = body;
            out_.push_back(t);
        } else if (name == QLatin1String("if") || name == QLatin1String("ifdef") || name == QLatin1String("ifndef")) {
            conditionalRegion(startLine, hashPos);
        } else {
            skipRestOfDirective();
        }
    }

    // The whole region through its matching endif becomes one token; nothing inside is lexed.
    void conditionalRegion(int startLine, int hashPos) {
        skipToLineEnd();
        int depth = 1;
        int endLine = startLine;
        while (pos_ < n_ && depth > 0) {
            ++pos_; // the line feed
            ++line_;
            endLine = line_;
            while (pos_ < n_ && (isBlank(s_[pos_]) || s_[pos_] == QLatin1Char('\r')))
                ++pos_;
            if (pos_ < n_ && s_[pos_] == QLatin1Char('#')) {
                ++pos_;
                skipBlanks();
                const QStringView word = readWord();
                if (word == QLatin1String("if") || word == QLatin1String("ifdef") || word == QLatin1String("ifndef"))
                    ++depth;
                else if (word == QLatin1String("endif"))
                    --depth;
            }
            skipToLineEnd();
        }
        Tok t;
        t.kind = TokKind::ppBlock;
        t.line = startLine;
        t.endLine = endLine;
        t.body = normaliseRegion(s_.mid(hashPos, pos_ - hashPos));
        out_.push_back(t);
    }

    const QString &s_;
    const int n_;
    const bool isCpp_;
    const WordSet &keywords_;
    int pos_ = 0;
    int line_ = 1;
    bool atLineStart_ = true;
    TokList out_;
};

} // namespace

bool isIdentStart(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

const QSet<QString> &cKeywords() {
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w : kCWords)
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

const QSet<QString> &cppKeywords() {
    static const QSet<QString> words = [] {
        QSet<QString> s = cKeywords();
        for (const char *w : kCppOnlyWords)
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

TokList lexC(const QString &text, bool isCpp, const QSet<QString> *keywords) {
    static const WordSet cWords(cKeywords());
    static const WordSet cppWords(cppKeywords());
    if (!keywords || keywords == &cKeywords())
        return Lexer(text, isCpp, cWords).run();
    if (keywords == &cppKeywords())
        return Lexer(text, isCpp, cppWords).run();
    const WordSet words(*keywords);
    return Lexer(text, isCpp, words).run();
}

} // namespace pelidorn::semantic::cpp
