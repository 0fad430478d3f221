/*
 * Connects the JavaScript and TypeScript parser to the shared parse entry. Both languages go
 * through one function and one conversion row, and a single flag tells them apart. Interfaces and
 * namespaces are converted by a hook in this file.
 */
#include "semantic/lang/js/js_front_end.h"

#include "semantic/lang/js/js_lexer.h"

namespace pelidorn::semantic::js {

namespace {

// Interfaces (their body is the detail) and TypeScript namespaces, whose rules stay on the
// declarations that use them.
UsirNodePtr convertOwn(const AstDecl &decl, DeclConverter &conv) {
    // Node lines count from 0 and record lines from 1; addName takes the record's line as it is.
    const int s = decl.startLine - 1;
    const int e = decl.endLine - 1;
    std::vector<UsirNodePtr> kids;
    if (auto *i = dynamic_cast<const JsInterfaceDecl *>(&decl)) {
        DeclConverter::addName(kids, i->name, decl.startLine);
        return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), {}, detailOf(decl.detail));
    }
    if (auto *ns = dynamic_cast<const JsNamespaceDecl *>(&decl)) {
        DeclConverter::addName(kids, ns->name, decl.startLine);
        conv.addMembers(kids, ns->decls);
        return makeNode(kTsNamespace, std::nullopt, s, e, std::move(kids), {}, detailOf(decl.detail));
    }
    return nullptr;
}

// The flag picks the language id, keywords and parser mode together. lexJs recognises the keyword
// sets by address, so the shared sets themselves have to be passed, not copies.
UsirNodePtr parseWith(const QString &text, bool typeScript) {
    return parseEntry(
        typeScript ? QStringLiteral("typescript") : QStringLiteral("javascript"), text, conversionRow(),
        [typeScript](const QString &t) { return JsParser(lexJs(t, typeScript ? tsKeywords() : jsKeywords()), typeScript); },
        [](JsParser &parser) { return parseJsTopLevel(parser); });
}

} // namespace

const ConversionRow &conversionRow() {
    static const ConversionRow row{
        .rules = javaScriptDescription().rules, // JavaScript and TypeScript take the same rules
        .collapseVariableText = true,
        .typeAliasTextIsValue = true,
        .ownRecord = &convertOwn};
    return row;
}

UsirNodePtr parseJavaScript(const QString &text) { return parseWith(text, false); }
UsirNodePtr parseTypeScript(const QString &text) { return parseWith(text, true); }


} // namespace pelidorn::semantic::js
