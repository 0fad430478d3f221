// Composition of messages with parameters: placeholders, integers, plural forms, locale names.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <initializer_list>

namespace pelidorn {

// One value to insert: the placeholder's name (without braces) and the finished text.
struct Placeholder {
    QStringView name;
    QString value;
};

// Replaces every "{name}" of the template whose name is listed by its value, in one pass over the
// template: an inserted value is never scanned again, so a file name such as "{count}.txt" shows
// as it is. A brace pair with an unlisted name stays as written.
QString fillPlaceholders(const QString &pattern, std::initializer_list<Placeholder> values);

// Plain decimal digits with a leading "-" when negative and no grouping.
QString formatInteger(qint64 value);

// The short compact decimal form of the locale (CLDR data): "1.2K" in English, "1,2 k" in French,
// "1,2 Mio." in German, "1.2万" in Chinese; values below 1000 stay plain digits.
QString formatCompactDecimal(qint64 value, const QString &localeName);

enum class PluralCategory { zero, one, two, few, many, other };

// The CLDR cardinal category of an integer in the language of the locale (the seven interface
// languages; any other language is treated like English).
PluralCategory pluralCategory(const QString &localeName, qint64 count);

// The forms of a plural message in one language; a form the message lacks is a null string.
// before and after are fixed texts joined around the chosen form.
struct PluralForms {
    const QString *zero;
    const QString *one;
    const QString *other;
    const QString *before;
    const QString *after;
};

// Chooses the form for the count and fills its placeholders. The one form is taken only for a
// count of exactly 1: French and Portuguese count 0 in the category "one", but their one forms
// spell a literal "1", and "1 profil importé" for nothing imported would be wrong.
QString composePlural(const QString &localeName, qint64 count, const PluralForms &forms,
                      std::initializer_list<Placeholder> values);

// The language code of a locale name in its current registry form: lower case, region and script
// dropped, deprecated codes replaced ("iw_IL" gives "he", "zh-Hant-TW" gives "zh").
QString localeLanguageCode(const QString &locale);

// The standard text form of a locale: language, script and region joined by "_"
// ("zh-hant-tw" gives "zh_Hant_TW", "in" gives "id").
QString canonicalLocaleName(const QString &locale);

} // namespace pelidorn
