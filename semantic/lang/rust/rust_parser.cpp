/*
 * Turns Rust tokens into declaration and statement records by recursive descent. parseRustItem
 * passes attributes and modifiers, then picks a reader by the item's first keyword; the reader
 * joins token texts from the item's start into a detail for what the record has no field for.
 * Function bodies are cut out as token windows and read by a second parser that carries on the
 * nesting depth, while module bodies are read in place. Text that becomes no record inside a
 * module, impl or trait is gathered as loose text and added to the detail. RustParser's own
 * methods supply Rust's conditions, loop headers and special statements.
 */
#include "semantic/lang/rust/rust_parser.h"

#include "semantic/lang/rust/rust_lexer.h"
#include "semantic/rewrite_rules.h"

#include <QSet>

namespace pelidorn::semantic::rust {

// Generics may hold bracketed groups, passed whole.
void RustParser::skipTypeArguments() {
    // Does nothing unless the parser stands at "<", so it can be called after a name whether or
    // not generics follow.
    if (!atOperator(QLatin1String("<")))
        return;
    int depth = 0;
    while (!atEnd()) {
        // A ";" or "{" met before the angles close ends the skip and stays current, so an unclosed
        // "<" does not swallow the item's body.
        if (at(TokKind::semi) || at(TokKind::lbrace))
            return;
        if (at(TokKind::lparen)) {
            skipBalanced(TokKind::lparen, TokKind::rparen);
            continue;
        }
        if (at(TokKind::lbracket)) {
            skipBalanced(TokKind::lbracket, TokKind::rbracket);
            continue;
        }
        // ">>" arrives as one token and closes two levels: in "<Vec<T>>" the depth goes 1, 2 and
        // then 0.
        if (atOperator(QLatin1String("<")))
            ++depth;
        else if (atOperator(QLatin1String(">")))
            --depth;
        else if (atOperator(QLatin1String(">>")))
            depth -= 2;
        // Step first and test afterwards, so that the closing ">" or ">>" is consumed as well.
        advance();
        if (depth < 1)
            return;
    }
}

namespace {

const QLatin1String kLbrace("{");


// The text of tokens [from, to), the form in which the readers store headers and details.
QString joined(const RustParser &p, int from, int to) { return collapseWhitespace(p.joinTokenTexts(from, to)); }

// Line of the last token consumed since `from`, or `fallback` when none was.
int lastConsumedLine(const RustParser &p, int from, int fallback) {
    // With p.pos past `from`, the token before p.pos belongs to the range. lastLine() is used
    // because a token such as a multi-line string can end below the line it starts on.
    return p.pos > from ? p.tokens[size_t(p.pos - 1)].lastLine() : fallback;
}

// "#[...]" and "#![...]" runs. A "#" that starts no attribute is left alone.
void skipRustAttributes(RustParser &p) {
    while (p.at(TokKind::hash)) {
        const Tok &next = p.peekNextToken();
        if (next.kind == TokKind::lbracket) {
            p.advance();
        } else if (next.kind == TokKind::bang && p.tokenAt(p.pos + 2).kind == TokKind::lbracket) {
            p.advance();
            p.advance();
        } else {
            return;
        }
        // The "#" and, for an inner attribute, the "!" are already passed, so the parser stands on
        // the "[" here.
        p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
    }
}

// Passes visibility and function qualifiers in whatever order they come and stops at the first
// token that is neither. "const" and "extern" can also start an item of their own, so they count
// as modifiers only when the tokens behind them say so: the "const" of "const fn" is passed, the
// one of "const N" stays for the dispatch.
void skipRustModifiers(RustParser &p) {
    static const WordSet afterConst{QStringLiteral("fn"), QStringLiteral("unsafe"), QStringLiteral("async"),
                                          QStringLiteral("extern")};
    while (!p.atEnd()) {
        if (p.isKeyword(QLatin1String("pub"))) {
            p.advance();
            // The group is a restricted visibility, as in "pub(crate)".
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        } else if (p.isKeyword(QLatin1String("unsafe")) || p.isKeyword(QLatin1String("async")) ||
                   p.isKeyword(QLatin1String("move"))) {
            p.advance();
        } else if (p.isKeyword(QLatin1String("const")) && p.peekNextToken().kind == TokKind::keyword &&
                   afterConst.contains(p.peekNextToken().text)) {
            p.advance();
        } else if (p.isKeyword(QLatin1String("extern")) && p.peekNextToken().kind == TokKind::string &&
                   p.tokenAt(p.pos + 2).kind == TokKind::keyword && p.tokenAt(p.pos + 2).text == QLatin1String("fn")) {
            // The ABI string goes together with "extern", and "fn" must follow it directly. In
            // front of a block the "extern" stays current, so that parseRustExtern gets it.
            p.advance();
            p.advance();
        } else {
            return;
        }
    }
}

// Leaves the "," or "}" that ends the field current. Bracketed groups are passed whole, so the
// comma in a tuple type such as "(u8, u8)" does not end the field.
void skipRustFieldType(RustParser &p) {
    p.skipOverGroupsUntil(kindMask(TokKind::comma, TokKind::rbrace), kindMask(TokKind::lparen, TokKind::lbracket, TokKind::lbrace));
}

// The rest of a static or const up to its ";" at depth 0.
QString collectRustRestText(RustParser &p) {
    const int from = p.pos;
    int depth = 0;
    while (!p.atEnd()) {
        const TokKind k = p.cur().kind;
        // In "X: [u8; 4] = v;" the first ";" is met at depth 1 and stays in the text; the second
        // one, at depth 0, ends it.
        if (k == TokKind::semi && depth == 0)
            break;
        // The test for depth > 0 keeps a stray closer from taking the depth below 0, where the
        // next ";" would no longer match.
        if (isOpener(k))
            ++depth;
        else if (isCloser(k) && depth > 0)
            --depth;
        p.advance();
    }
    return joined(p, from, p.pos);
}

// Through the ";" that ends an item, or to the end: the line of that ";", else the last line of
// the last token passed (`endLine` when none). The texts of the tokens passed are appended to
// `*texts` when given.
int throughSemicolon(RustParser &p, int endLine, QString *texts = nullptr) {
    // Brackets are not counted here: the first ";" at whatever depth ends the item, so callers
    // must not use this for a tail that can hold an inner ";".
    while (!p.atEnd() && !p.at(TokKind::semi)) {
        if (texts)
            *texts += p.cur().text.toString();
        endLine = p.cur().lastLine();
        p.advance();
    }
    if (p.at(TokKind::semi)) {
        endLine = p.cur().line;
        p.advance();
    }
    return endLine;
}

// --- items -----------------------------------------------------------------------------------

AstDeclPtr parseRustFn(RustParser &p, int line, int itemStart) {
    p.advance(); // "fn"
    auto name = p.takeIdent();
    p.skipTypeArguments();
    p.skipBalanced(TokKind::lparen, TokKind::rparen);
    // Leaves the "{" or ";" current, and that token decides below between a function with a body
    // and a prototype.
    p.skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), kindMask(TokKind::lparen, TokKind::lbracket), false);
    // Attributes, modifiers, generics, parameters, result type and where clause all count.
    const QString signature = joined(p, itemStart, p.pos);
    if (p.at(TokKind::lbrace)) {
        TokWindow body = p.collectBraceTokens();
        // Must be read before the window is moved into parseStatementTokens on the next line.
        const int endLine = body.back().line;
        return make<RustFnDecl>(line, endLine, name, parseStatementTokens(std::move(body), p.depth), false,
                                signature);
    }
    const int endLine = p.cur().line;
    if (p.at(TokKind::semi))
        p.advance();
    // No statements, and the prototype flag set: prototypeMark later turns that flag into a node,
    // which tells "fn f();" from "fn f() {}".
    return make<RustFnDecl>(line, endLine, name, AstStmtList(), true, signature);
}

