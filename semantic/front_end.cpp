#include "semantic/front_end.h"

namespace pelidorn::semantic {

const QStringList &semanticLanguages() {
    static const QStringList names{QStringLiteral("c"),      QStringLiteral("cpp"),        QStringLiteral("dart"),
                                   QStringLiteral("python"), QStringLiteral("go"),         QStringLiteral("java"),
                                   QStringLiteral("javascript"), QStringLiteral("typescript"), QStringLiteral("rust")};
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

UsirNodePtr parseToUsir(const QString &language, const QString &text) {
    if (!semanticLanguages().contains(language))
        return nullptr;
    const FrontEnd *fe = frontEndFor(language);
    if (!fe || !fe->parse)
        return nullptr;
    return guardedParse([&] { return fe->parse(text); });
}

} // namespace pelidorn::semantic
