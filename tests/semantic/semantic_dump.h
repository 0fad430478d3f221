#pragma once
// Compact text forms of semantic trees and token lists, so that front-end tests can state whole
// expected shapes in one line.

#include "semantic/tokens.h"
#include "semantic/usir_node.h"

#include <QStringList>

#include <ostream>

namespace pelidorn::semantic::testing {

// "kind:value[child, child]", with the "usir." prefix dropped.
inline QString dump(const UsirNode &node) {
    const QString &kind = nodeKindName(node.kind);
    QString out = kind.startsWith(QLatin1String("usir.")) ? kind.mid(5) : kind;
    if (node.value)
        out += QLatin1Char(':') + *node.value;
    if (!node.children.empty()) {
        QStringList kids;
        for (const auto &child : node.children)
            kids.append(dump(*child));
        out += QLatin1Char('[') + kids.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return out;
}

// The top-level declarations of a root, one dump each; "null" for no root.
inline QStringList dumpDecls(const UsirNodePtr &root) {
    if (!root)
        return {QStringLiteral("null")};
    QStringList out;
    for (const auto &child : root->children)
        out.append(dump(*child));
    return out;
}

// "kind:text" per token, the eof token left out.
inline QString dumpTokens(const TokList &tokens) {
    QStringList out;
    for (const Tok &t : tokens)
        if (t.kind != TokKind::eof)
            out.append(tokKindName(t.kind) + QLatin1Char(':') + t.text.toString());
    return out.join(QLatin1Char(' '));
}

} // namespace pelidorn::semantic::testing

// Readable QString values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