// Reads a "static" or "const" value, both as items and, for "const", as members of an impl or
// trait. Type and value stay together as one text: for "const N: u8 = 3;" `rest` runs from the ":"
// to the "3", and the header ends with the name.
AstDeclPtr parseRustValue(RustParser &p, int line, int itemStart, bool isConst) {
    p.advance(); // "static" or "const"
    if (!isConst && p.isKeyword(QLatin1String("mut")))
        p.advance();
    auto name = p.takeIdent();
    const int restStart = p.pos;
    const QString rest = collectRustRestText(p);
    // Starting at itemStart, the header keeps what the record has no field for: attributes,
    // visibility and the "mut" of a static.
    const QString header = joined(p, itemStart, restStart);
    const int endLine = p.cur().line;
    if (p.at(TokKind::semi))
        p.advance();
    return make<AstVariableDecl>(line, endLine, name, rest, isConst, header);
}

// Serves type aliases and, through parseRustMember, associated types, which may have bounds and no
// value. The text field stays empty; the whole item goes into the detail instead.
AstDeclPtr parseRustTypeAlias(RustParser &p, int line, int itemStart) {
    p.advance(); // "type"
    auto name = p.takeIdent();
    p.skipTypeArguments();
    int endLine = line;
    while (!p.atEnd() && !p.at(TokKind::semi)) {
        const int from = p.pos;
        if (p.at(TokKind::lbrace))
            p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        else if (p.atOperator(QLatin1String("<")))
            p.skipTypeArguments();
        else
            p.advance();
        // Follows the tokens passed, so the record still gets a sensible last line when the input
        // ends before a ";".
        endLine = lastConsumedLine(p, from, endLine);
    }
    if (p.at(TokKind::semi)) {
        endLine = p.cur().line;
        p.advance();
    }
    return make<AstTypeAliasDecl>(line, endLine, name, QString(), joined(p, itemStart, p.pos));
}

AstDeclPtr parseRustEnum(RustParser &p, int line, int itemStart) {
    p.advance(); // "enum"
    auto name = p.takeIdent();
    p.skipTypeArguments();
    // Passes a where clause standing between the generics and the body.
    while (!p.atEnd() && !p.at(TokKind::lbrace) && !p.at(TokKind::semi))
        p.advance();
    QStringList variants;
    int endLine = p.cur().line;
    if (p.at(TokKind::lbrace)) {
        p.advance();
        while (!p.atEnd() && !p.at(TokKind::rbrace)) {
            skipRustAttributes(p);
            if (p.at(TokKind::ident)) {
                variants.append(p.cur().text.toString());
                p.advance();
                if (p.at(TokKind::lparen))
                    p.skipBalanced(TokKind::lparen, TokKind::rparen);
                else if (p.at(TokKind::lbrace))
                    p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
                if (p.at(TokKind::eq)) {
                    // A discriminant may hold identifiers, as in "A = B as isize". Passing it up
                    // to the "," or "}" keeps "B" from being listed as a variant.
                    p.advance();
                    p.skipOverGroupsUntil(kindMask(TokKind::comma, TokKind::rbrace), kindMask(TokKind::lparen, TokKind::lbracket, TokKind::lbrace), false);
                }
            } else if (!p.atEnd() && !p.at(TokKind::rbrace)) {
                // Takes the commas between variants and whatever fits no variant, one token at a
                // time, so each round of the loop moves forward.
                p.advance();
            }
        }
        endLine = p.cur().line;
        if (p.at(TokKind::rbrace))
            p.advance();
    } else if (p.at(TokKind::semi)) {
        p.advance();
    }
    // Payloads and discriminants are not in the record; the whole text keeps them in the hash.
    return make<AstEnumDecl>(line, endLine, name, variants, joined(p, itemStart, p.pos));
}

