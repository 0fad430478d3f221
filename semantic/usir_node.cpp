#include "semantic/usir_node.h"

namespace pelidorn::semantic {

qint64 textHash(const QString &text) {
    // FNV-1a over the code units, then a full-avalanche finaliser so that short texts spread.
    quint64 h = 1469598103934665603ULL;
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return qint64(h);
}

UsirNode::UsirNode(QString k, std::optional<QString> v, int s, int e, std::vector<UsirNodePtr> c, QVariantMap a,
                   std::optional<QString> d)
    : kind(std::move(k)), value(std::move(v)), startLine(s), endLine(e), children(std::move(c)),
      attrs(std::move(a)), detail(std::move(d)) {
    // Unsigned arithmetic wraps like two's complement without undefined behaviour.
    quint64 h = quint64(textHash(kind));
    if (value)
        h = h * 31 + quint64(textHash(*value));
    if (detail)
        // Mixed apart from the value's term, so a detail never reads like an equal value.
        h = h * 31 + (quint64(textHash(*detail)) ^ 0x9e3779b97f4a7c15ULL) * 0x2545f4914f6cdd1dULL;
    for (const auto &child : children)
        h = h * 31 + quint64(child->hash);
    hash = qint64(h);
}

QStringList UsirNode::normRules() const {
    auto it = attrs.constFind(kAttrNormRules);
    return it == attrs.constEnd() ? QStringList() : it->toStringList();
}

UsirNodePtr makeNode(QString kind, std::optional<QString> value, int startLine, int endLine,
                     std::vector<UsirNodePtr> children, QVariantMap attrs, std::optional<QString> detail) {
    return std::make_shared<const UsirNode>(std::move(kind), std::move(value), startLine, endLine,
                                            std::move(children), std::move(attrs), std::move(detail));
}

EntityKind entityKindOf(const UsirNode &node) {
    const QString &k = node.kind;
    if (k == usir::function) return EntityKind::function;
    if (k == usir::class_) return EntityKind::class_;
    if (k == usir::enum_) return EntityKind::enum_;
    if (k == usir::import) return EntityKind::import;
    if (k == usir::variable) return EntityKind::variable;
    if (k == usir::constant) return EntityKind::constant;
    if (k == usir::typeAlias) return EntityKind::typeAlias;
    if (k == usir::annotation) return EntityKind::annotation;
    return EntityKind::other;
}

} // namespace pelidorn::semantic
