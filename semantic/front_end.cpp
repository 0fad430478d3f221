#include "semantic/front_end.h"

#include "semantic/arena.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSemantic, "pelidorn.semantic")

namespace pelidorn::semantic {

const QStringList &semanticLanguages() {
    static const QStringList names = [] {
        QStringList out;
        for (const FrontEnd &frontEnd : frontEnds())
            out.append(frontEnd.language);
        return out;
    }();
    return names;
}

bool isSemanticLanguage(const std::optional<QString> &language) {
    return language && semanticLanguages().contains(*language);
}

const FrontEnd *frontEndFor(const QString &language) {
    for (const FrontEnd &fe : frontEnds())
        if (fe.language == language)
            return &fe;
    return nullptr;
}

const LineSyntax &lineSyntaxFor(const QString &language) {
    static const LineSyntax fallback;
    const FrontEnd *fe = frontEndFor(language);
    return fe ? fe->lineSyntax : fallback;
}

void logFallback(const QString &language, const char *reason) {
    qCInfo(lcSemantic, "%s: line comparison instead of the semantic one: %s", qUtf8Printable(language), reason);
}

UsirNodePtr parseToUsir(const QString &language, const QString &text) {
    const FrontEnd *fe = frontEndFor(language);
    if (!fe || !fe->parse)
        return nullptr;
    // The records and the tree of this parse come from one arena.
    ParseArenaScope arena;
    return guardedParse(language, [&] { return fe->parse(text); });
}

} // namespace pelidorn::semantic