// Expects the parser at "{" and consumes the "}" as well. A "name: type" pair becomes a variable
// record; other content is passed without one and survives in the detail that parseRustStruct
// joins.
AstDeclList parseRustStructFields(RustParser &p) {
    AstDeclList fields;
    p.advance(); // "{"
    while (!p.atEnd() && !p.at(TokKind::rbrace)) {
        const int start = p.pos;
        skipRustAttributes(p);
        if (p.isKeyword(QLatin1String("pub"))) {
            p.advance();
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        }
        // Attributes or a "pub" directly before the "}" leave no field to read.
        if (p.at(TokKind::rbrace))
            break;
        if (p.at(TokKind::ident) && p.peekNextToken().kind == TokKind::colon) {
            const QString name = p.cur().text.toString();
            const int line = p.cur().line;
            p.advance();
            p.advance();
            // The type's text starts behind the ":" and runs to the "," or "}" that
            // skipRustFieldType stops at.
            const int typeStart = p.pos;
            skipRustFieldType(p);
            fields.push_back(make<AstVariableDecl>(line, line, name, p.joinTokenTexts(typeStart, p.pos)));
        } else {
            skipRustFieldType(p);
        }
        if (p.at(TokKind::comma))
            p.advance();
        // Keeps malformed input from looping forever: when a round has consumed nothing, one token
        // is given up.
        if (p.pos == start && !p.at(TokKind::rbrace))
            p.advance();
    }
    if (p.at(TokKind::rbrace))
        p.advance();
    return fields;
}

// Handles the three shapes of a struct: "struct A;" without fields, "struct A(u8);" with tuple
// fields that get no records, and "struct A { x: u8 }", the one shape that yields field records. A
// union is read the same way.
AstDeclPtr parseRustStruct(RustParser &p, int line, int itemStart) {
    p.advance(); // "struct" or "union"
    auto name = p.takeIdent();
    p.skipTypeArguments();
    while (!p.atEnd() && !p.at(TokKind::lbrace) && !p.at(TokKind::lparen) && !p.at(TokKind::semi))
        p.advance();
    AstDeclList fields;
    int endLine = line;
    if (p.at(TokKind::semi)) {
        endLine = p.cur().line;
        p.advance();
    } else if (p.at(TokKind::lparen)) {
        p.skipBalanced(TokKind::lparen, TokKind::rparen);
        // The last token consumed closes the tuple fields; its line stands if nothing follows. A
        // where clause and the ";" may still come, and throughSemicolon takes them.
        endLine = p.tokens[size_t(p.pos - 1)].line;
        endLine = throughSemicolon(p, endLine);
    } else if (p.at(TokKind::lbrace)) {
        const int from = p.pos;
        fields = parseRustStructFields(p);
        endLine = lastConsumedLine(p, from, line);
    }
    // Tuple fields, generics and field attributes are not in the records.
    return make<AstClassDecl>(line, endLine, name, std::move(fields), joined(p, itemStart, p.pos));
}

// At "{": the members of an impl or trait body, the body's last line into `endLine` and the
// texts of its tokens that became no member onto the `detail`.
AstDeclList readMemberBlock(RustParser &p, int line, QString &detail, int &endLine) {
    const int from = p.pos;
    QString skipped;
    AstDeclList members = parseMemberBlock(p, skipped);
    endLine = lastConsumedLine(p, from, line);
    // Added only when something was left over, so a body read completely leaves the header's text
    // as it was.
    if (!skipped.isEmpty())
        detail += QStringLiteral(" { ") + skipped;
    return members;
}

// A trait becomes a class record. Its header up to the "{", with generics, supertraits and where
// clause, is the detail, to which readMemberBlock may add the body's unread text.
AstDeclPtr parseRustTrait(RustParser &p, int line, int itemStart) {
    p.advance(); // "trait"
    auto name = p.takeIdent();
    p.skipTypeArguments();
    p.skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), 0);
    QString detail = joined(p, itemStart, p.pos);
    AstDeclList members;
    // Holds for a trait without a body; readMemberBlock overwrites it through its reference
    // argument when there is one.
    int endLine = p.cur().line;
    if (p.at(TokKind::lbrace)) {
        members = readMemberBlock(p, line, detail, endLine);
    } else if (p.at(TokKind::semi)) {
        p.advance();
    }
    return make<AstClassDecl>(line, endLine, name, std::move(members), detail);
}

