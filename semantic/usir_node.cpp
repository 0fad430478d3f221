/*
 * Builds the nodes of the semantic tree and computes each node's hash once, in its constructor,
 * from its kind, value, detail and the hashes of its children. Trees therefore grow bottom up:
 * children are finished nodes before their parent is made, and a parent takes over the pointers it
 * is given. The makeNode functions all end in makeNodeFrom, which picks the current parse arena or
 * the heap for the node and its child array together. Line numbers and attributes stay out of the
 * hash, so equal content at different places hashes alike.
 */
#include "semantic/usir_node.h"

#include "semantic/arena.h"

#include <array>
#include <cstring>
#include <new>
#include <stdexcept>

namespace pelidorn::semantic {

namespace {

// The steps of the text hash, shared by textHash and the table of kinds made at compile time.
constexpr quint64 mix(quint64 a, quint64 b) {
    // The full 128-bit product is needed: folding its high half into the low half lets the upper
    // input bits reach the lower result bits, which a plain 64-bit product would lose.
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return quint64(product) ^ quint64(product >> 64);
}
constexpr quint64 hashStart(qsizetype length) { return mix(quint64(length) ^ 0x9e3779b97f4a7c15ULL, 0xff51afd7ed558ccdULL); }
constexpr quint64 hashStep(quint64 h, quint64 fourUnits) { return mix(h ^ fourUnits, 0xa0761d6478bd642fULL); }
constexpr quint64 hashEnd(quint64 h, quint64 tail) {
    h = mix(h ^ tail ^ 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// textHash of a Latin-1 text, at compile time.
constexpr quint64 latin1TextHash(const char *text) {
    qsizetype n = 0;
    while (text[n])
        ++n;
    // Going through unsigned char keeps a character above 127 from being sign-extended over the
    // neighbouring units.
    auto unit = [&](qsizetype i) { return quint64(static_cast<unsigned char>(text[i])); };
    quint64 h = hashStart(n);
    qsizetype i = 0;
    for (; n - i >= 4; i += 4)
        h = hashStep(h, unit(i) | unit(i + 1) << 16 | unit(i + 2) << 32 | unit(i + 3) << 48);
    quint64 tail = 0;
    for (qsizetype k = 0; i + k < n; ++k)
        tail |= unit(i + k) << (16 * k);
    return hashEnd(h, tail);
}

// Position is the NodeKind value, so entries must keep the enum's order; the assertion below
// compares only the counts. The spelling matters too: it seeds node hashes and is what
// nodeKindNamed matches, so renaming an entry changes both.
constexpr const char *kKindNames[] = {
    "usir.file",     "usir.function",  "usir.class",     "usir.enum",           "usir.import",
    "usir.variable", "usir.constant",  "usir.type_alias", "usir.annotation",    "usir.name",
    "usir.expr",     "usir.return",    "usir.while",     "usir.if",             "usir.block",
    "c.prototype",   "c.preprocessor_block", "cpp.namespace", "rust.prototype", "rust.macro",
    "rust.module",   "ts.namespace",  "python.block",
};
static_assert(std::size(kKindNames) == size_t(NodeKind::pythonBlock) + 1, "one name per kind");

// What the hash of a node of each kind starts from: the text hash of the kind's name, a
// constant table so that making a node reads no lazily made one.
constexpr auto kKindSeeds = [] {
    std::array<quint64, std::size(kKindNames)> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = latin1TextHash(kKindNames[i]);
    return out;
}();

} // namespace

qint64 textHash(const QString &text) {
    // Four code units per step, each step one 64x64->128-bit product folded to 64 bits (the
    // length goes in first, so texts that differ only by trailing zero units differ), then a
    // full-avalanche finaliser.
    const ushort *p = reinterpret_cast<const ushort *>(text.constData());
    qsizetype n = text.size();
    quint64 h = hashStart(n);
    for (; n >= 4; n -= 4, p += 4) {
        quint64 four;
        // Copied rather than read through a cast pointer, because the text is only guaranteed to
        // be aligned for 16-bit units.
        std::memcpy(&four, p, sizeof four);
        h = hashStep(h, four);
    }
    quint64 tail = 0;
    // One to three units are left here, and the cases fall through to gather them. With "abcde"
    // the loop takes "abcd" and case 1 adds "e"; an empty text skips both and hashes its length
    // alone.
    switch (n) {
    case 3: tail |= quint64(p[2]) << 32; [[fallthrough]];
    case 2: tail |= quint64(p[1]) << 16; [[fallthrough]];
    case 1: tail |= quint64(p[0]); break;
    default: break;
    }
    return qint64(hashEnd(h, tail));
}

namespace {

struct KindEntry {
    QString name;
    bool names; // a child of this kind names its parent
};

// Built on the first call, with initialisation that the language makes safe between threads, and
// never changed afterwards. The references nodeKindName hands out point into it.
const std::array<KindEntry, std::size(kKindNames)> &kindTable() {
    static const auto table = [] {
        std::array<KindEntry, std::size(kKindNames)> out;
        for (size_t i = 0; i < out.size(); ++i) {
            const QString name = QString::fromLatin1(kKindNames[i]);
            out[i] = KindEntry{name, name == QLatin1String("identifier") || name == QLatin1String("type_identifier") ||
                                         name.contains(QLatin1String("name"))};
        }
        return out;
    }();
    return table;
}

} // namespace

const QString &nodeKindName(NodeKind kind) { return kindTable()[size_t(kind)].name; }
// A linear, case-sensitive search over the full name, prefix included: "usir.if" is found, "if"
// throws.
NodeKind nodeKindNamed(const QString &name) {
    const auto &table = kindTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return NodeKind(i);
    throw std::logic_error("no node kind has this name");
}

bool isNameKind(NodeKind kind) { return kindTable()[size_t(kind)].names; }

// Each thread has its own stack, so the returned reference must not be handed to another thread.
std::vector<UsirNodePtr> &KidStack::threadStack() {
    thread_local std::vector<UsirNodePtr> stack;
    return stack;
}

// The pointers are destroyed by hand because they were placed into raw storage. Their references
// are dropped in both cases, but only heap storage is released here; an arena keeps its own
// memory.
NodeChildren::~NodeChildren() {
    for (std::uint32_t i = 0; i < size_; ++i)
        data_[i].~UsirNodePtr();
    if (onHeap_)
        ::operator delete(data_);
}

// Moves the pointers out of `kids`, leaving null ones behind in the caller's storage. It expects
// an empty list, as it overwrites data_ without releasing anything.
inline void NodeChildren::take(ParseArena *arena, std::span<UsirNodePtr> kids) {
    if (kids.empty())
        return;
    if (kids.size() > UINT32_MAX)
        throw std::length_error("too many children");
    const size_t bytes = kids.size() * sizeof(UsirNodePtr);
    if (arena) {
        data_ = static_cast<UsirNodePtr *>(arena->allocateHeld(bytes, alignof(UsirNodePtr)));
    } else {
        data_ = static_cast<UsirNodePtr *>(::operator new(bytes));
        onHeap_ = true;
    }
    // The size grows with each pointer constructed, so the destructor covers exactly the elements
    // that exist.
    for (auto &kid : kids)
        new (data_ + size_++) UsirNodePtr(std::move(kid));
}

// Passes no arena, so the child array goes on the heap even while a parse arena is current.
UsirNode::UsirNode(NodeKind k, std::optional<QString> v, int s, int e, std::vector<UsirNodePtr> c, QVariantMap a,
                   std::optional<QString> d)
    : UsirNode(TakeParts(), nullptr, k, std::move(v), s, e, std::span<UsirNodePtr>(c), std::move(a), std::move(d)) {}

UsirNode::UsirNode(TakeParts, ParseArena *arena, NodeKind k, std::optional<QString> &&v, int s, int e,
                   std::span<UsirNodePtr> c, QVariantMap &&a, std::optional<QString> &&d)
    : kind(k), value(std::move(v)), startLine(s), endLine(e), attrs(std::move(a)), detail(std::move(d)) {
    // Comes before the hashing, which must read `children`: the entries of `c` are null after the
    // move.
    children.take(arena, c);
    // Unsigned arithmetic wraps like two's complement without undefined behaviour.
    quint64 h = kKindSeeds[size_t(kind)];
    // An absent value skips this step while an empty one still takes it, so the two do not start
    // the child hashes from the same state.
    if (value)
        h = h * 31 + quint64(textHash(*value));
    if (detail)
        // Mixed apart from the value's term, so a detail never reads like an equal value.
        h = h * 31 + (quint64(textHash(*detail)) ^ 0x9e3779b97f4a7c15ULL) * 0x2545f4914f6cdd1dULL;
    // Child order counts: from h, children a and b give 961h + 31a + b, and swapping them gives
    // 961h + 31b + a.
    for (const auto &child : children)
        h = h * 31 + quint64(child->hash);
    hash = qint64(h);
}

QStringList UsirNode::normRules() const {
    auto it = attrs.constFind(kAttrNormRules);
    return it == attrs.constEnd() ? QStringList() : it->toStringList();
}

// The pointers in `children` are moved out, so a caller that still needs them must pass a copy.
UsirNodePtr makeNodeFrom(NodeKind kind, std::optional<QString> value, int startLine, int endLine,
                         std::span<UsirNodePtr> children, QVariantMap attrs, std::optional<QString> detail) {
    // The node and its children's list come from the same arena (or both from the heap).
    if (ParseArena *arena = ParseArena::current())
        return std::allocate_shared<const UsirNode>(ArenaAllocator<char>(arena), UsirNode::TakeParts(), arena, kind,
                                                    std::move(value), startLine, endLine, children, std::move(attrs),
                                                    std::move(detail));
    return std::make_shared<const UsirNode>(UsirNode::TakeParts(), nullptr, kind, std::move(value), startLine,
                                            endLine, children, std::move(attrs), std::move(detail));
}

UsirNodePtr makeNode(NodeKind kind, std::optional<QString> value, int startLine, int endLine,
                     std::vector<UsirNodePtr> children, QVariantMap attrs, std::optional<QString> detail) {
    // The span views the by-value parameter, which lives until this call returns.
    return makeNodeFrom(kind, std::move(value), startLine, endLine, std::span<UsirNodePtr>(children),
                        std::move(attrs), std::move(detail));
}

UsirNodePtr makeNode(const QString &kindName, std::optional<QString> value, int startLine, int endLine,
                     std::vector<UsirNodePtr> children, QVariantMap attrs, std::optional<QString> detail) {
    return makeNode(nodeKindNamed(kindName), std::move(value), startLine, endLine, std::move(children),
                    std::move(attrs), std::move(detail));
}

// Kinds without an entity of their own, such as expressions, blocks and the language-specific ones
// like "c.prototype", come out as `other`; so does a new NodeKind until it gets a case here.
EntityKind entityKindOf(const UsirNode &node) {
    switch (node.kind) {
    case NodeKind::function: return EntityKind::function;
    case NodeKind::class_: return EntityKind::class_;
    case NodeKind::enum_: return EntityKind::enum_;
    case NodeKind::import: return EntityKind::import;
    case NodeKind::variable: return EntityKind::variable;
    case NodeKind::constant: return EntityKind::constant;
    case NodeKind::typeAlias: return EntityKind::typeAlias;
    case NodeKind::annotation: return EntityKind::annotation;
    default: return EntityKind::other;
    }
}

} // namespace pelidorn::semantic
