#pragma once
// The records every line comparison passes around: options, algorithm choice, row state,
// result rows, user sync points and the kind of a declaration on a semantic header row.

#include <QList>
#include <QVector>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidorn {

enum class DiffAlgorithm { myers, patience, histogram, semantic };
enum class DiffStatus { same, added, removed, modified, moved };
enum class EntityKind { function, class_, enum_, import, variable, constant, typeAlias, annotation, other };

// Value names are also the stored and command-line forms ("histogram", "typeAlias", ...).
QString enumName(DiffAlgorithm v);
QString enumName(DiffStatus v);
QString enumName(EntityKind v);
// "DiffAlgorithm.histogram", "DiffStatus.same", "EntityKind.function".
QString enumText(DiffAlgorithm v);
QString enumText(DiffStatus v);
QString enumText(EntityKind v);
std::optional<DiffAlgorithm> diffAlgorithmFromName(const QString &name);
std::optional<DiffStatus> diffStatusFromName(const QString &name);
std::optional<EntityKind> entityKindFromName(const QString &name);

// The kind of a comparison tab; stored by value name in workspace files and recent comparisons.
enum class ComparisonType { directory, file, threeWay, git, excel, archive };
QString enumName(ComparisonType v);
// A missing or unknown name reads as a file comparison.
ComparisonType comparisonTypeFromName(const QString &name);

struct AnchorPair {
    int leftLine = 0;  // 1-based
    int rightLine = 0; // 1-based
    bool operator==(const AnchorPair &) const = default;
};

// Changes for DiffOptions::copyWith. An unset member keeps the current value. For language
// and secondLanguage the outer optional is "given", the inner one the value: {std::nullopt}
// given explicitly clears the language.
struct DiffOptionsChanges {
    std::optional<bool> ignoreCase;
    std::optional<bool> ignoreLineEndings;
    std::optional<bool> ignoreTrailingWhitespace;
    std::optional<bool> ignoreWhitespace;
    std::optional<DiffAlgorithm> algorithm;
    std::optional<bool> detectMoves;
    std::optional<QList<AnchorPair>> anchors;
    std::optional<QString> ignorePatterns;
    std::optional<std::optional<QString>> language;
    std::optional<std::optional<QString>> secondLanguage;
    std::optional<bool> ignoreHeadersFooters;
};

struct DiffOptions {
    bool ignoreCase = false;
    bool ignoreLineEndings = false;
    bool ignoreTrailingWhitespace = false;
    bool ignoreWhitespace = false;
    DiffAlgorithm algorithm = DiffAlgorithm::histogram;
    bool detectMoves = true;
    QList<AnchorPair> anchors;
    QString ignorePatterns;
    std::optional<QString> language;
    std::optional<QString> secondLanguage;
    bool ignoreHeadersFooters = false;

    bool operator==(const DiffOptions &) const = default;

    DiffOptions copyWith(const DiffOptionsChanges &changes) const;

    DiffOptions withIgnoreCase(bool v) const { auto c = *this; c.ignoreCase = v; return c; }
    DiffOptions withIgnoreLineEndings(bool v) const { auto c = *this; c.ignoreLineEndings = v; return c; }
    DiffOptions withIgnoreTrailingWhitespace(bool v) const { auto c = *this; c.ignoreTrailingWhitespace = v; return c; }
    DiffOptions withIgnoreWhitespace(bool v) const { auto c = *this; c.ignoreWhitespace = v; return c; }
    DiffOptions withAlgorithm(DiffAlgorithm v) const { auto c = *this; c.algorithm = v; return c; }
    DiffOptions withDetectMoves(bool v) const { auto c = *this; c.detectMoves = v; return c; }
    DiffOptions withAnchors(QList<AnchorPair> v) const { auto c = *this; c.anchors = std::move(v); return c; }
    DiffOptions withIgnorePatterns(QString v) const { auto c = *this; c.ignorePatterns = std::move(v); return c; }
    DiffOptions withLanguage(std::optional<QString> v) const { auto c = *this; c.language = std::move(v); return c; }
    DiffOptions withSecondLanguage(std::optional<QString> v) const { auto c = *this; c.secondLanguage = std::move(v); return c; }
    DiffOptions withIgnoreHeadersFooters(bool v) const { auto c = *this; c.ignoreHeadersFooters = v; return c; }
};

// The shared instance with every default.
const DiffOptions &defaultDiffOptions();

// The options' part of the result cache key, e.g. "000021||||0" for the defaults.
QString optionsCacheKey(const DiffOptions &options);

struct DiffLine {
    std::optional<int> leftLine;   // 1-based
    std::optional<int> rightLine;  // 1-based
    std::optional<QString> leftText;
    std::optional<QString> rightText;
    DiffStatus status = DiffStatus::same;
    std::optional<int> moveId;
    std::optional<int> groupId;
    bool isGroupStart = false;
    bool isEntityHeader = false;
    std::optional<QString> entityName;
    std::optional<EntityKind> entityKind;
    std::optional<QStringList> normRules;

    bool operator==(const DiffLine &) const = default;

    static DiffLine same(int leftLine, int rightLine, const QString &leftText, const QString &rightText) {
        return make(leftLine, rightLine, leftText, rightText, DiffStatus::same);
    }
    static DiffLine modified(int leftLine, int rightLine, const QString &leftText, const QString &rightText) {
        return make(leftLine, rightLine, leftText, rightText, DiffStatus::modified);
    }
    static DiffLine removed(int leftLine, const QString &leftText) {
        return make(leftLine, std::nullopt, leftText, std::nullopt, DiffStatus::removed);
    }
    static DiffLine added(int rightLine, const QString &rightText) {
        return make(std::nullopt, rightLine, std::nullopt, rightText, DiffStatus::added);
    }

private:
    static DiffLine make(std::optional<int> leftLine, std::optional<int> rightLine, std::optional<QString> leftText,
                         std::optional<QString> rightText, DiffStatus status) {
        DiffLine d;
        d.leftLine = leftLine;
        d.rightLine = rightLine;
        d.leftText = std::move(leftText);
        d.rightText = std::move(rightText);
        d.status = status;
        return d;
    }
};

// The rows of a comparison, one block for all of them: a large comparison has millions of rows,
// and a row of its own on the heap each (Qt 5's QList of a large type) would make them as many
// allocations to make, copy and free.
using DiffRows = QVector<DiffLine>;

} // namespace pelidorn

// A row holds nothing that points into itself (its texts are Qt's shared strings behind one
// pointer each, its optionals plain storage), so a block of rows may move by copying its bytes.
Q_DECLARE_TYPEINFO(pelidorn::DiffLine, Q_RELOCATABLE_TYPE);