// Gives the last identifier before the first "<": "fmt::Display" gives "Display" and "Vec<T>"
// gives "Vec". A type without any identifier, such as "()", gives nullopt, which the caller writes
// as "?".
std::optional<QString> implTypeName(const TokWindow &list) {
    std::optional<QString> name;
    for (const Tok &t : list) {
        if (t.kind == TokKind::op && t.text == QLatin1String("<"))
            break;
        if (t.kind == TokKind::ident || (t.kind == TokKind::keyword && t.text == QLatin1String("Self")))
            name = t.text.toString();
    }
    return name;
}

// Names the record after its types, since an impl has no name of its own: "impl Point" becomes
// "impl:Point" and "impl fmt::Display for Point" becomes "impl:Display:Point".
AstDeclPtr parseRustImpl(RustParser &p, int line, int itemStart) {
    p.advance(); // "impl"
    // The parameters of "impl<T>" go first; otherwise their "<" would lead the list and
    // implTypeName would stop before reaching a name.
    p.skipTypeArguments();
    TokList first;
    TokList second;
    bool sawFor = false;
    while (!p.atEnd() && !p.at(TokKind::lbrace) && !p.isKeyword(QLatin1String("where"))) {
        // The first "for" parts the trait from the type and goes into neither list. A later one,
        // as in "for<'a> fn(&'a u8)", is kept as a token of the type.
        if (p.isKeyword(QLatin1String("for")) && !sawFor) {
            sawFor = true;
        } else {
            (sawFor ? second : first).push_back(p.cur());
        }
        p.advance();
    }
    // The where clause stays out of both lists, so its bounds cannot change the name; the detail
    // below still includes it.
    if (p.isKeyword(QLatin1String("where"))) {
        p.skipOverGroupsUntil(kindBit(TokKind::lbrace), 0);
    }
    QString name = QStringLiteral("impl:") + implTypeName(first).value_or(QStringLiteral("?"));
    if (sawFor)
        name += QLatin1Char(':') + implTypeName(second).value_or(QStringLiteral("?"));
    // The name keeps only the last path segment; the whole header tells the types apart.
    QString detail = joined(p, itemStart, p.pos);
    AstDeclList members;
    int endLine = line;
    if (p.at(TokKind::lbrace)) {
        members = readMemberBlock(p, line, detail, endLine);
    }
    return make<AstClassDecl>(line, endLine, name, std::move(members), detail);
}

// Declared ahead because modules nest: parseRustMod calls it, and through parseRustItem it comes
// back to parseRustMod.
AstDeclList parseNestedItemsInPlace(RustParser &p, QString &loose);

AstDeclPtr parseRustMod(RustParser &p, int line, int itemStart) {
    p.advance(); // "mod"
    auto name = p.takeIdent();
    // Covers attributes, visibility and name only; what follows is added according to the form of
    // the module.
    QString detail = joined(p, itemStart, p.pos);
    AstDeclList items;
    int endLine = line;
    if (p.at(TokKind::semi)) {
        endLine = p.cur().line;
        p.advance();
        // Tells "mod a;" from "mod a {}", which would otherwise have the same detail and no items.
        detail += QStringLiteral(" ;");
    } else if (p.at(TokKind::lbrace)) {
        QString loose;
        items = parseBraceGroupInPlace(p, [&loose](RustParser &q) { return parseNestedItemsInPlace(q, loose); });
        // The group has been consumed by now, so the token before the current one gives the
        // module's last line.
        endLine = p.tokens[size_t(p.pos - 1)].line;
        detail += QStringLiteral(" { ") + loose;
    }
    return make<RustModDecl>(line, endLine, name, std::move(items), detail);
}

// The path is the texts of the tokens between "use" and ";" run together, such as
// "std::fmt::Result". The detail starts at itemStart and so also tells a "pub use" from a plain
// one.
AstDeclPtr parseRustUse(RustParser &p, int line, int itemStart) {
    p.advance(); // "use"
    QString path;
    const int endLine = throughSemicolon(p, line, &path);
    return make<AstImportDecl>(line, endLine, path, joined(p, itemStart, p.pos));
}

AstDeclPtr parseRustExtern(RustParser &p, int line, int itemStart) {
    const Tok &next = p.peekNextToken();
    // Without "crate" behind it, "extern" opens a foreign block here. The block is passed as a
    // whole and no declaration is returned for it.
    if (!(next.kind == TokKind::keyword && next.text == QLatin1String("crate"))) {
        p.advance(); // "extern"
        if (p.at(TokKind::string))
            p.advance();
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        return nullptr;
    }
    p.advance();
    p.advance();
    // Stays as the path when no identifier follows, as in "extern crate self as a", where "self"
    // is a keyword token.
    QString path = QStringLiteral("crate");
    if (p.at(TokKind::ident)) {
        path = p.cur().text.toString();
    }
    const int endLine = throughSemicolon(p, line);
    // "as alias" decides the name the crate is used by.
    return make<AstImportDecl>(line, endLine, path, joined(p, itemStart, p.pos));
}

// The macro's rules are not parsed; the whole definition becomes the detail, so a change in any
// arm shows there.
AstDeclPtr parseRustMacroRules(RustParser &p, int line, int itemStart) {
    p.advance(); // "macro_rules"
    p.advance(); // "!"
    auto name = p.takeIdent();
    int endLine = p.cur().line;
    if (p.at(TokKind::lbrace)) {
        p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
        endLine = p.tokens[size_t(p.pos - 1)].line;
    } else if (p.at(TokKind::lparen) || p.at(TokKind::lbracket)) {
        if (p.at(TokKind::lparen))
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
        endLine = p.tokens[size_t(p.pos - 1)].line;
        // The round and square forms are closed by a ";". It is consumed here so that it is not
        // left as a stray token before the next item; the end line stays that of the bracket.
        if (p.at(TokKind::semi))
            p.advance();
    }
    return make<RustMacroDecl>(line, endLine, name, joined(p, itemStart, p.pos));
}

} // namespace

