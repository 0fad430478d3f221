#include "semantic/lang/cpp/c_parser.h"

#include "semantic/rewrite_rules.h"

#include <QSet>

#include <cstring>

namespace pelidorn::semantic::cpp {

namespace {

// The word sets are made once, on first use. Their accessors are kept out of line: inlined,
// the compiler prepares a set's list of words on every call, before it finds the set made.

// Skipped before a C++ declaration.
Q_NEVER_INLINE const WordSet &cppSpecifiers() {
    static const WordSet s{"extern", "static", "inline", "register", "virtual", "explicit", "friend",
                                          "constexpr", "consteval", "constinit", "mutable", "thread_local",
                                          "noexcept", "_Thread_local"};
    return s;
}

// Passed over by the C++ name scan.
Q_NEVER_INLINE const WordSet &cppTypeWords() {
    static const WordSet s{"void",      "char",     "int",      "short",     "long",      "float",     "double",   "signed",
               "unsigned",  "const",    "volatile", "struct",    "union",     "enum",      "class",    "typename",
               "_Bool",     "_Complex", "_Imaginary", "register", "static",   "extern",    "inline",   "restrict",
               "auto",      "bool",     "wchar_t",  "char16_t",  "char32_t",  "char8_t",   "virtual",  "explicit",
               "friend",    "constexpr", "consteval", "constinit", "mutable", "thread_local", "decltype"};
    return s;
}

// Skipped before a C declaration.
Q_NEVER_INLINE const WordSet &cStorageWords() {
    static const WordSet s{"extern", "static", "inline", "register", "auto", "const", "volatile", "restrict", "_Thread_local"};
    return s;
}

// Passed over by the C name scan.
Q_NEVER_INLINE const WordSet &cTypeWords() {
    static const WordSet s{"void", "char", "int", "short", "long", "float", "double", "signed", "unsigned", "const", "volatile",
               "struct", "union", "enum", "_Bool", "_Complex", "_Imaginary", "register", "static", "extern", "inline",
               "restrict", "auto"};
    return s;
}

Q_NEVER_INLINE const WordSet &recoveryKeywords() {
    static const WordSet s{"struct", "union", "enum", "typedef", "static", "extern"};
    return s;
}

constexpr quint64 kOpeners = kindMask(TokKind::lparen, TokKind::lbrace, TokKind::lbracket);
constexpr quint64 kClosers = kindMask(TokKind::rparen, TokKind::rbrace, TokKind::rbracket);
constexpr quint64 kPreprocessor = kindMask(TokKind::ppInclude, TokKind::ppDefine, TokKind::ppBlock);
bool isOpen(TokKind k) { return kOpeners & kindBit(k); }
bool isClose(TokKind k) { return kClosers & kindBit(k); }
bool isPreprocessor(TokKind k) { return kPreprocessor & kindBit(k); }

// Copies `n` units, from one word's worth to two, as two words that overlap in the middle.
template <typename Word>
inline void copyAsTwoWords(QChar *d, const QChar *s, qsizetype n) {
    constexpr qsizetype units = qsizetype(sizeof(Word) / sizeof(QChar));
    Word head;
    Word tail;
    std::memcpy(&head, s, sizeof head);
    std::memcpy(&tail, s + n - units, sizeof tail);
    std::memcpy(static_cast<void *>(d), &head, sizeof head);
    std::memcpy(static_cast<void *>(d + n - units), &tail, sizeof tail);
}

// Token texts are mostly a few characters long: up to 8 code units are copied as two
// overlapping words (of 2 or 4 units), longer ones by memcpy.
inline void copyUnits(QChar *d, const QChar *s, qsizetype n) {
    if (n > 8)
        std::memcpy(static_cast<void *>(d), s, size_t(n) * sizeof(QChar));
    else if (n >= 4)
        copyAsTwoWords<quint64>(d, s, n);
    else if (n >= 2)
        copyAsTwoWords<quint32>(d, s, n);
    else if (n == 1)
        d[0] = s[0];
}

// Whether `n` units are the same, compared the way copyUnits copies them.
template <typename Word> inline bool sameAsTwoWords(const QChar *a, const QChar *b, qsizetype n) {
    constexpr qsizetype units = qsizetype(sizeof(Word) / sizeof(QChar));
    Word a0, a1, b0, b1;
    std::memcpy(&a0, a, sizeof a0);
    std::memcpy(&b0, b, sizeof b0);
    std::memcpy(&a1, a + n - units, sizeof a1);
    std::memcpy(&b1, b + n - units, sizeof b1);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

inline bool sameUnits(const QChar *a, const QChar *b, qsizetype n) {
    if (n > 8)
        return std::memcmp(a, b, size_t(n) * sizeof(QChar)) == 0;
    if (n >= 4)
        return sameAsTwoWords<quint64>(a, b, n);
    if (n >= 2)
        return sameAsTwoWords<quint32>(a, b, n);
    return n == 0 || a[0] == b[0];
}

// Texts made lately on this thread, in slots picked by a cheap key. A file says many of its
// texts again (template heads, "break ;", a member's name in every class, the same call in
// each overload): a text equal to the one in its slot is handed out again, shared, instead of
// being allocated anew. A hit compares the whole text, so it is always the same text; what a
// slot holds is an ordinary copy that any thread may share. The slots are emptied whenever the
// arena installed is not the one they were filled under, so that a thread keeps a parse's texts
// little longer than the parse, and what a parse saves comes from its own file.
class RecentTexts {
public:
    static constexpr size_t kSlots = 512;

    // The text the tokens [begin, stop) join to with single spaces (none empty but perhaps the
    // first), `length` code units long.
    QString joined(const Tok *begin, const Tok *stop, qsizetype length) {
        startedBy(ParseArena::current());
        QString &slot = slots_[slotOf(length, begin->text, (stop - 1)->text)];
        if (slot.size() == length && sameJoined(slot, begin, stop))
            return slot;
        QString out(int(length), Qt::Uninitialized);
        QChar *d = out.data();
        copyUnits(d, begin->text.data(), begin->text.size());
        d += begin->text.size();
        for (const Tok *t = begin + 1; t != stop; ++t) {
            *d++ = QLatin1Char(' ');
            const qsizetype n = t->text.size();
            copyUnits(d, t->text.data(), n);
            d += n;
        }
        slot = out;
        return out;
    }

    // A copy of one token's text (not empty).
    QString of(QStringView text) {
        if (text.isEmpty())
            return text.toString();
        startedBy(ParseArena::current());
        QString &slot = slots_[slotOf(text.size(), text, text)];
        if (slot.size() == text.size() && QStringView(slot) == text)
            return slot;
        slot = text.toString();
        return slot;
    }

    static RecentTexts &ofThread() {
        static thread_local RecentTexts texts;
        return texts;
    }

private:
    void startedBy(const ParseArena *parse) {
        if (parse == parse_)
            return;
        parse_ = parse;
        for (QString &slot : slots_)
            slot.clear();
    }

    static size_t slotOf(qsizetype length, QStringView first, QStringView last) {
        size_t h = size_t(length) * 0x9E3779B1u;
        if (!first.isEmpty())
            h ^= size_t(first.front().unicode()) * 31u + size_t(first.size()) * 7u;
        if (!last.isEmpty())
            h += size_t(last.back().unicode()) * 131u + size_t(last.front().unicode());
        h ^= h >> 13;
        return h % kSlots;
    }

    static bool sameJoined(const QString &s, const Tok *begin, const Tok *stop) {
        const QChar *d = s.constData();
        auto same = [&d](QStringView part) {
            const bool equal = sameUnits(d, part.data(), part.size());
            d += part.size();
            return equal;
        };
        if (!same(begin->text))
            return false;
        for (const Tok *t = begin + 1; t != stop; ++t) {
            if (*d++ != QLatin1Char(' ') || !same(t->text))
                return false;
        }
        return true;
    }

    const ParseArena *parse_ = nullptr; // compared, never followed
    QString slots_[kSlots];
};

bool keywordIn(const Tok &t, const WordSet &set) { return t.kind == TokKind::keyword && set.contains(t.text); }

// "a b" + "c" with single spaces, empty parts left out.
QString joinParts(std::initializer_list<QString> parts) {
    qsizetype length = 0;
    for (const QString &p : parts)
        length += p.size() + 1;
    QString out;
    out.reserve(int(length));
    for (const QString &p : parts) {
        if (p.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += p;
    }
    return out;
}

// A preprocessor token inside a body, as statement text: what it says, so that an edited
// directive or conditional region inside a function is a changed statement.
QString preprocessorText(const Tok &t) {
    switch (t.kind) {
    case TokKind::ppInclude:
        return QStringLiteral("#include ") + t.body.value_or(t.text.toString());
    case TokKind::ppDefine:
        return joinParts({QStringLiteral("#define"), t.text.toString(), t.body.value_or(QString())});
    default:
        return t.body.value_or(QString());
    }
}

} // namespace

QString uncoveredText(const TokWindow &list, int from, int to, const CoveredRanges &covered) {
    // The parts joined by single spaces; a covered range is passed over in one step (a
    // namespace's residue is a few tokens among thousands). Two rounds: the first measures,
    // the second writes into a string of that size, so it is allocated once.
    to = std::min(to, int(list.size()));
    auto eachPart = [&](auto part) {
        size_t r = 0;
        for (int i = std::max(from, 0); i < to;) {
            while (r < covered.size() && covered[r].second <= i)
                ++r;
            if (r < covered.size() && covered[r].first <= i) {
                i = covered[r].second;
                continue;
            }
            const Tok &t = list[size_t(i)];
            if (t.kind == TokKind::eof)
                break;
            part(t);
            ++i;
        }
    };
    qsizetype length = 0;
    int parts = 0;
    eachPart([&](const Tok &t) {
        ++parts;
        length += isPreprocessor(t.kind) ? preprocessorText(t).size() : t.text.size();
    });
    QString out;
    if (parts == 0)
        return out;
    if (length + parts - 1 > 0)
        out.reserve(int(length + parts - 1));
    bool first = true;
    eachPart([&](const Tok &t) {
        if (!first)
            out += QLatin1Char(' ');
        first = false;
        if (isPreprocessor(t.kind))
            out += preprocessorText(t);
        else
            out += t.text;
    });
    return out;
}

QString CParser::text(int from, int to) const {
    from = std::max(from, 0);
    to = std::min(to, lastIndex() + 1);
    // The window's own tokens lie in one array; past them comes only the closing eof, where
    // the text ends anyway.
    const int inside = std::min(to, tokens.count());
    const Tok *const first = from < inside ? &tokens[size_t(from)] : nullptr;
    const Tok *const last = first ? first + (inside - from) : nullptr;
    // One pass measures the text and looks for preprocessor tokens, a second writes it: the
    // same text as joinTokenTexts when there are none (a space before every token once anything
    // is written, up to the first eof), in a buffer of exactly its length.
    constexpr quint64 ends = kPreprocessor | kindBit(TokKind::eof);
    // Texts before the first that writes anything add nothing, not even a space.
    const Tok *begin = first;
    while (begin != last && !(ends & kindBit(begin->kind)) && begin->text.isEmpty())
        ++begin;
    qsizetype length = 0; // with a space after every text
    const Tok *stop = begin;
    for (; stop != last; ++stop) {
        if (ends & kindBit(stop->kind))
            break;
        length += stop->text.size() + 1;
    }
    if (stop == last || stop->kind == TokKind::eof) {
        if (stop == begin)
            return QString(QLatin1String("")); // empty, not null, like the texts made before; no allocation
        return RecentTexts::ofThread().joined(begin, stop, length - 1);
    }
    QStringList parts;
    for (int i = from; i < to; ++i) {
        const Tok &t = tokens[size_t(i)];
        if (t.kind == TokKind::eof)
            break;
        parts.append(isPreprocessor(t.kind) ? preprocessorText(t) : t.text.toString());
    }
    return parts.join(QLatin1Char(' '));
}

QString CParser::tightText(int from, int to) const {
    QString out;
    for (int i = std::max(from, 0); i < to && i <= lastIndex(); ++i) {
        const Tok &t = tokens[size_t(i)];
        if (t.kind == TokKind::eof)
            break;
        out += isPreprocessor(t.kind) ? preprocessorText(t) : t.text.toString();
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Top level

AstDeclList CParser::parseAll() {
    return parseTopLevel(
        *this, [](const Tok &) { return false; }, [](CParser &p) { return p.parseTopLevelItem(); },
        [](CParser &p) { p.skipToNextItem(); });
}

AstDeclPtr CParser::preprocessorDecl() {
    const Tok t = cur();
    advance();
    switch (t.kind) {
    case TokKind::ppInclude:
        return make<AstImportDecl>(t.line, t.lastLine(), t.body.value_or(t.text.toString()));
    case TokKind::ppDefine:
        return make<AstConstantDecl>(t.line, t.lastLine(),
                                     t.text.isEmpty() ? std::nullopt : std::optional<QString>(t.text.toString()),
                                     t.body.value_or(QString()));
    default:
        return make<AstPreprocessorBlock>(t.line, t.lastLine(), t.body.value_or(QString()));
    }
}

AstDeclPtr CParser::parseTopLevelItem() {
    if (atEnd())
        return nullptr;
    if (isPreprocessor(cur().kind))
        return preprocessorDecl();
    if (isCpp)
        return parseCppDeclaration(false);
    return parseCDeclaration();
}

void CParser::skipToNextItem() {
    while (!atEnd()) {
        const Tok &t = cur();
        if (isPreprocessor(t.kind) || keywordIn(t, recoveryKeywords()))
            return;
        if (t.kind == TokKind::rbrace) {
            advance();
            return;
        }
        advance();
    }
}

// ---------------------------------------------------------------------------------------------
// C declarations

AstDeclPtr CParser::parseCDeclaration() {
    DepthGuard guard(depth);
    const int declStart = pos;
    const int startLine = cur().line;
    if (atWord("typedef"))
        return parseTypedef(startLine, declStart);
    while (keywordIn(cur(), cStorageWords()))
        advance();
    if (atWord("struct") || atWord("union"))
        return parseStructOrUnion(startLine, declStart);
    if (atWord("enum"))
        return parseCEnum(startLine, declStart);
    const int from = pos;
    auto name = scanCDeclName();
    if (!name) {
        skipItem();
        return nullptr;
    }
    return finishCDeclaration(startLine, std::move(*name), from, declStart);
}

// Where the scan for a declarator's name ends with the name seen last: at its parameters, its
// initialiser, the end of the declaration, an array bound or a body.
static bool endsDeclaratorName(TokKind kind) {
    return kindMask(TokKind::eof, TokKind::lparen, TokKind::eq, TokKind::semi, TokKind::comma, TokKind::lbracket,
                    TokKind::lbrace) &
           kindBit(kind);
}

std::optional<QString> CParser::scanCDeclName() {
    // The last name seen, copied out only once the scan ends.
    std::optional<QStringView> last;
    auto name = [&last]() { return last ? std::optional<QString>(last->toString()) : std::nullopt; };
    while (true) {
        const Tok &t = cur();
        if (endsDeclaratorName(t.kind))
            return name();
        switch (t.kind) {
        case TokKind::rbrace:
            return std::nullopt;
        case TokKind::ident:
            last = t.text;
            advance();
            continue;
        case TokKind::dot:
            advance();
            continue;
        case TokKind::keyword:
            if (cTypeWords().contains(t.text)) {
                advance();
                continue;
            }
            return name();
        case TokKind::op:
            if (textIs(t.text, "*") || textIs(t.text, "&")) {
                advance();
                continue;
            }
            return name();
        default:
            return name();
        }
    }
}

AstDeclPtr CParser::finishCDeclaration(int startLine, QString name, int from, int declStart) {
    if (at(TokKind::lparen)) {
        skipBalanced(TokKind::lparen, TokKind::rparen);
        // In a constructor's initialiser list "a{1}" is no body: a brace right after a name or
        // a template argument list initialises a member.
        bool initialisers = false;
        while (!atEnd() && !at(TokKind::semi)) {
            if (at(TokKind::lparen)) {
                skipBalanced(TokKind::lparen, TokKind::rparen);
                continue;
            }
            if (at(TokKind::lbrace)) {
                const Tok &prev = tokenAt(pos - 1);
                const bool memberInit = initialisers && (prev.kind == TokKind::ident ||
                                                         (prev.kind == TokKind::op && prev.text.startsWith(QLatin1Char('>'))));
                if (!memberInit)
                    break;
                skipBalanced(TokKind::lbrace, TokKind::rbrace);
                continue;
            }
            if (isCpp && at(TokKind::colon))
                initialisers = true;
            advance();
        }
        QString signature = text(declStart, pos);
        if (at(TokKind::lbrace)) {
            TokWindow body = collectBraceTokens();
            const int endLine = body.back().line;
            return make<AstCFunctionDecl>(startLine, endLine, std::move(name), parseBodyStatements(std::move(body)), false,
                                          std::move(signature));
        }
        const int endLine = cur().line;
        if (at(TokKind::semi))
            advance();
        return make<AstCFunctionDecl>(startLine, endLine, std::move(name), AstStmtList(), true, std::move(signature));
    }
    // A variable: to the ";" at bracket depth 0. A "}" at depth 0 closes an enclosing body and
    // is left to it.
    int level = 0;
    while (!atEnd()) {
        const TokKind k = cur().kind;
        if (level == 0 && (k == TokKind::semi || k == TokKind::rbrace))
            break;
        if (isOpen(k))
            ++level;
        else if (isClose(k) && level > 0)
            --level;
        advance();
    }
    QString rest = text(from, pos);
    const int endLine = cur().line;
    if (at(TokKind::semi))
        advance();
    return make<AstVariableDecl>(startLine, endLine, std::move(name), std::move(rest), false, text(declStart, from));
}

void CParser::skipToDeclarationEnd() {
    skipOverGroupsUntil(kindMask(TokKind::semi, TokKind::rbrace), kindBit(TokKind::lparen), false);
}

// After a struct, union or enum tag that opens no body: a declaration of that type, named by
// its declarator or else by the tag; none (the item skipped) when it has neither.
AstDeclPtr CParser::taggedDeclaration(int startLine, const std::optional<QString> &tag, int declStart) {
    const int from = pos;
    auto name = scanCDeclName();
    if (!name)
        name = tag;
    if (!name) {
        skipItem();
        return nullptr;
    }
    return finishCDeclaration(startLine, std::move(*name), from, declStart);
}

AstDeclPtr CParser::parseStructOrUnion(int startLine, int declStart) {
    advance();
    std::optional<QString> tag = takeIdent();
    if (!at(TokKind::lbrace))
        return taggedDeclaration(startLine, tag, declStart);
    const QString head = text(declStart, pos);
    QString residue;
    AstDeclList members = parseStructMembers(&residue);
    const int tailFrom = pos;
    skipToDeclarationEnd();
    const QString tail = text(tailFrom, pos);
    const int endLine = cur().line;
    if (at(TokKind::semi))
        advance();
    return make<AstClassDecl>(startLine, endLine, tag, std::move(members),
                              joinParts({head, QStringLiteral("{"), residue, QStringLiteral("}"), tail}));
}

AstDeclPtr CParser::parseCEnum(int startLine, int declStart) {
    advance();
    std::optional<QString> tag = takeIdent();
    if (!at(TokKind::lbrace))
        return taggedDeclaration(startLine, tag, declStart);
    QStringList members = parseEnumerators();
    skipToDeclarationEnd();
    const int endLine = cur().line;
    QString detail = text(declStart, pos);
    if (at(TokKind::semi))
        advance();
    return make<AstEnumDecl>(startLine, endLine, tag, std::move(members), std::move(detail));
}

AstDeclList CParser::parseStructMembers(QString *residue) {
    advance(); // "{"
    const int bodyStart = pos;
    AstDeclList members;
    CoveredRanges covered;
    while (!atEnd() && !at(TokKind::rbrace)) {
        // A directive between fields is no part of the next one: the residue says it.
        if (isPreprocessor(cur().kind)) {
            advance();
            continue;
        }
        const int start = pos;
        if (auto field = parseStructField(cur().line)) {
            members.push_back(std::move(field));
            covered.emplace_back(start, pos);
        }
        if (pos == start && !atEnd())
            advance();
    }
    if (residue)
        *residue = uncoveredText(tokens, bodyStart, pos, covered);
    if (at(TokKind::rbrace))
        advance();
    return members;
}

AstDeclPtr CParser::parseStructField(int startLine) {
    int level = 0;
    bool nameOpen = true;
    std::optional<QStringView> name;
    const int from = pos;
    int to = pos; // the field's tokens are [from, to): its ";" is not among them
    int endLine = startLine;
    while (!atEnd()) {
        const Tok &t = cur();
        if (level == 0 && t.kind == TokKind::rbrace)
            break;
        if (level == 0 && t.kind == TokKind::semi) {
            endLine = t.line;
            advance();
            break;
        }
        if (isOpen(t.kind)) {
            ++level;
            nameOpen = false;
        } else if (isClose(t.kind)) {
            if (level > 0)
                --level;
        } else if (level == 0 && (t.kind == TokKind::colon || t.kind == TokKind::comma)) {
            nameOpen = false;
        } else if (level == 0 && nameOpen && t.kind == TokKind::ident) {
            name = t.text;
        }
        endLine = t.line;
        advance();
        to = pos;
    }
    if (!name)
        return nullptr;
    // A directive inside the field says all of it (a macro definition's body too).
    for (int i = from; i < to; ++i)
        if (isPreprocessor(tokens[size_t(i)].kind))
            return make<AstVariableDecl>(startLine, endLine, name->toString(), this->text(from, to));
    // Every token's own text, one space between each two.
    qsizetype length = to - from - 1;
    for (int i = from; i < to; ++i)
        length += tokens[size_t(i)].text.size();
    QString text(int(length), Qt::Uninitialized);
    QChar *d = text.data();
    for (int i = from; i < to; ++i) {
        if (i > from)
            *d++ = QLatin1Char(' ');
        const QStringView part = tokens[size_t(i)].text;
        copyUnits(d, part.data(), part.size());
        d += part.size();
    }
    return make<AstVariableDecl>(startLine, endLine, name->toString(), std::move(text));
}

QStringList CParser::parseEnumerators() {
    QStringList names;
    if (!at(TokKind::lbrace))
        return names;
    advance();
    while (!atEnd() && !at(TokKind::rbrace)) {
        if (!at(TokKind::ident)) {
            advance();
            continue;
        }
        names.append(cur().text.toString());
        advance();
        if (at(TokKind::eq)) {
            skipOverGroupsUntil(kindMask(TokKind::comma, TokKind::rbrace), kindBit(TokKind::lparen), false);
        }
    }
    if (at(TokKind::rbrace))
        advance();
    return names;
}

AstDeclPtr CParser::parseTypedef(int startLine, int declStart) {
    advance(); // "typedef"
    const bool record = atWord("struct") || atWord("union") ||
                        (isCpp && atWord("class"));
    const bool isEnum = atWord("enum");
    std::optional<QString> tag;
    if (record || isEnum) {
        advance();
        if (at(TokKind::ident)) {
            tag = cur().text.toString();
            advance();
        }
    }
    auto finish = [&](auto makeDecl) {
        auto name = scanTypedefName();
        if (!name)
            name = tag;
        const int endLine = cur().line;
        auto decl = makeDecl(name, endLine);
        if (at(TokKind::semi))
            advance();
        return decl;
    };
    if (record && at(TokKind::lbrace)) {
        const QString head = text(declStart, pos);
        QString residue;
        AstDeclList members = parseStructMembers(&residue);
        const int tailFrom = pos;
        return finish([&](const std::optional<QString> &name, int endLine) -> AstDeclPtr {
            const QString detail =
                joinParts({head, QStringLiteral("{"), residue, QStringLiteral("}"), text(tailFrom, pos)});
            return make<AstClassDecl>(startLine, endLine, name, members, detail);
        });
    }
    if (isEnum && at(TokKind::lbrace)) {
        QStringList members = parseEnumerators();
        return finish([&](const std::optional<QString> &name, int endLine) -> AstDeclPtr {
            return make<AstEnumDecl>(startLine, endLine, name, members, text(declStart, pos));
        });
    }
    return finish([&](const std::optional<QString> &name, int endLine) -> AstDeclPtr {
        const QString whole = text(declStart, pos);
        return make<AstTypeAliasDecl>(startLine, endLine, name, whole, whole);
    });
}

std::optional<QString> CParser::scanTypedefName() {
    std::optional<QString> first;
    std::optional<QString> last;
    while (!atEnd() && !at(TokKind::semi) && !at(TokKind::rbrace)) {
        if (at(TokKind::lparen)) {
            advance();
            while (atOp("*"))
                advance();
            if (at(TokKind::ident) && !first)
                first = cur().text.toString();
            int level = 1;
            while (!atEnd() && level > 0) {
                if (at(TokKind::lparen))
                    ++level;
                else if (at(TokKind::rparen))
                    --level;
                advance();
            }
        } else if (at(TokKind::lbracket)) {
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
        } else {
            if (at(TokKind::ident))
                last = cur().text.toString();
            advance();
        }
    }
    return first ? first : last;
}

// ---------------------------------------------------------------------------------------------
// C++ declarations

AstDeclPtr CParser::parseCppDeclaration(bool inClass) {
    DepthGuard guard(depth);
    if (atEnd())
        return nullptr;
    if (isPreprocessor(cur().kind))
        return preprocessorDecl();
    if (inClass && (atWord("public") || atWord("private") ||
                    atWord("protected")) &&
        peekNextToken().kind == TokKind::colon) {
        advance();
        advance();
        return nullptr;
    }
    if (at(TokKind::semi)) {
        advance();
        return nullptr;
    }
    const int declStart = pos;
    skipAttributeGroups();
    while (keywordIn(cur(), cppSpecifiers()))
        advance();
    if (atEnd() || at(TokKind::rbrace))
        return nullptr;
    const int startLine = cur().line;
    // Most declarations start with a type name: the words below are looked at only for a
    // keyword.
    if (at(TokKind::keyword)) {
        const QStringView w = cur().text;
        if (textIs(w, "template"))
            return parseTemplateDeclaration(startLine, inClass);
        if (textIs(w, "namespace") && !inClass)
            return parseCppNamespace(startLine, declStart);
        if (textIs(w, "using"))
            return parseUsingDeclaration(startLine);
        if (textIs(w, "typedef"))
            return parseTypedef(startLine, declStart);
        if (textIs(w, "class") || textIs(w, "struct") || textIs(w, "union"))
            return parseCppClass(startLine, declStart);
        if (textIs(w, "enum"))
            return parseCppEnum(startLine, declStart);
    }
    const int from = pos;
    auto name = scanDeclaratorName();
    if (!name) {
        skipItem();
        return nullptr;
    }
    return finishCDeclaration(startLine, std::move(*name), from, declStart);
}

AstDeclList CParser::parseCppMemberList(QString *residue, int *closeLine) {
    AstDeclList members;
    if (!at(TokKind::lbrace)) {
        if (closeLine)
            *closeLine = cur().line;
        return members;
    }
    advance();
    const int bodyStart = pos;
    CoveredRanges covered;
    readMemberLoop(
        *this, [](CParser &p) { return p.parseCppDeclaration(true); }, [](CParser &p) { p.skipToNextItem(); },
        [&](int start, AstDeclPtr d) {
            if (!d)
                return;
            // Room for a class's usual members at once instead of growing the lists 1, 2, 4, 8.
            if (members.empty()) {
                members.reserve(16);
                covered.reserve(16);
            }
            members.push_back(std::move(d));
            covered.emplace_back(start, pos);
        });
    if (residue)
        *residue = uncoveredText(tokens, bodyStart, pos, covered);
    if (closeLine)
        *closeLine = cur().line;
    if (at(TokKind::rbrace))
        advance();
    return members;
}

AstDeclPtr CParser::parseCppClass(int startLine, int declStart) {
    advance(); // "class", "struct" or "union"
    skipAttributeGroups();
    if (atWord("final"))
        advance();
    std::optional<QString> name;
    if (at(TokKind::ident)) {
        // "class EXPORT_MACRO Name : Base {": of a run of names before a body or base clause
        // the last one is the class.
        int end = pos;
        while (tokenAt(end).kind == TokKind::ident)
            ++end;
        const Tok &after = tokenAt(end);
        const bool definition = after.kind == TokKind::lbrace || after.kind == TokKind::colon ||
                                (after.kind == TokKind::keyword && textIs(after.text, "final"));
        pos = definition ? end - 1 : pos;
        name = cur().text.toString();
        advance();
        while (at(TokKind::coloncolon) && peekNextToken().kind == TokKind::ident) {
            advance();
            *name += QStringLiteral("::") + cur().text.toString();
            advance();
        }
    }
    if (atOp("<"))
        skipTemplateArguments(); // a specialisation's arguments
    if (atWord("final"))
        advance();
    if (at(TokKind::colon)) {
        while (!atEnd() && !at(TokKind::lbrace) && !at(TokKind::semi)) {
            if (atOp("<"))
                skipTemplateArguments();
            else if (at(TokKind::lparen))
                skipBalanced(TokKind::lparen, TokKind::rparen);
            else
                advance();
        }
    }
    if (!at(TokKind::lbrace)) {
        const int endLine = cur().line;
        QString detail = text(declStart, pos);
        if (at(TokKind::semi))
            advance();
        return make<AstCppClassDecl>(startLine, endLine, name, AstDeclList(), std::move(detail));
    }
    const QString head = text(declStart, pos);
    QString residue;
    int endLine = startLine;
    AstDeclList members = parseCppMemberList(&residue, &endLine);
    const int tailFrom = pos;
    skipToDeclarationEnd();
    const QString tail = text(tailFrom, pos);
    if (at(TokKind::semi)) {
        endLine = cur().line;
        advance();
    }
    return make<AstCppClassDecl>(startLine, endLine, name, std::move(members),
                                 joinParts({head, QStringLiteral("{"), residue, QStringLiteral("}"), tail}));
}

AstDeclPtr CParser::parseCppEnum(int startLine, int declStart) {
    advance(); // "enum"
    if (atWord("class") || atWord("struct"))
        advance();
    std::optional<QString> name = takeIdent();
    if (at(TokKind::colon)) {
        while (!atEnd() && !at(TokKind::lbrace) && !at(TokKind::semi))
            advance();
    }
    QStringList members;
    if (at(TokKind::lbrace)) {
        members = parseEnumerators();
        while (!atEnd() && !at(TokKind::semi) && !at(TokKind::rbrace))
            advance();
    }
    const int endLine = cur().line;
    QString detail = text(declStart, pos);
    if (at(TokKind::semi))
        advance();
    return make<AstEnumDecl>(startLine, endLine, name, std::move(members), std::move(detail));
}

AstDeclPtr CParser::parseCppNamespace(int startLine, int declStart) {
    const QString specifiers = text(declStart, pos);
    advance(); // "namespace"
    std::optional<QString> name;
    while (at(TokKind::ident) || at(TokKind::coloncolon)) {
        name = name.value_or(QString()) + cur().text.toString();
        advance();
    }
    if (!at(TokKind::lbrace)) {
        // An alias: what it stands for is its detail.
        const int endLine = cur().line;
        const int from = pos;
        while (!atEnd() && !at(TokKind::semi))
            advance();
        QString detail = joinParts({specifiers, text(from, pos)});
        if (at(TokKind::semi))
            advance();
        return make<AstNamespaceDecl>(startLine, endLine, name, AstDeclList(), std::move(detail));
    }
    TokWindow body = collectBraceTokens();
    const int endLine = body.back().line;
    CParser nested(std::move(body), true, depth);
    CoveredRanges covered;
    AstDeclList members = parseTopLevel(
        nested, [](const Tok &) { return false; },
        [&covered](CParser &p) {
            const int start = p.pos;
            AstDeclPtr d = p.parseTopLevelItem();
            if (d)
                covered.emplace_back(start, p.pos);
            return d;
        },
        [](CParser &p) { p.skipToNextItem(); });
    QString residue = uncoveredText(nested.tokens, 0, int(nested.tokens.size()), covered);
    if (!specifiers.isEmpty())
        residue = joinParts({specifiers, residue});
    return make<AstNamespaceDecl>(startLine, endLine, name, std::move(members), std::move(residue));
}

AstDeclPtr CParser::parseUsingDeclaration(int startLine) {
    advance(); // "using"
    auto toSemicolon = [&](int from, int *endLine) {
        while (!atEnd() && !at(TokKind::semi))
            advance();
        *endLine = at(TokKind::semi) ? cur().line : (pos > from ? tokenAt(pos - 1).line : startLine);
        const int to = pos;
        if (at(TokKind::semi))
            advance();
        return to;
    };
    int endLine = startLine;
    if (atWord("namespace")) {
        advance();
        const int from = pos;
        const int to = toSemicolon(from, &endLine);
        return make<AstImportDecl>(startLine, endLine, tightText(from, to));
    }
    std::optional<QString> name;
    if (at(TokKind::ident))
        name = cur().text.toString();
    bool alias = false;
    for (int i = pos; i <= lastIndex(); ++i) {
        const TokKind k = tokens[size_t(i)].kind;
        if (k == TokKind::eof || k == TokKind::semi)
            break;
        if (k == TokKind::eq) {
            alias = true;
            break;
        }
    }
    const int from = pos;
    const int to = toSemicolon(from, &endLine);
    if (alias) {
        const QString whole = text(from, to);
        return make<AstTypeAliasDecl>(startLine, endLine, name, whole, whole);
    }
    return make<AstImportDecl>(startLine, endLine, tightText(from, to));
}

AstDeclPtr CParser::parseTemplateDeclaration(int startLine, bool inClass) {
    advance(); // "template"
    const int headFrom = pos;
    skipTemplateArguments();
    const int headEnd = tokenAt(pos - 1).lastLine();
    QString head = text(headFrom, pos);
    AstDeclPtr inner = parseCppDeclaration(inClass);
    if (!inner)
        return nullptr;
    return make<AstTemplateDecl>(std::move(inner), startLine, headEnd, std::move(head));
}

std::optional<QString> CParser::scanDeclaratorName() {
    // A name that is one token's text stays a view until the scan ends; a qualified one is built
    // once per part ("T *Pool<T>::get" names "T", then "Pool", then "Pool::get").
    QStringView simple;
    QString built;
    enum class Named { no, simple, built } named = Named::no;
    auto concat = [](std::initializer_list<QStringView> parts) {
        qsizetype n = 0;
        for (QStringView p : parts)
            n += p.size();
        QString out(int(n), Qt::Uninitialized);
        QChar *d = out.data();
        for (QStringView p : parts) {
            copyUnits(d, p.data(), p.size());
            d += p.size();
        }
        return out;
    };
    auto restart = [&](QStringView token) {
        simple = token;
        named = Named::simple;
    };
    auto restartBuilt = [&](QString text) {
        built = std::move(text);
        named = Named::built;
    };
    // "::" and a part after the name so far, or the part as a name of its own.
    auto joined = [&](QStringView first, QStringView second = {}) {
        if (named == Named::no)
            return restartBuilt(concat({first, second}));
        const QStringView before = named == Named::simple ? simple : QStringView(built);
        restartBuilt(concat({before, u"::", first, second}));
    };
    auto result = [&]() -> std::optional<QString> {
        switch (named) {
        case Named::simple:
            return RecentTexts::ofThread().of(simple);
        case Named::built:
            return std::move(built);
        default:
            return std::nullopt;
        }
    };
    while (true) {
        const Tok &t = cur();
        if (endsDeclaratorName(t.kind))
            return result();
        switch (t.kind) {
        case TokKind::rbrace:
            return std::nullopt;
        case TokKind::ident:
            restart(t.text);
            advance();
            continue;
        case TokKind::coloncolon: {
            advance();
            if (at(TokKind::ident)) {
                joined(cur().text);
                advance();
            } else if (atOp("~") && peekNextToken().kind == TokKind::ident) {
                advance();
                joined(u"~", cur().text);
                advance();
            } else if (atWord("operator")) {
                joined(readOperatorName());
            }
            continue;
        }
        case TokKind::dot:
            advance();
            continue;
        case TokKind::keyword:
            if (textIs(t.text, "operator")) {
                restartBuilt(readOperatorName());
                continue;
            }
            if (cppTypeWords().contains(t.text)) {
                advance();
                continue;
            }
            return result();
        case TokKind::op:
            if (textIs(t.text, "~") && peekNextToken().kind == TokKind::ident) {
                advance();
                restartBuilt(concat({u"~", cur().text}));
                advance();
                continue;
            }
            if (textIs(t.text, "<")) {
                skipTemplateArguments();
                continue;
            }
            if (textIs(t.text, "*") || textIs(t.text, "&") || textIs(t.text, "&&")) {
                advance();
                continue;
            }
            return result();
        default:
            return result();
        }
    }
}

void CParser::skipTemplateArguments() {
    if (!atOp("<"))
        return;
    advance();
    int level = 1;
    while (!atEnd()) {
        if (at(TokKind::lbrace) || at(TokKind::semi))
            return;
        if (at(TokKind::lparen)) {
            skipBalanced(TokKind::lparen, TokKind::rparen);
            continue;
        }
        if (atOp("<"))
            level += 1;
        else if (atOp("<<"))
            level += 2;
        else if (atOp(">"))
            level -= 1;
        else if (atOp(">>"))
            level -= 2;
        advance();
        if (level < 1)
            return;
    }
}

QString CParser::readOperatorName() {
    advance(); // "operator"
    QString name = QStringLiteral("operator");
    while (true) {
        const TokKind k = cur().kind;
        if (k == TokKind::op || k == TokKind::bang || k == TokKind::eq || k == TokKind::question ||
            k == TokKind::comma) {
            name += cur().text.toString();
            advance();
        } else if (k == TokKind::lbracket) {
            name += QLatin1Char('[');
            advance();
            if (at(TokKind::rbracket)) {
                name += QLatin1Char(']');
                advance();
            }
        } else {
            return name;
        }
    }
}

void CParser::skipAttributeGroups() {
    while (at(TokKind::lbracket) && peekNextToken().kind == TokKind::lbracket)
        skipBalanced(TokKind::lbracket, TokKind::rbracket);
}

// ---------------------------------------------------------------------------------------------
// Statements

AstStmtList CParser::parseBodyStatements(TokWindow body) {
    CParser fresh(std::move(body), false, depth);
    return parseStatementTokens(
        fresh,
        [](CParser &p) -> AstStmtPtr {
            // A stray "}" at the top of a body is kept as a statement, so that the statements
            // after it are still read and compared.
            if (p.at(TokKind::rbrace)) {
                const int line = p.cur().line;
                p.advance();
                return make<AstSimpleStmt>(line, line, QStringLiteral("}"));
            }
            return p.readStatement();
        },
        BodyLoopStyle{false, false});
}

const CLikeSyntax &CParser::cSyntax() {
    static const WordSet jumps{"break", "continue", "goto", "switch", "case", "default"};
    // Jumps, switch and case labels count braces only and end with the block they open.
    static const CLikeSyntax syntax{
        .keywordStatements = &jumps,
        .keywordForm = SimpleStatementForm{SimpleStatementForm::Groups::none, true},
        .noStatementIsNull = true,
        .returnStopsAtClose = true};
    return syntax;
}

// A preprocessor line inside a body is a statement of its own, with what it says as its text.
AstStmtPtr CParser::languageStatement() {
    const Tok &t = cur();
    if (!isPreprocessor(t.kind))
        return nullptr;
    const Tok copy = t;
    advance();
    return make<AstSimpleStmt>(copy.line, copy.lastLine(), preprocessorText(copy));
}

// "for (;;)" says nothing more than "while (true)" and keeps no header.
ForHeader CParser::readForHeader() {
    QString header;
    if (at(TokKind::lparen)) {
        const int from = pos + 1;
        skipBalanced(TokKind::lparen, TokKind::rparen);
        const int to = tokenAt(pos - 1).kind == TokKind::rparen ? pos - 1 : pos;
        bool onlySemis = true;
        for (int i = from; i < to; ++i)
            onlySemis = onlySemis && tokens[size_t(i)].kind == TokKind::semi;
        if (!onlySemis)
            header = text(from, to);
    }
    return ForHeader{std::move(header), rule::forCToWhile};
}

AstExprPtr CParser::buildExpr(int from, int to, int startLine, int endLine) {
    static const ExprForm form; // "c ? a : b", "!"
    return readExprRecord(*this, from, to, startLine, endLine, form, [this](int a, int b) { return text(a, b); });
}

} // namespace pelidorn::semantic::cpp
