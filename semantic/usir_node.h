#pragma once
// The language-neutral tree that every front end builds and the matcher pairs.

#include "engine/diff_types.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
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
    pythonBlock,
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

class ParseArena;

// A node's children: a fixed list that the node owns. A node made in a parse's arena keeps the
// list in that arena too (the node's own reference keeps the arena alive), so that tearing a
// tree down frees no list per node.
class NodeChildren {
public:
    using value_type = UsirNodePtr;
    using const_iterator = const UsirNodePtr *;
    using iterator = const UsirNodePtr *;

    NodeChildren() = default;
    NodeChildren(const NodeChildren &) = delete;
    NodeChildren &operator=(const NodeChildren &) = delete;
    ~NodeChildren();

    const UsirNodePtr *begin() const { return data_; }
    const UsirNodePtr *end() const { return data_ + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const UsirNodePtr &operator[](size_t i) const { return data_[i]; }
    const UsirNodePtr &at(size_t i) const {
        if (i >= size_)
            throw std::out_of_range("no child at this index");
        return data_[i];
    }
    const UsirNodePtr &front() const { return data_[0]; }
    const UsirNodePtr &back() const { return data_[size_ - 1]; }

private:
    friend struct UsirNode;
    // Takes the pointers over from `kids`: into `arena` when given, else into a heap block.
    void take(ParseArena *arena, std::span<UsirNodePtr> kids);

    UsirNodePtr *data_ = nullptr;
    std::uint32_t size_ = 0;
    bool onHeap_ = false;
};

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
    NodeChildren children;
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
    // this way, so that its parts are moved once, not once per layer); the children's list goes
    // into `arena` when given (the node must then be made in that arena).
    struct TakeParts {};
    UsirNode(TakeParts, ParseArena *arena, NodeKind kind, std::optional<QString> &&value, int startLine,
             int endLine, std::span<UsirNodePtr> children, QVariantMap &&attrs, std::optional<QString> &&detail);
    UsirNode(const UsirNode &) = delete;
    UsirNode &operator=(const UsirNode &) = delete;

    // The "normRules" attribute, empty when absent.
    QStringList normRules() const;
};

UsirNodePtr makeNode(NodeKind kind, std::optional<QString> value, int startLine, int endLine,
                     std::vector<UsirNodePtr> children = {}, QVariantMap attrs = {},
                     std::optional<QString> detail = std::nullopt);
// The same, taking the children over from `children` (left holding null pointers): a caller
// that gathers them in a reused buffer makes no list of its own.
UsirNodePtr makeNodeFrom(NodeKind kind, std::optional<QString> value, int startLine, int endLine,
                         std::span<UsirNodePtr> children, QVariantMap attrs = {},
                         std::optional<QString> detail = std::nullopt);
// The same with the kind given by its name.
UsirNodePtr makeNode(const QString &kindName, std::optional<QString> value, int startLine, int endLine,
                     std::vector<UsirNodePtr> children = {}, QVariantMap attrs = {},
                     std::optional<QString> detail = std::nullopt);

// One thread's stack of the children of nodes being built: a node pushes its children above
// those of the nodes it is nested in and gives them to its node (makeNodeFrom), so that
// building a node makes no list of its own. Whatever a scope pushed is popped when it ends,
// also when a child throws. Nested scopes must end before their parent pushes again.
class KidStack {
public:
    KidStack() : stack_(threadStack()), mark_(stack_.size()) {}
    ~KidStack() { stack_.resize(mark_); }
    KidStack(const KidStack &) = delete;
    KidStack &operator=(const KidStack &) = delete;

    void push(UsirNodePtr &&kid) { stack_.push_back(std::move(kid)); }
    // The whole stack, for code that only appends to a list of children (this scope's are on
    // top, so what it appends is this scope's).
    std::vector<UsirNodePtr> &appendTarget() { return stack_; }
    std::span<UsirNodePtr> mine() { return std::span<UsirNodePtr>(stack_).subspan(mark_); }
    size_t size() const { return stack_.size() - mark_; }

private:
    static std::vector<UsirNodePtr> &threadStack();
    std::vector<UsirNodePtr> &stack_;
    size_t mark_;
};

// Deterministic 64-bit hash of a text's UTF-16 code units.
qint64 textHash(const QString &text);

// The kind shown on an entity header row.
EntityKind entityKindOf(const UsirNode &node);

} // namespace pelidorn::semantic