// Past an item's attributes and modifiers: false at the end or at the "}" that closes the list.
static bool skipRustItemHead(RustParser &p) {
    // Attributes come before modifiers in Rust, so the order matters. Tokens may have been
    // consumed even when the result is false.
    skipRustAttributes(p);
    skipRustModifiers(p);
    return !p.atEnd() && !p.at(TokKind::rbrace);
}

// Reads one item and returns its record, or null when there is none to give. The guard works on
// p.depth for the length of the call, since the items of a nested module come back here through
// parseRustMod.
AstDeclPtr parseRustItem(RustParser &p) {
    DepthGuard guard(p.depth);
    if (p.atEnd())
        return nullptr;
    // Taken before attributes and modifiers are passed, so the readers can include them in the
    // detail; the line is taken after them, so the record starts at the item's own keyword.
    const int itemStart = p.pos;
    if (!skipRustItemHead(p))
        return nullptr;
    const int line = p.cur().line;
    const Tok &t = p.cur();
    if (t.kind == TokKind::keyword) {
        const QString &w = t.text.toString();
        if (w == QLatin1String("use")) return parseRustUse(p, line, itemStart);
        if (w == QLatin1String("extern")) return parseRustExtern(p, line, itemStart);
        if (w == QLatin1String("fn")) return parseRustFn(p, line, itemStart);
        if (w == QLatin1String("struct") || w == QLatin1String("union")) return parseRustStruct(p, line, itemStart);
        if (w == QLatin1String("enum")) return parseRustEnum(p, line, itemStart);
        if (w == QLatin1String("trait")) return parseRustTrait(p, line, itemStart);
        if (w == QLatin1String("impl")) return parseRustImpl(p, line, itemStart);
        if (w == QLatin1String("mod")) return parseRustMod(p, line, itemStart);
        if (w == QLatin1String("type")) return parseRustTypeAlias(p, line, itemStart);
        // A "const" that gets this far starts a value, because skipRustModifiers has already taken
        // the one in front of a function.
        if (w == QLatin1String("const")) return parseRustValue(p, line, itemStart, true);
        if (w == QLatin1String("static")) return parseRustValue(p, line, itemStart, false);
    } else if (t.kind == TokKind::ident && t.text == QLatin1String("macro_rules") &&
               p.peekNextToken().kind == TokKind::bang) {
        // "macro_rules" is not in the keyword list, so it arrives as an identifier and counts only
        // with a "!" behind it.
        return parseRustMacroRules(p, line, itemStart);
    }
    p.skipItem();
    return nullptr;
}

// The recovery step of the item loop. It stops in front of a word that can start an item, or just
// past a "}", which is taken as the end of the item that failed.
void skipToNextItem(RustParser &p) {
    static const WordSet stops{QStringLiteral("use"),   QStringLiteral("fn"),    QStringLiteral("struct"),
                                     QStringLiteral("union"), QStringLiteral("enum"),  QStringLiteral("trait"),
                                     QStringLiteral("impl"),  QStringLiteral("mod"),   QStringLiteral("type"),
                                     QStringLiteral("const"), QStringLiteral("static"), QStringLiteral("pub")};
    while (!p.atEnd()) {
        if (p.at(TokKind::rbrace)) {
            p.advance();
            return;
        }
        if (p.at(TokKind::keyword) && stops.contains(p.cur().text))
            return;
        p.advance();
    }
}

namespace {

// The top-level loop from the current token to eof; `loose` receives the texts of the tokens
// that no declaration took (macro invocations, stray tokens), which a module's hash has to see.
AstDeclList parseItemsCollectingLoose(RustParser &p, QString *loose) {
    return parseTopLevelCollectingLoose(p, [](const Tok &) { return false; }, parseRustItem, skipToNextItem, loose);
}

// The items of a module body, read in place up to its eof; a failure gives no items and keeps
// the body's whole text as loose text.
AstDeclList parseNestedItemsInPlace(RustParser &p, QString &loose) {
    // Kept so that a failure part way through can still return to the start of the body.
    const int from = p.pos;
    try {
        return parseItemsCollectingLoose(p, &loose);
    } catch (const ParseDepthError &) {
        // Nesting that is too deep is passed on to the caller instead of becoming loose text. This
        // handler must stay ahead of the wider one below, which could otherwise take the error.
        throw;
    } catch (const std::runtime_error &) {
        int end = from;
        while (end < p.lastIndex() && p.tokens[size_t(end)].kind != TokKind::eof)
            ++end;
        // Assigned, not appended: this text covers the whole body, including whatever the failed
        // run had already collected.
        loose = joined(p, from, end);
        return {};
    }
}

} // namespace

// Passes null, so loose tokens at the top level are not collected, unlike those of a module.
AstDeclList parseRustTopLevel(RustParser &p) { return parseItemsCollectingLoose(p, nullptr); }

