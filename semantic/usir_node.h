#pragma once
// The language-neutral tree that every front end builds and the matcher pairs.

#include "engine/diff_types.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace pelidorn::semantic {

struct UsirNode;
using UsirNodePtr = std::shared_ptr<const UsirNode>;

// Node kinds shared by every front end; a front end adds its own ("go.x", "rust.module", ...).
namespace usir {
inline const QString file = QStringLiteral("usir.file");
inline const QString function = QStringLiteral("usir.function");
inline const QString class_ = QStringLiteral("usir.class");
inline const QString enum_ = QStringLiteral("usir.enum");
inline const QString import = QStringLiteral("usir.import");
inline const QString variable = QStringLiteral("usir.variable");
inline const QString constant = QStringLiteral("usir.constant");
inline const QString typeAlias = QStringLiteral("usir.type_alias");
inline const QString annotation = QStringLiteral("usir.annotation");
inline const QString name = QStringLiteral("usir.name");
inline const QString expr = QStringLiteral("usir.expr");
inline const QString return_ = QStringLiteral("usir.return");
inline const QString while_ = QStringLiteral("usir.while");
inline const QString if_ = QStringLiteral("usir.if");
inline const QString block = QStringLiteral("usir.block");
} // namespace usir

// Attribute keys.
inline const QString kAttrNormRules = QStringLiteral("normRules");
inline const QString kAttrPackage = QStringLiteral("package");

// Immutable once made; the structural hash is computed in the constructor from kind, value,
// detail and the children's hashes (never from lines or attrs), so equal code on other lines
// hashes equal.
struct UsirNode {
    QString kind;
    std::optional<QString> value;
    int startLine = 0; // 0-based, inclusive
    int endLine = 0;   // 0-based, inclusive
    std::vector<UsirNodePtr> children;
    qint64 hash = 0;
    QVariantMap attrs; // empty means absent
    // Normalised text of what carries meaning but has no node of its own: a function's
    // signature, a loop header, an if's initialiser, the value a folded guard returned. It
    // counts in the hash so that a change there is never taken for an unchanged declaration.
    std::optional<QString> detail;

    UsirNode(QString kind, std::optional<QString> value, int startLine, int endLine,
             std::vector<UsirNodePtr> children = {}, QVariantMap attrs = {},
             std::optional<QString> detail = std::nullopt);

    // The "normRules" attribute, empty when absent.
    QStringList normRules() const;
};

UsirNodePtr makeNode(QString kind, std::optional<QString> value, int startLine, int endLine,
                     std::vector<UsirNodePtr> children = {}, QVariantMap attrs = {},
                     std::optional<QString> detail = std::nullopt);

// Deterministic 64-bit hash of a text's UTF-16 code units.
qint64 textHash(const QString &text);

// The kind shown on an entity header row.
EntityKind entityKindOf(const UsirNode &node);

} // namespace pelidorn::semantic
