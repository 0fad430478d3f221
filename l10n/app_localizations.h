// The message tables of the seven interface languages and how a screen reaches them.
#pragma once

#include "l10n/app_localizations_gen.h"

#include <QStringList>

#include <memory>
#include <stdexcept>

namespace pelidorn {

// The interface languages in the order they are listed everywhere: "de", "en", "es", "fr", "ja",
// "pt", "zh" (language codes only).
const QStringList &supportedAppLocales();

// Raised when a table is asked for a language the program has no table for. The application
// resolves its locale to one of the seven before any lookup, so this means a programming fault.
class UnsupportedLocaleError : public std::logic_error {
public:
    explicit UnsupportedLocaleError(const QString &locale);
    const QString &locale() const { return locale_; }

private:
    QString locale_;
};

// A new table for the locale's language (deprecated codes replaced; region and script play no
// part, so "zh_TW" gets Simplified Chinese and "pt_BR" European Portuguese). Throws
// UnsupportedLocaleError for any other language; there is no fallback here.
std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const QString &locale);

// What the window root asks before it publishes a locale's table.
class AppLocalizationsDelegate {
public:
    bool isSupported(const QString &locale) const;
    // The table, ready at once (usable by the screens built in the same pass).
    std::shared_ptr<const AppLocalizations> load(const QString &locale) const;
    // Tables never change, so a new delegate never asks for a reload.
    bool shouldReload(const AppLocalizationsDelegate &) const { return false; }
};

// The table for a locale code, shared and kept for the whole run; a locale without a table gets
// English, as the application's own locale resolution would give.
const AppLocalizations &appLocalizationsOf(const QString &locale);

// The table of the application's current locale: English until setAppLocale is called. Screens
// read their texts from it while they build and build again when the locale changes.
const AppLocalizations &appLocalizationsOf();

// Publishes the locale's table as the current one (English when the locale has no table).
// Returns the published table's locale name.
QString setAppLocale(const QString &locale);

} // namespace pelidorn