// Reads items from a token window of their own. The given depth seeds the new parser so that
// nesting counts on from the caller, and the loose text is dropped on return.
AstDeclList parseNestedItems(TokWindow bodyTokens, int depth) {
    RustParser nested(std::move(bodyTokens), depth);
    QString loose;
    return parseNestedItemsInPlace(nested, loose);
}

// Functions, types and constants are the members of an impl or trait; anything else is passed and
// gives null. For "pub const fn f()" the head skip takes "pub" and "const", the parser then stands
// at "fn", and the signature still starts at "pub".
AstDeclPtr parseRustMember(RustParser &p) {
    DepthGuard guard(p.depth);
    const int itemStart = p.pos;
    if (!skipRustItemHead(p))
        return nullptr;
    const int line = p.cur().line;
    if (p.isKeyword(QLatin1String("fn")))
        return parseRustFn(p, line, itemStart);
    if (p.isKeyword(QLatin1String("type")))
        return parseRustTypeAlias(p, line, itemStart);
    if (p.isKeyword(QLatin1String("const")))
        return parseRustValue(p, line, itemStart, true);
    p.skipItem();
    return nullptr;
}

AstDeclList parseMemberBlock(RustParser &p, QString &skipped) {
    AstDeclList members;
    QStringList loose;
    p.advance(); // "{"
    // Records go to `members` and the texts of what gave no record to `loose`; the lambda is the
    // recovery step, which moves towards the "}" of this block.
    readMemberLoop(p, parseRustMember, [](RustParser &q) { q.skipToEnclosingClose(); }, looseOrMember(p, members, loose));
    if (p.at(TokKind::rbrace))
        p.advance();
    skipped = collapseWhitespace(loose.join(QLatin1Char(' ')));
    return members;
}

// --- statements ------------------------------------------------------------------------------

