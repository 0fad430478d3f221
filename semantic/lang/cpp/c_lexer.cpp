#include "semantic/lang/cpp/c_lexer.h"

#include "semantic/scanner.h"
#include "semantic/text_forms.h"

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
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The text of a conditional region as its value: comments removed (string and character
// literals respected), each line's white space collapsed, blank lines dropped.
// The end of a C++ raw string whose R is at `i` (after the prefix letters u8, u, U or L), or -1
// when none starts there: R"d( ... )d" with the delimiter d of at most sixteen characters.
int rawStringEnd(const QString &raw, int i) {
    const int n = int(raw.size());
    if (raw[i] != QLatin1Char('R') || i + 1 >= n || raw[i + 1] != QLatin1Char('"'))
        return -1;
    int k = i;
    while (k > 0 && isIdentChar(raw[k - 1]))
        --k;
    const QStringView prefix = QStringView(raw).mid(k, i - k);
    if (!prefix.isEmpty() && prefix != QLatin1String("u8") && prefix != QLatin1String("u") &&
        prefix != QLatin1String("U") && prefix != QLatin1String("L"))
        return -1;
    const int open = int(raw.indexOf(QLatin1Char('('), i + 2));
    if (open < 0 || open - (i + 2) > 16)
        return -1;
    const QString close = QLatin1Char(')') + raw.mid(i + 2, open - (i + 2)) + QLatin1Char('"');
    const qsizetype end = raw.indexOf(close, open + 1);
    return end < 0 ? n : int(end + close.size());
}

// The text of a directive with its line splices joined.
QString spliced(QStringView directive) {
    QString out = directive.toString();
    out.replace(QLatin1String("\\\r\n"), QLatin1String(" "));
    out.replace(QLatin1String("\\\n"), QLatin1String(" "));
    return out;
}

QString normaliseRegion(const QString &raw, bool rawStrings) {
    QString noComments;
    noComments.reserve(raw.size());
    const int n = int(raw.size());
    int i = 0;
    while (i < n) {
        const QChar c = raw[i];
        if (rawStrings && c == QLatin1Char('R')) {
            // Kept whole, lines and comment markers inside included.
            if (const int end = rawStringEnd(raw, i); end > i) {
                noComments += QStringView(raw).mid(i, end - i);
                i = end;
                continue;
            }
        }
        if (c == QLatin1Char('/') && i + 1 < n && raw[i + 1] == QLatin1Char('/')) {
            // A backslash at its end carries the comment on to the next line; the line breaks
            // stay, so the lines after it keep their places.
            while (i < n) {
                if (raw[i] == QLatin1Char('\n')) {
                    const bool spliced = (i > 0 && raw[i - 1] == QLatin1Char('\\')) ||
                                         (i > 1 && raw[i - 1] == QLatin1Char('\r') && raw[i - 2] == QLatin1Char('\\'));
                    if (!spliced)
                        break;
                    noComments += QLatin1Char('\n');
                }
                ++i;
            }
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

QStringView viewOf(const Scanner &s, int from, int to) { return s.view(from, to); }

void skipBlanks(Scanner &s) {
    while (s.pos < s.size && isBlank(s.text[s.pos]))
        ++s.pos;
}

QStringView readWord(Scanner &s) {
    const int start = s.pos;
    while (s.pos < s.size && isIdentChar(s.text[s.pos]))
        ++s.pos;
    return viewOf(s, start, s.pos);
}

void skipBlockComment(Scanner &s) {
    s.pos += 2;
    while (s.pos < s.size) {
        if (s.text[s.pos] == QLatin1Char('*') && s.at(s.pos + 1) == QLatin1Char('/')) {
            s.pos += 2;
            return;
        }
        if (s.text[s.pos] == QLatin1Char('\n'))
            ++s.line;
        ++s.pos;
    }
}

// To the next line end that no backslash continues, not consuming it. A block comment that
// starts on the directive line is skipped whole, as the preprocessor removes comments first;
// otherwise the rest of it would be read as code.
void skipRestOfDirective(Scanner &s) {
    while (s.pos < s.size && s.text[s.pos] != QLatin1Char('\n')) {
        const QChar c = s.text[s.pos];
        if (c == QLatin1Char('\\')) {
            if (s.at(s.pos + 1) == QLatin1Char('\n')) {
                s.pos += 2;
                ++s.line;
                continue;
            }
            if (s.at(s.pos + 1) == QLatin1Char('\r') && s.at(s.pos + 2) == QLatin1Char('\n')) {
                s.pos += 3;
                ++s.line;
                continue;
            }
        } else if (c == QLatin1Char('/') && s.at(s.pos + 1) == QLatin1Char('*')) {
            skipBlockComment(s);
            continue;
        } else if (c == QLatin1Char('/') && s.at(s.pos + 1) == QLatin1Char('/')) {
            while (s.pos < s.size && s.text[s.pos] != QLatin1Char('\n'))
                ++s.pos;
            return;
        }
        ++s.pos;
    }
}

void skipToLineEnd(Scanner &s) {
    const QChar *data = s.text.constData();
    int k = s.pos;
    while (k < s.size && data[k] != QLatin1Char('\n'))
        ++k;
    s.pos = k;
}

// The whole region through its matching endif becomes one token; nothing inside is lexed.
void conditionalRegion(Scanner &s, int startLine, int hashPos, bool rawStrings) {
    skipToLineEnd(s);
    int depth = 1;
    int endLine = startLine;
    while (s.pos < s.size && depth > 0) {
        ++s.pos; // the line feed
        ++s.line;
        endLine = s.line;
        const QChar *data = s.text.constData();
        while (s.pos < s.size && (isBlank(data[s.pos]) || data[s.pos] == QLatin1Char('\r')))
            ++s.pos;
        if (s.pos < s.size && s.text[s.pos] == QLatin1Char('#')) {
            ++s.pos;
            skipBlanks(s);
            const QStringView word = readWord(s);
            if (word == QLatin1String("if") || word == QLatin1String("ifdef") || word == QLatin1String("ifndef"))
                ++depth;
            else if (word == QLatin1String("endif"))
                --depth;
        }
        skipToLineEnd(s);
    }
    Tok t;
    t.kind = TokKind::ppBlock;
    t.line = startLine;
    t.setLastLine(endLine);
    t.body = s.keep(normaliseRegion(s.text.mid(hashPos, s.pos - hashPos), rawStrings));
    s.pushTok(t);
}

// A "#" that starts a line (after blanks and comments) opens a directive: an include, a macro
// definition, a whole conditional region or any other directive becomes one token.
// `rawStrings`: C++, where R"d(...)d" runs over lines and hides comment markers.
bool directive(Scanner &s, bool rawStrings) {
    if (!s.lineStart)
        return false;
    const int startLine = s.line;
    const int hashPos = s.pos;
    ++s.pos;
    skipBlanks(s);
    const QStringView name = readWord(s);
    if (s.mode == ScanMode::proof) {
        // Every directive is one token that says all of it: its words with the splices joined,
        // comments dropped and white space collapsed.
        skipRestOfDirective(s);
        const QString said = spliced(viewOf(s, hashPos, s.pos));
        Tok t;
        t.kind = TokKind::directive;
        t.text = viewOf(s, hashPos, s.pos);
        t.line = startLine;
        t.setLastLine(s.line);
        t.body = s.keep(collapseWhitespace(normaliseRegion(said, rawStrings)));
        s.pushTok(t);
        return true;
    }
    if (name == QLatin1String("include")) {
        skipBlanks(s);
        QStringView path;
        bool quoted = false;
        if (s.pos < s.size && (s.text[s.pos] == QLatin1Char('<') || s.text[s.pos] == QLatin1Char('"'))) {
            const QChar close = s.text[s.pos] == QLatin1Char('<') ? QLatin1Char('>') : QLatin1Char('"');
            quoted = close == QLatin1Char('"');
            ++s.pos;
            const int start = s.pos;
            while (s.pos < s.size && s.text[s.pos] != close && s.text[s.pos] != QLatin1Char('\n'))
                ++s.pos;
            path = viewOf(s, start, s.pos);
            if (s.pos < s.size && s.text[s.pos] == close)
                ++s.pos;
        }
        skipRestOfDirective(s);
        Tok t;
        t.kind = TokKind::ppInclude;
        t.text = path;
        t.line = startLine;
        // A quoted include searches the including file's folder first: it never reads the same
        // as the system header of that name.
        if (quoted)
            t.body = s.keep(QLatin1Char('"') + path.toString() + QLatin1Char('"'));
        s.pushTok(t);
    } else if (name == QLatin1String("define")) {
        skipBlanks(s);
        const QStringView macro = readWord(s);
        const int bodyStart = s.pos;
        // "F(x)" takes parameters, "F (x)" stands for the text "(x)".
        const bool objectLike = s.at(s.pos) != QLatin1Char('(');
        skipRestOfDirective(s);
        QString body = s.text.mid(bodyStart, s.pos - bodyStart);
        body.replace(QLatin1String("\\\r\n"), QLatin1String(" "));
        body.replace(QLatin1String("\\\n"), QLatin1String(" "));
        body = collapseWhitespace(body);
        if (objectLike && body.startsWith(QLatin1Char('(')))
            body.prepend(QLatin1String("= "));
        Tok t;
        t.kind = TokKind::ppDefine;
        t.text = macro;
        t.line = startLine;
        t.setLastLine(s.line);
        if (!body.isEmpty())
            t.body = s.keep(std::move(body));
        s.pushTok(t);
    } else if (name == QLatin1String("if") || name == QLatin1String("ifdef") || name == QLatin1String("ifndef")) {
        conditionalRegion(s, startLine, hashPos, rawStrings);
    } else {
        // Any other directive (#pragma, #undef, #error, #line, a stray #else) changes the build
        // where it stands: one token whose body says all of it, read like a conditional region
        // wherever it appears (a body, a struct, an initialiser).
        skipRestOfDirective(s);
        if (s.pos == hashPos + 1 && name.isEmpty())
            return true; // the null directive "#" says nothing
        Tok t;
        t.kind = TokKind::ppBlock;
        t.text = viewOf(s, hashPos, s.pos);
        t.line = startLine;
        t.setLastLine(s.line);
        t.body = s.keep(collapseWhitespace(normaliseRegion(spliced(viewOf(s, hashPos, s.pos)), rawStrings)));
        s.pushTok(t);
    }
    return true;
}

bool cDirective(Scanner &s) { return directive(s, false); }
bool cppDirective(Scanner &s) { return directive(s, true); }

LanguageDescription describe(bool isCpp) {
    LanguageDescription d;
    d.id = isCpp ? QStringLiteral("cpp") : QStringLiteral("c");
    d.fileExtensions = isCpp ? wordsOf("cpp cc cxx hpp hxx") : wordsOf("c h");
    d.rules.ifNegSwap = true;
    d.rules.guardClause = true;
    d.rules.returnIfFold = true;
    d.rules.ternaryToIf = true;
    for (const char *w : kCWords)
        d.keywords.append(QString::fromLatin1(w));
    if (isCpp)
        for (const char *w : kCppOnlyWords)
            d.keywords.append(QString::fromLatin1(w));
    d.strings = {
        {StringForm::Style::line, QLatin1Char('"'), {}, true, true},
        {StringForm::Style::line, QLatin1Char('\''), {}, true, true},
    };
    d.lineCommentSplices = true;
    if (isCpp) {
        d.numbers.digitSeparator = QLatin1Char('\'');
        // The whole raw literal, lines and comment markers inside included, is one token.
        StringForm raw{StringForm::Style::rawDelimited, QLatin1Char('"'), wordsOf("R u8R uR UR LR"), false};
        raw.marksEndLine = true;
        d.strings.push_back(raw);
    }
    d.numbers.radixLetters = QStringLiteral("xXbB");
    d.numbers.radixBody = NumberForm::Body::hex;
    d.numbers.suffix = NumberForm::Suffix::manyOf;
    d.numbers.suffixChars = QStringLiteral("uUlLfF");
    d.operators = withOperators(operatorsOf("!= ## # %% %= % ** *= * ++ += + ^^ ^= ^ && &= & || |= | -- -= -> - ... "
                                            "/= / <<= << <= < >>= >> >= > == ~"),
                                {{"!", TokKind::bang},     {".", TokKind::dot},       {":", TokKind::colon},
                                 {"=", TokKind::eq},       {"(", TokKind::lparen},    {")", TokKind::rparen},
                                 {"{", TokKind::lbrace},   {"}", TokKind::rbrace},    {"[", TokKind::lbracket},
                                 {"]", TokKind::rbracket}, {",", TokKind::comma},     {";", TokKind::semi},
                                 {"?", TokKind::question}});
    if (isCpp)
        d.operators.push_back({QStringLiteral("::"), TokKind::coloncolon});
    d.hooks.round = isCpp ? cppDirective : cDirective;
    d.hooks.roundChars = QStringLiteral("#");
    return d;
}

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

const LanguageDescription &cDescription() {
    static const LanguageDescription d = describe(false);
    return d;
}

const LanguageDescription &cppDescription() {
    static const LanguageDescription d = describe(true);
    return d;
}

TokList lexC(const QString &text, bool isCpp, const QSet<QString> *keywords) {
    static const WordSet cWords(cKeywords());
    static const WordSet cppWords(cppKeywords());
    const LanguageDescription &d = isCpp ? cppDescription() : cDescription();
    const QSet<QString> *own = isCpp ? &cppKeywords() : &cKeywords();
    if (!keywords)
        keywords = &cKeywords();
    if (keywords == own)
        return scanTokens(text, d);
    if (keywords == &cKeywords())
        return scanTokens(text, d, &cWords);
    if (keywords == &cppKeywords())
        return scanTokens(text, d, &cppWords);
    const WordSet words(*keywords);
    return scanTokens(text, d, &words);
}

} // namespace pelidorn::semantic::cpp
