/*
 * Turns a locale string into one of seven language tables. languageOf reduces the spelling to an
 * enum value, and two paths lead on from there: lookupAppLocalizations and the delegate's load
 * build a fresh table or throw, while appLocalizationsOf and setAppLocale work with shared tables
 * and fall back to English. The current language is one atomic value, written by setAppLocale and
 * read by the appLocalizationsOf overload without arguments.
 */
#include "l10n/app_localizations.h"

#include "l10n/message_format.h"

#include <atomic>

namespace pelidorn {

namespace {

// The order must match supportedAppLocales() and the array in sharedTable, because the values
// serve as indexes into both: "pt_BR" reduces to "pt", found at index 5, which is cast to pt.
enum Language { de, en, es, fr, ja, pt, zh, unsupported };

Language languageOf(const QString &locale) {
    // A chain of seven comparisons per load, in the listed order.
    const QString code = localeLanguageCode(locale);
    const QStringList &codes = supportedAppLocales();
    for (int i = 0; i < codes.size(); ++i) {
        if (code == codes[i])
            return Language(i);
    }
    return unsupported;
}

// The language must be one of the seven, because its code is read from the list by index before
// the switch runs.
std::shared_ptr<const AppLocalizations> makeTable(Language language) {
    const QString &code = supportedAppLocales()[language];
    switch (language) {
    case de: return std::make_shared<AppLocalizationsDe>(code);
    case en: return std::make_shared<AppLocalizationsEn>(code);
    case es: return std::make_shared<AppLocalizationsEs>(code);
    case fr: return std::make_shared<AppLocalizationsFr>(code);
    case ja: return std::make_shared<AppLocalizationsJa>(code);
    case pt: return std::make_shared<AppLocalizationsPt>(code);
    case zh: return std::make_shared<AppLocalizationsZh>(code);
    case unsupported: break;
    }
    return nullptr;
}

const AppLocalizations &sharedTable(Language language) {
    // Built once per language and never destroyed, so references handed out stay valid.
    static const std::shared_ptr<const AppLocalizations> tables[] = {
        makeTable(de), makeTable(en), makeTable(es), makeTable(fr),
        makeTable(ja), makeTable(pt), makeTable(zh)};
    return *tables[language];
}

// Never holds unsupported, since setAppLocale stores English instead; sharedTable can therefore
// index with it unchecked.
std::atomic<int> currentLanguage{en};

} // namespace

const QStringList &supportedAppLocales() {
    static const QStringList codes{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
                                   QStringLiteral("fr"), QStringLiteral("ja"), QStringLiteral("pt"),
                                   QStringLiteral("zh")};
    return codes;
}

// The message shows the normalised name, while locale() returns the string exactly as it was
// passed in.
UnsupportedLocaleError::UnsupportedLocaleError(const QString &locale)
    : std::logic_error(QStringLiteral("The message table delegate failed to load the unsupported locale \"%1\". "
                                      "This points to a fault in generating the message tables.")
                           .arg(canonicalLocaleName(locale))
                           .toStdString()),
      locale_(locale) {}

std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const QString &locale) {
    const Language language = languageOf(locale);
    if (language == unsupported)
        throw UnsupportedLocaleError(locale);
    return makeTable(language);
}

bool AppLocalizationsDelegate::isSupported(const QString &locale) const {
    return languageOf(locale) != unsupported;
}

std::shared_ptr<const AppLocalizations> AppLocalizationsDelegate::load(const QString &locale) const {
    return lookupAppLocalizations(locale);
}

const AppLocalizations &appLocalizationsOf(const QString &locale) {
    const Language language = languageOf(locale);
    return sharedTable(language == unsupported ? en : language);
}

const AppLocalizations &appLocalizationsOf() {
    return sharedTable(Language(currentLanguage.load()));
}

QString setAppLocale(const QString &locale) {
    const Language language = languageOf(locale);
    currentLanguage.store(language == unsupported ? en : language);
    return appLocalizationsOf().localeName();
}

} // namespace pelidorn