namespace {

// The expression of tokens [from, to). A leading "!" gives the negated operand only when it
// covers the whole expression, so no rewrite can drop a negation that binds to part of it.
AstExprPtr buildRustExpr(RustParser &p, int from, int to, int startLine, int endLine, bool allowNegation = true) {
    // No conditional expression; "!(x)" negates x.
    static const ExprForm negating{ExprForm::Conditional::none, ExprForm::Negation::bang, false, true};
    // Leaves a leading "!" in the text; used where the negation must not be taken as the
    // condition's own, as after "let".
    static const ExprForm plain{ExprForm::Conditional::none, ExprForm::Negation::none, false, true};
    return readExprRecord(p, from, to, startLine, endLine, allowNegation ? negating : plain,
                          [&p](int a, int b) { return p.joinTokenTexts(a, b); });
}

AstExprPtr exprOfRange(RustParser &p, int from, int to, bool allowNegation = true) {
    // An empty range gives an expression with empty text, not null, which parseRustReturn tests
    // for. It also keeps the index to - 1 below inside the range.
    if (from >= to)
        return makeExpr(p.cur().line, p.cur().line, QString());
    return buildRustExpr(p, from, to, p.tokens[size_t(from)].line, p.tokens[size_t(to - 1)].lastLine(),
                         allowNegation);
}

AstExprPtr parseRustExpression(RustParser &p) {
    const int from = p.pos;
    int depth = 0;
    while (!p.atEnd()) {
        const TokKind k = p.cur().kind;
        if (isOpener(k)) {
            ++depth;
        } else if (isCloser(k)) {
            // A closer at depth 0 belongs to the enclosing group, such as the "}" after "{ return
            // x", and is left for its reader.
            if (depth == 0)
                break;
            --depth;
        } else if ((k == TokKind::semi || k == TokKind::comma) && depth == 0) {
            // Ends at a ";" or at the "," behind a match arm. In "S { a: 1, b: 2 }" the comma lies
            // at depth 1 and is passed.
            break;
        }
        p.advance();
    }
    return exprOfRange(p, from, p.pos);
}

// Tokens up to the "{" of a body; groups whole.
void skipToBodyBrace(RustParser &p) {
    // The "{" stays current for the reader of the block. In "if f(|x| { x }) {" the first brace
    // lies inside the parentheses, so the second one is found.
    p.skipOverGroupsUntil(kindBit(TokKind::lbrace), kindMask(TokKind::lparen, TokKind::lbracket), false);
}

AstExprPtr parseRustCondition(RustParser &p, bool allowNegation = true) {
    const int from = p.pos;
    skipToBodyBrace(p);
    return exprOfRange(p, from, p.pos, allowNegation);
}

// "let PATTERN = EXPR": the pattern decides what the body sees, so it is returned as detail.
AstExprPtr parseRustLetCondition(RustParser &p, QString &pattern) {
    const int from = p.pos;
    p.skipOverGroupsUntil(kindMask(TokKind::eq, TokKind::lbrace), kindMask(TokKind::lparen, TokKind::lbracket), false);
    // The caller has already passed "let", so it is put back in front. For "if let Some(x) = y {"
    // the pattern is "let " with the text of "Some(x)", and the condition is "y".
    pattern = QStringLiteral("let ") + joined(p, from, p.pos);
    if (p.at(TokKind::eq))
        p.advance();
    // A pattern match over a negation is no negated condition: the branches must not swap.
    return parseRustCondition(p, false);
}

AstStmtPtr simpleOfRange(RustParser &p, int from, int line) {
    QString text = p.joinTokenTexts(from, p.pos);
    // A raw identifier named like the keyword is a value, not a loop exit.
    const Tok &first = p.tokenAt(from);
    // The token's text lacks the "r#", so without this "r#break;" would read the same as "break;".
    if (p.pos > from && first.kind == TokKind::ident && isRustKeyword(first.text.toString()))
        text.prepend(QStringLiteral("r#"));
    return make<AstSimpleStmt>(line, lastConsumedLine(p, from, line), text);
}

// Reads a statement kept as plain text. Braces are counted and other groups passed whole, so in
// "let f = || { a(); b() };" the first ";" lies at depth 1 and the last one ends the statement.
AstStmtPtr parseRustExpressionStatement(RustParser &p, int line) {
    const int from = p.pos;
    int depth = 0;
    while (!p.atEnd()) {
        if (p.at(TokKind::lbrace)) {
            ++depth;
        } else if (p.at(TokKind::rbrace)) {
            // The "}" of the enclosing block ends a tail expression that has no ";" and is not
            // consumed.
            if (depth == 0)
                break;
            --depth;
        } else if (p.at(TokKind::lparen)) {
            p.skipBalanced(TokKind::lparen, TokKind::rparen);
            continue;
        } else if (p.at(TokKind::lbracket)) {
            p.skipBalanced(TokKind::lbracket, TokKind::rbracket);
            continue;
        } else if (p.at(TokKind::semi) && depth == 0) {
            // Consumed before leaving the loop, so the ";" lies inside the range that
            // simpleOfRange joins.
            p.advance();
            break;
        }
        p.advance();
    }
    return simpleOfRange(p, from, line);
}

// Keeps a "match" or "unsafe" statement as one text, body included; its arms or inner statements
// get no records. A parenthesised subject, as in "match (a, b) {", is passed whole on the way to
// the "{".
AstStmtPtr parseRustBraceStatement(RustParser &p, int line) {
    const int from = p.pos;
    p.skipOverGroupsUntil(kindMask(TokKind::lbrace, TokKind::semi), kindBit(TokKind::lparen), false);
    p.skipBalanced(TokKind::lbrace, TokKind::rbrace);
    if (p.at(TokKind::semi))
        p.advance();
    return simpleOfRange(p, from, line);
}

AstStmtPtr parseRustReturn(RustParser &p, int line) {
    p.advance(); // "return"
    if (p.at(TokKind::semi)) {
        const int endLine = p.cur().line;
        p.advance();
        return make<AstReturn>(line, endLine, nullptr);
    }
    AstExprPtr value = parseRustExpression(p);
    // An empty value takes its line from the token that follows, which may be a "}" further down,
    // so the line of "return" itself is used then.
    int endLine = value->text.isEmpty() ? line : value->endLine;
    if (p.at(TokKind::semi)) {
        endLine = p.cur().line;
        p.advance();
    }
    // "return }" returns nothing, exactly like "return;".
    return make<AstReturn>(line, endLine, value->text.isEmpty() ? nullptr : value);
}

// A "loop" becomes a while record with the condition "true" and the rule name that marks the
// change. This is also why the label case in languageStatement can treat it like the other loops.
AstStmtPtr parseRustLoop(RustParser &p) {
    const int line = p.cur().line;
    p.advance(); // "loop"
    AstStmtPtr body = p.blockOrEmpty(line);
    return make<AstWhile>(line, body->endLine, makeExpr(line, line, QStringLiteral("true")), body,
                          QStringList{rule::loopToWhile});
}

// Tells which statements cannot take an attribute into their text. "match" and "unsafe" are not
// listed, because parseRustBraceStatement makes them simple statements.
bool startsCompound(const RustParser &p) {
    if (p.at(TokKind::lbrace))
        return true;
    if (!p.at(TokKind::keyword))
        return false;
    static const WordSet words{QStringLiteral("if"), QStringLiteral("while"), QStringLiteral("for"),
                                     QStringLiteral("loop"), QStringLiteral("return")};
    return words.contains(p.cur().text);
}

// The ":" makes the difference: in "break 'a;" the same token names a target and starts no
// labelled statement.
bool atLabel(const RustParser &p) {
    return p.at(TokKind::other) && p.cur().text.startsWith(QLatin1Char('\'')) &&
           p.peekNextToken().kind == TokKind::colon;
}

} // namespace

const CLikeSyntax &RustParser::rustSyntax() {
    static const CLikeSyntax syntax{
        .blocksTakeGuard = true,
        .branchesAreBlocks = true};
    return syntax;
}

AstExprPtr RustParser::buildExpr(int from, int to, int startLine, int endLine) {
    return buildRustExpr(*this, from, to, startLine, endLine);
}

Condition RustParser::readCondition(StmtKind kind) {
    // "if let" and "while let" share this path and differ in the rule name; the pattern travels as
    // the condition's detail. Without "let" a leading "!" may be split off as a negation.
    if (isKeyword(QLatin1String("let"))) {
        advance();
        QString pattern;
        AstExprPtr cond = parseRustLetCondition(*this, pattern);
        return Condition{std::move(cond), pattern, QStringList{kind == StmtKind::if_ ? rule::ifLet : rule::whileLet}};
    }
    return Condition{parseRustCondition(*this), {}, {}};
}

