/*
 * Turns enum values into names and back, copies options with chosen changes, and writes options as
 * cache key text. One table per enum serves both directions: enumName indexes it by the
 * enumerator's number, and the lookups by name cast the found index back. A new option needs a
 * place in copyWith and, if it affects results, in optionsCacheKey, or results made under
 * different options would share a key.
 */
#include "engine/diff_types.h"

#include <array>

namespace pelidorn {

namespace {
// Each table follows the order of its enum, and enumName indexes it without a check, so a new
// enumerator needs its name at the same position.
constexpr std::array<const char *, 4> kAlgorithmNames{"myers", "patience", "histogram", "semantic"};
constexpr std::array<const char *, 5> kStatusNames{"same", "added", "removed", "modified", "moved"};
constexpr std::array<const char *, 9> kEntityKindNames{"function", "class",    "enum",       "import", "variable",
                                                      "constant", "typeAlias", "annotation", "other"};
constexpr std::array<const char *, 6> kComparisonTypeNames{"directory", "file", "threeWay", "git", "excel", "archive"};

template <typename E, size_t N>
std::optional<E> lookup(const std::array<const char *, N> &names, const QString &name) {
    // The match is exact, case included: "Myers" finds nothing.
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<E>(i);
    return std::nullopt;
}
} // namespace

QString enumName(DiffAlgorithm v) { return QString::fromLatin1(kAlgorithmNames[size_t(v)]); }
QString enumName(DiffStatus v) { return QString::fromLatin1(kStatusNames[size_t(v)]); }
QString enumName(EntityKind v) { return QString::fromLatin1(kEntityKindNames[size_t(v)]); }
QString enumText(DiffAlgorithm v) { return QStringLiteral("DiffAlgorithm.") + enumName(v); }
QString enumText(DiffStatus v) { return QStringLiteral("DiffStatus.") + enumName(v); }
QString enumText(EntityKind v) { return QStringLiteral("EntityKind.") + enumName(v); }

std::optional<DiffAlgorithm> diffAlgorithmFromName(const QString &name) {
    return lookup<DiffAlgorithm>(kAlgorithmNames, name);
}
std::optional<DiffStatus> diffStatusFromName(const QString &name) { return lookup<DiffStatus>(kStatusNames, name); }
std::optional<EntityKind> entityKindFromName(const QString &name) {
    return lookup<EntityKind>(kEntityKindNames, name);
}

QString enumName(ComparisonType v) { return QString::fromLatin1(kComparisonTypeNames[size_t(v)]); }
ComparisonType comparisonTypeFromName(const QString &name) {
    return lookup<ComparisonType>(kComparisonTypeNames, name).value_or(ComparisonType::file);
}

DiffOptions DiffOptions::copyWith(const DiffOptionsChanges &c) const {
    DiffOptions o = *this;
    if (c.ignoreCase) o.ignoreCase = *c.ignoreCase;
    if (c.ignoreLineEndings) o.ignoreLineEndings = *c.ignoreLineEndings;
    if (c.ignoreTrailingWhitespace) o.ignoreTrailingWhitespace = *c.ignoreTrailingWhitespace;
    if (c.ignoreWhitespace) o.ignoreWhitespace = *c.ignoreWhitespace;
    if (c.algorithm) o.algorithm = *c.algorithm;
    if (c.detectMoves) o.detectMoves = *c.detectMoves;
    if (c.anchors) o.anchors = *c.anchors;
    if (c.ignorePatterns) o.ignorePatterns = *c.ignorePatterns;
    // Unwraps only the outer optional, so a given but empty inner one clears the language.
    if (c.language) o.language = *c.language;
    if (c.secondLanguage) o.secondLanguage = *c.secondLanguage;
    if (c.ignoreHeadersFooters) o.ignoreHeadersFooters = *c.ignoreHeadersFooters;
    return o;
}

const DiffOptions &defaultDiffOptions() {
    static const DiffOptions instance;
    return instance;
}

QString optionsCacheKey(const DiffOptions &o) {
    auto bit = [](bool b) { return b ? QLatin1Char('1') : QLatin1Char('0'); };
    QString key;
    key += bit(o.ignoreCase);
    key += bit(o.ignoreLineEndings);
    key += bit(o.ignoreTrailingWhitespace);
    key += bit(o.ignoreWhitespace);
    // The algorithm enters by its number, so reordering the enumerators changes the keys.
    key += QString::number(int(o.algorithm));
    key += bit(o.detectMoves);
    // Anchors are written in list order, so the same pairs in another order give another key. The
    // pairs 3:5 and 8:9 with the other defaults give "0000213:5,8:9||||0".
    for (int i = 0; i < o.anchors.size(); ++i) {
        if (i) key += QLatin1Char(',');
        key += QString::number(o.anchors[i].leftLine) + QLatin1Char(':') + QString::number(o.anchors[i].rightLine);
    }
    key += QLatin1Char('|') + o.ignorePatterns + QLatin1Char('|') + o.language.value_or(QString()) +
           QLatin1Char('|') + o.secondLanguage.value_or(QString()) + QLatin1Char('|') + bit(o.ignoreHeadersFooters);
    return key;
}

} // namespace pelidorn
