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

// Node kinds: the shared ones and those a front end adds, one enum with one table of names
// (usir_node.cpp). The name is what the kind is called in dumps and logs; the comparison works
// on the enum value only.
enum class NodeKind : quint8 {
    file,
    function,
    class_,
    enum_,
    import,
    variable,
    constant,
    typeAlias,
    annotation,
    name,
    expr,
    return_,
    while_,
    if_,
    block,
    // Kinds of one front end.
    cPrototype,
    cPreprocessorBlock,
    cppNamespace,
    rustPrototype,
    rustMacro,
    rustModule,
    tsNamespace,
};

// "usir.function", "rust.module", ...
const QString &nodeKindName(NodeKind kind);
// The kind of a name ("rust.module"); throws std::logic_error for a name no kind has.
NodeKind nodeKindNamed(const QString &name);
// Whether a child of this kind names its parent (the entity name on a header row).
bool isNameKind(NodeKind kind);

inline bool operator==(NodeKind kind, const QString &name) { return nodeKindName(kind) == name; }
inline bool operator==(const QString &name, NodeKind kind) { return nodeKindName(kind) == name; }
inline bool operator!=(NodeKind kind, const QString &name) { return !(kind == name); }
inline bool operator!=(const QString &name, NodeKind kind) { return !(kind == name); }

namespace usir {
inline constexpr NodeKind file = NodeKind::file;
inline constexpr NodeKind function = NodeKind::function;
inline constexpr NodeKind class_ = NodeKind::class_;
inline constexpr NodeKind enum_ = NodeKind::enum_;
inline constexpr NodeKind import = NodeKind::import;
inline constexpr NodeKind variable = NodeKind::variable;
inline constexpr NodeKind constant = NodeKind::constant;
inline constexpr NodeKind typeAlias = NodeKind::typeAlias;
inline constexpr NodeKind annotation = NodeKind::annotation;
inline constexpr NodeKind name = NodeKind::name;
inline constexpr NodeKind expr = NodeKind::expr;
inline constexpr NodeKind return_ = NodeKind::return_;
inline constexpr NodeKind while_ = NodeKind::while_;
inline constexpr NodeKind if_ = NodeKind::if_;
inline constexpr NodeKind block = NodeKind::block;
} // namespace usir

// Attribute keys.
inline const QString kAttrNormRules = QStringLiteral("normRules");
inline const QString kAttrPackage = QStringLiteral("package");

// Immutable once made; the structural hash is computed in the constructor from kind, value,
// detail and the children's hashes (never from lines or attrs), so equal code on other lines
// hashes equal.
struct UsirNode {
    NodeKind kind;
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

    UsirNode(NodeKind kind, std::optional<QString> value, int startLine, int endLine,
             std::vector<UsirNodePtr> children = {}, QVariantMap attrs = {},
             std::optional<QString> detail = std::nullopt);
    // The same, taking the parts over from the caller's objects (makeNode builds every node
    // this way, so that its parts are moved once, not once per layer).
    struct TakeParts {};
    UsirNode(TakeParts, NodeKind kind, std::optional<QString> &&value, int startLine, int endLine,
             std::vector<UsirNodePtr> &&children, QVariantMap &&attrs, std::optional<QString> &&detail);

    // The "normRules" attribute, empty when absent.
    QStringList normRules() const;
};

UsirNodePtr makeNode(NodeKind kind, std::optional<QString> value, int startLine, int endLine,
                     std::vector<UsirNodePtr> children = {}, QVariantMap attrs = {},
                     std::optional<QString> detail = std::nullopt);
// The same with the kind given by its name.
UsirNodePtr makeNode(const QString &kindName, std::optional<QString> value, int startLine, int endLine,
                     std::vector<UsirNodePtr> children = {}, QVariantMap attrs = {},
                     std::optional<QString> detail = std::nullopt);

// Deterministic 64-bit hash of a text's UTF-16 code units.
qint64 textHash(const QString &text);

// The kind shown on an entity header row.
EntityKind entityKindOf(const UsirNode &node);

} // namespace pelidorn::semantic