// The loop variable's pattern decides what the body sees: it stays in the hash. The loop
// compares as a loop over what it iterates.
ForHeader RustParser::readForHeader() {
    const int from = pos;
    while (!atEnd() && !isKeyword(QLatin1String("in")) && !at(TokKind::lbrace)) {
        if (at(TokKind::lparen))
            skipBalanced(TokKind::lparen, TokKind::rparen);
        else
            advance();
    }
    // In "for (i, x) in v.iter() {" the pattern is "(i, x)", and "v.iter()", read after "in",
    // becomes the condition.
    const QString pattern = joined(*this, from, pos);
    if (isKeyword(QLatin1String("in")))
        advance();
    AstExprPtr cond = parseRustCondition(*this);
    return ForHeader{QStringLiteral("for ") + pattern, rule::forInToWhile, std::move(cond)};
}

// A raw identifier named like the keyword is a value, not a loop exit.
QString RustParser::statementText(int from, int to) const {
    QString text = joinTokenTexts(from, to);
    const Tok &first = tokenAt(from);
    if (to > from && first.kind == TokKind::ident && isRustKeyword(first.text.toString()))
        text.prepend(QStringLiteral("r#"));
    return text;
}

// Takes the statements that need Rust's own handling. Null means that none of the cases fits, and
// nothing has been consumed then.
AstStmtPtr RustParser::languageStatement() {
    const int line = cur().line;
    if (at(TokKind::hash)) {
        const int from = pos;
        skipRustAttributes(*this);
        if (pos > from) {
            // The attribute stays with a plain statement; before a loop or an if it stands alone.
            if (atEnd() || startsCompound(*this) || atLabel(*this))
                return make<AstSimpleStmt>(line, lastConsumedLine(*this, from, line), joinTokenTexts(from, pos));
            (void)readStatement(); // a plain statement: its text is taken with the attribute
            return make<AstSimpleStmt>(line, lastConsumedLine(*this, from, line), joinTokenTexts(from, pos));
        }
        // Reached when the "#" starts no attribute: skipRustAttributes has not moved, so the "#"
        // is read as part of a plain text statement.
        return parseRustExpressionStatement(*this, line);
    }
    if (atLabel(*this)) {
        // A labelled loop: the label decides which loop a "break 'label" leaves.
        const QString label = cur().text.toString();
        advance();
        advance();
        AstStmtPtr inner = atEnd() ? nullptr : readStatement();
        if (inner && inner->kind == StmtKind::while_) {
            // The inner record is const, so the loop is built anew: it starts at the label's line,
            // and the label goes in front of a detail that the loop already has.
            const auto &w = static_cast<const AstWhile &>(*inner);
            const QString detail = w.detail.isEmpty() ? label : label + QLatin1Char(' ') + w.detail;
            return make<AstWhile>(line, w.endLine, w.cond, w.body, w.normRules, detail);
        }
        if (inner && inner->kind == StmtKind::block) {
            const auto &b = static_cast<const AstBlock &>(*inner);
            // A block record is given no detail here, so the label becomes a first statement of
            // its own, ahead of the block's statements.
            AstStmtList stmts{make<AstSimpleStmt>(line, line, label + QStringLiteral(" :"))};
            stmts.insert(stmts.end(), b.stmts.begin(), b.stmts.end());
            return make<AstBlock>(line, b.endLine, std::move(stmts));
        }
        if (inner && inner->kind == StmtKind::simple) {
            const auto &s = static_cast<const AstSimpleStmt &>(*inner);
            return make<AstSimpleStmt>(line, s.endLine, label + QStringLiteral(" : ") + s.text);
        }
        return make<AstSimpleStmt>(line, line, label + QStringLiteral(" :"));
    }
    if (at(TokKind::keyword)) {
        const QStringView w = cur().text;
        if (w == QLatin1String("loop")) return parseRustLoop(*this);
        if (w == QLatin1String("return")) return parseRustReturn(*this, line);
        if (w == QLatin1String("match") || w == QLatin1String("unsafe")) return parseRustBraceStatement(*this, line);
    }
    return nullptr;
}

AstStmtPtr parseRustStatement(RustParser &p) { return p.readStatement(); }

// Reads a body from its own token window. The new parser starts at the caller's depth, so nested
// bodies count towards the same nesting.
AstStmtList parseStatementTokens(TokWindow bodyTokens, int depth) {
    RustParser body(std::move(bodyTokens), depth);
    AstStmtList stmts = semantic::parseStatementTokens(
        body,
        [](RustParser &q) -> AstStmtPtr {
            const int start = q.pos;
            AstStmtPtr s = parseRustStatement(q);
            if (q.pos == start && !q.atEnd()) {
                // A closer that unbalanced brackets left at the body's level: kept as text, so
                // the rest of the body is still read and still compared.
                const Tok t = q.cur();
                // Without this step the loop would meet the same token again. The token is copied
                // first because its line and text are still needed.
                q.advance();
                return make<AstSimpleStmt>(t.line, t.line, t.text.toString());
            }
            return s;
        },
        BodyLoopStyle{/*skipSemis*/ false, /*stopAtNull*/ true});
    // A window of one token has no text to keep, since the join below stops before the last index;
    // an empty body therefore stays an empty list.
    if (stmts.empty() && body.tokens.size() > 1) {
        // The body could not be read; its text still has to tell two bodies apart.
        const Tok &first = body.tokens.front();
        return {make<AstSimpleStmt>(first.line, body.tokens.back().line,
                                    collapseWhitespace(body.joinTokenTexts(0, body.lastIndex())))};
    }
    return stmts;
}

} // namespace pelidorn::semantic::rust
