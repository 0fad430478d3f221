#pragma once
// The one converter from declaration records (semantic/ast.h) to the language-neutral tree, and
// the one parse entry every front end runs.
//
// A language is described to the converter by a ConversionRow: its rewrite rules, the few ways
// it writes a shared record's node differently (kept so that every language's tree stays as it
// was), and two hooks for what only it has: the records of its own (C++ namespaces, Rust
// modules, TypeScript namespaces, ...) and the marks it puts after a shared record's name
// (a C or Rust prototype, Java annotations, Python decorators).

#include "semantic/ast.h"
#include "semantic/front_end.h"
#include "semantic/parser_base.h"
#include "semantic/rewrite_rules.h"

#include <vector>

namespace pelidorn::semantic {

class DeclConverter;

struct ConversionRow {
    // The converter rules the language applies to function bodies: a copy of its description's.
    RuleSet rules;

    // A variable's value is its record's text, with runs of white space collapsed or as it is;
    // an empty text gives no value, or an empty one.
    bool collapseVariableText = false;
    bool emptyVariableTextIsValue = false;
    // A type alias's type text becomes its value (else only its detail counts).
    bool typeAliasTextIsValue = false;
    // An import's path with runs of white space collapsed (a whole statement) or as it is.
    bool collapseImportPath = false;

    // The node of a record only this language has, or null when the record is a shared one. A
    // record of the language's own must not derive from a shared record (those are converted
    // first); recursing goes through DeclConverter::convert, which bounds the depth.
    UsirNodePtr (*ownRecord)(const AstDecl &decl, DeclConverter &converter) = nullptr;
    // Appends what the language puts after a shared record's name node (a prototype mark,
    // annotations, decorators); called for functions, variables, type aliases, enums and classes.
    void (*marks)(const AstDecl &decl, std::vector<UsirNodePtr> &kids) = nullptr;
};

// Converts the records of one file. Every recursion passes through convert(), which takes the
// depth guard (ParseDepthError beyond kMaxNestingDepth).
class DeclConverter {
public:
    explicit DeclConverter(const ConversionRow &row) : row_(row) {}

    UsirNodePtr convert(const AstDecl &decl);
    // The "usir.file" root over the converted records, lines 0 .. max(0, lineCount - 1).
    // `directives` (the directive comments the scan noted, in order) become annotations: of the
    // record whose lines hold one, else of the file, where they stand.
    UsirNodePtr convertFile(const AstDeclList &decls, int lineCount, QVariantMap attrs = {},
                            const std::vector<Tok> &directives = {});

    // Helpers for a language's hooks.
    // The name node on the declaration's first line, when the record has a name.
    static void addName(std::vector<UsirNodePtr> &kids, const std::optional<QString> &name, int line);
    // Converts members in order, gathering the rules their nodes carry.
    void addMembers(std::vector<UsirNodePtr> &kids, QStringList &rules, const AstDeclList &members);
    // Converts members in order; the rules used inside stay on the members that use them.
    void addMembers(std::vector<UsirNodePtr> &kids, const AstDeclList &members);

    const ConversionRow &row() const { return row_; }

private:
    UsirNodePtr convertShared(const AstDecl &decl);

    const ConversionRow &row_;
    int depth_ = 0;
};

// The parse entry of every language: lex and read the top level (`makeParser(text)` gives the
// parser, `readTopLevel(parser)` its records), refuse a text with too many failed items,
// convert with the language's row. All of it runs in guardedParse, so a failure that the input
// causes gives null and a log line saying why. `fileAttrs(parser)` gives the root's attributes.
struct NoFileAttrs {
    template <class Parser> QVariantMap operator()(const Parser &) const { return {}; }
};

// Annotation nodes on `line` (1-based), one per name (white space collapsed when `collapse`):
// a language's marks after a declaration's name (Java annotations, Python decorators).
void appendAnnotations(std::vector<UsirNodePtr> &kids, const QStringList &names, int line, bool collapse = false);

// A text's top-level declarations, with how many items were read and how many failed (no
// failure rule applied): what a front end's tests look at.
struct ParsedDecls {
    AstDeclList decls;
    int parsedCount = 0;
    int failedCount = 0;
};

// The declarations of `text` as parser `Parser`, made from the tokens `lex(text)`, reads them.
template <class Parser, class Lex, class ReadTopLevel>
ParsedDecls parsedDeclsOf(const QString &text, Lex lex, ReadTopLevel readTopLevel) {
    Parser parser(lex(text));
    ParsedDecls result;
    result.decls = readTopLevel(parser);
    result.parsedCount = parser.parsedCount;
    result.failedCount = parser.failedCount;
    return result;
}

template <class MakeParser, class ReadTopLevel, class FileAttrs = NoFileAttrs>
UsirNodePtr parseEntry(const QString &language, const QString &text, const ConversionRow &row, MakeParser makeParser,
                       ReadTopLevel readTopLevel, FileAttrs fileAttrs = {}) {
    return guardedParse(language, [&]() -> UsirNodePtr {
        auto parser = makeParser(text); // a prvalue: the parser is made in place, never moved
        AstDeclList decls = readTopLevel(parser);
        requireFewFailures(parser.parsedCount, parser.failedCount);
        return DeclConverter(row).convertFile(decls, lineCountOf(text), fileAttrs(parser),
                                              parser.ownedTokens().directives());
    });
}

} // namespace pelidorn::semantic
