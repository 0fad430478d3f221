/*
 * Builds the variable parts of interface texts: placeholders filled by name, whole and compact
 * numbers, and plural sentences. The compact and plural functions first reduce the locale name to
 * a language code through parseLocale, then pick a table row or a rule by that code. composePlural
 * chooses one form and passes it through fillPlaceholders. Apart from constant tables there is no
 * shared state, so calls can come in any order.
 */
#include "l10n/message_format.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace pelidorn {

// Copies the pattern in one pass from left to right. Inserted values are not scanned again, so a
// value that contains braces appears as it is. If two values share a name, the first one wins.
QString fillPlaceholders(const QString &pattern, std::initializer_list<Placeholder> values) {
    QString out;
    out.reserve(pattern.size() + 16);
    const int n = pattern.size();
    int i = 0;
    while (i < n) {
        const int open = pattern.indexOf(QLatin1Char('{'), i);
        if (open < 0) {
            out += QStringView(pattern).mid(i);
            break;
        }
        out += QStringView(pattern).mid(i, open - i);
        const int close = pattern.indexOf(QLatin1Char('}'), open + 1);
        const Placeholder *match = nullptr;
        if (close > open) {
            const QStringView name = QStringView(pattern).mid(open + 1, close - open - 1);
            for (const Placeholder &p : values) {
                if (p.name == name) {
                    match = &p;
                    break;
                }
            }
        }
        if (match) {
            out += match->value;
            i = close + 1;
        } else {
            // An unknown name or a missing closing brace keeps the brace as text, and the scan
            // resumes just after it. In "{a {n}" the first brace is copied and {n} is still
            // filled.
            out += QLatin1Char('{');
            i = open + 1;
        }
    }
    return out;
}

QString formatInteger(qint64 value) {
    return QString::number(value);
}

namespace {

// One compact pattern: how many integer digits it shows and the unit text after them; zero
// digits means the number is written out in full.
struct CompactPattern {
    int digits;
    const char16_t *suffix;
};

// The pattern index is the power of ten minus 3, so 12 345 (magnitude 4) uses patterns[1].
struct CompactData {
    const char *language;
    char16_t decimal;
    char16_t group;
    std::array<CompactPattern, 12> patterns; // magnitudes 10^3 .. 10^14
};

// CLDR short compact decimal patterns; the spaces before the units are no-break spaces.
const CompactData compactTable[] = {
    {"de", u',', u'.',
     {{{0, u""}, {0, u""}, {0, u""},
       {1, u"\u00a0Mio."}, {2, u"\u00a0Mio."}, {3, u"\u00a0Mio."},
       {1, u"\u00a0Mrd."}, {2, u"\u00a0Mrd."}, {3, u"\u00a0Mrd."},
       {1, u"\u00a0Bio."}, {2, u"\u00a0Bio."}, {3, u"\u00a0Bio."}}}},
    {"en", u'.', u',',
     {{{1, u"K"}, {2, u"K"}, {3, u"K"},
       {1, u"M"}, {2, u"M"}, {3, u"M"},
       {1, u"B"}, {2, u"B"}, {3, u"B"},
       {1, u"T"}, {2, u"T"}, {3, u"T"}}}},
    {"es", u',', u'.',
     {{{1, u"\u00a0mil"}, {2, u"\u00a0mil"}, {3, u"\u00a0mil"},
       {1, u"\u00a0M"}, {2, u"\u00a0M"}, {3, u"\u00a0M"},
       {4, u"\u00a0M"}, {2, u"\u00a0mil\u00a0M"}, {3, u"\u00a0mil\u00a0M"},
       {1, u"\u00a0B"}, {2, u"\u00a0B"}, {3, u"\u00a0B"}}}},
    {"fr", u',', u'\u202f',
     {{{1, u"\u00a0k"}, {2, u"\u00a0k"}, {3, u"\u00a0k"},
       {1, u"\u00a0M"}, {2, u"\u00a0M"}, {3, u"\u00a0M"},
       {1, u"\u00a0Md"}, {2, u"\u00a0Md"}, {3, u"\u00a0Md"},
       {1, u"\u00a0Bn"}, {2, u"\u00a0Bn"}, {3, u"\u00a0Bn"}}}},
    {"ja", u'.', u',',
     {{{0, u""}, {1, u"万"}, {2, u"万"}, {3, u"万"}, {4, u"万"},
       {1, u"億"}, {2, u"億"}, {3, u"億"}, {4, u"億"},
       {1, u"兆"}, {2, u"兆"}, {3, u"兆"}}}},
    {"pt", u',', u'.',
     {{{1, u"\u00a0mil"}, {2, u"\u00a0mil"}, {3, u"\u00a0mil"},
       {1, u"\u00a0mi"}, {2, u"\u00a0mi"}, {3, u"\u00a0mi"},
       {1, u"\u00a0bi"}, {2, u"\u00a0bi"}, {3, u"\u00a0bi"},
       {1, u"\u00a0tri"}, {2, u"\u00a0tri"}, {3, u"\u00a0tri"}}}},
    {"zh", u'.', u',',
     {{{0, u""}, {1, u"万"}, {2, u"万"}, {3, u"万"}, {4, u"万"},
       {1, u"亿"}, {2, u"亿"}, {3, u"亿"}, {4, u"亿"},
       {1, u"万亿"}, {2, u"万亿"}, {3, u"万亿"}}}},
};

const CompactData &compactDataFor(const QString &language) {
    for (const CompactData &d : compactTable) {
        if (language == QLatin1String(d.language))
            return d;
    }
    // The fallback is by position, so English must stay the second row of the table.
    return compactTable[1]; // English
}

// The exponent must not exceed 19, or the product overflows 64 bits; the table's patterns lead to
// 12 at most.
quint64 powerOfTen(int exponent) {
    quint64 p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// The exponent of the leading digit: 0 to 9 give 0, and 1000 gives 3.
int magnitude(quint64 v) {
    int m = 0;
    while (v >= 10) {
        v /= 10;
        ++m;
    }
    return m;
}

// Rounds to the nearest whole quotient, with ties going to the even one: 25 / 10 gives 2 and 35 /
// 10 gives 4. Comparing r with d - r avoids doubling r, which could overflow.
quint64 divideHalfEven(quint64 a, quint64 d) {
    const quint64 q = a / d;
    const quint64 r = a % d;
    if (r > d - r || (r == d - r && (q & 1)))
        return q + 1;
    return q;
}

// Groups of three with the locale's separator, and only from five digits on (as compact numbers
// are written: "1234" but "12.345").
QString groupDigits(quint64 v, char16_t separator) {
    QString digits = QString::number(v);
    if (digits.size() < 5)
        return digits;
    // Works from the right, so an insertion does not shift the positions still to come: 1234567
    // becomes "1234,567" and then "1,234,567".
    for (int pos = digits.size() - 3; pos > 0; pos -= 3)
        digits.insert(pos, QChar(separator));
    return digits;
}

} // namespace

QString formatCompactDecimal(qint64 value, const QString &localeName) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also gives the right size for the smallest qint64, whose
    // positive counterpart does not fit the signed type.
    quint64 v = negative ? quint64(0) - quint64(value) : quint64(value);
    if (v < 1000)
        return formatInteger(value);
    const CompactData &data = compactDataFor(localeLanguageCode(localeName));
    QString body;
    // Rounding can carry into the next magnitude (999 999 becomes 1000K); then the rounded value
    // is written again in the larger unit.
    for (int round = 0; round < 3; ++round) {
        const int mag = magnitude(v);
        // Values from 10^15 up share the last pattern, and their integer part simply grows: 12 345
        // 000 000 000 000 is "12,345T" in English.
        const int slot = qMin(mag, 14) - 3;
        const CompactPattern &pattern = data.patterns[size_t(slot)];
        if (pattern.digits == 0) {
            body = groupDigits(v, data.group);
            break;
        }
        // The power of ten the unit stands for. In English 12 345 has magnitude 4 and a two-digit
        // pattern, so the divisor is 10^3 and the result "12K".
        const int divExp = qMin(mag, 14) - (pattern.digits - 1);
        const int intDigits = mag - divExp + 1;
        quint64 rounded;
        quint64 asValue;
        // A single integer digit is rounded to tenths instead, so that small values keep some
        // precision: 1234 gives 12 tenths, written "1.2K".
        if (intDigits == 1) {
            rounded = divideHalfEven(v, powerOfTen(divExp - 1)); // tenths
            asValue = rounded * powerOfTen(divExp - 1);
        } else {
            rounded = divideHalfEven(v, powerOfTen(divExp));
            asValue = rounded * powerOfTen(divExp);
        }
        // After a carry the value is an exact power of ten, so the next pass does not round again:
        // 999 999 becomes 1 000 000 and then "1M". The limit on round makes the last pass write a
        // body in any case.
        if (magnitude(asValue) > mag && round < 2) {
            v = asValue;
            continue;
        }
        if (intDigits == 1) {
            body = groupDigits(rounded / 10, data.group);
            // A zero tenth is left out, so 2000 is "2K" and not "2.0K".
            if (rounded % 10)
                body += QChar(data.decimal) + QString::number(rounded % 10);
        } else {
            body = groupDigits(rounded, data.group);
        }
        body += QString::fromUtf16(pattern.suffix);
        break;
    }
    return negative ? QLatin1Char('-') + body : body;
}

// Works on the absolute value, so -1 counts as 1. In French, Portuguese and Spanish, nonzero
// multiples of a million are "many"; zero is "one" in the first two and "other" in Spanish.
PluralCategory pluralCategory(const QString &localeName, qint64 count) {
    const quint64 n = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    const QString lang = localeLanguageCode(localeName);
    if (lang == QLatin1String("ja") || lang == QLatin1String("zh"))
        return PluralCategory::other;
    if (lang == QLatin1String("fr") || lang == QLatin1String("pt")) {
        if (n <= 1)
            return PluralCategory::one;
        return n % 1000000 == 0 ? PluralCategory::many : PluralCategory::other;
    }
    if (lang == QLatin1String("es")) {
        if (n == 1)
            return PluralCategory::one;
        return n % 1000000 == 0 && n != 0 ? PluralCategory::many : PluralCategory::other;
    }
    return n == 1 ? PluralCategory::one : PluralCategory::other; // de, en and the rest
}

// Exact counts are tested before the locale's category. A null string marks a form as absent,
// whereas an empty one still counts as present. The pointers themselves are followed unchecked, so
// each must point to a string. A "many" count, such as a million in French, uses the other form.
QString composePlural(const QString &localeName, qint64 count, const PluralForms &forms,
                      std::initializer_list<Placeholder> values) {
    const QString *chosen = forms.other;
    if (count == 0 && !forms.zero->isNull()) {
        chosen = forms.zero;
    } else if (count == 1 && !forms.one->isNull()) {
        chosen = forms.one;
    } else if (pluralCategory(localeName, count) == PluralCategory::zero && !forms.zero->isNull()) {
        chosen = forms.zero;
    }
    // The category "one" of any other count (0 in French and Portuguese) deliberately falls
    // through to the other form: the one forms are written for exactly one.
    QString out;
    // The text before and after is added as it stands; only the chosen form has its placeholders
    // filled.
    if (!forms.before->isNull())
        out += *forms.before;
    out += fillPlaceholders(*chosen, values);
    if (!forms.after->isNull())
        out += *forms.after;
    return out;
}

namespace {

// Both codes must be lower case, because parseLocale compares them with a lowered subtag.
struct Replacement {
    const char *deprecated;
    const char *current;
};

// Language codes the registry has replaced by others; none of them is or becomes one of the
// interface languages, but locales from old systems still carry them.
const Replacement replacedLanguages[] = {
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
    {"aam", "aas"}, {"adp", "dz"}, {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
    {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
    {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
    {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
    {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
    {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
    {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
    {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
    {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
    {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
    {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
    {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
    {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
    {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
    {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
};

struct LocaleParts {
    QString language;
    QString script;
    QString region;
};

// Accepts ASCII letters only, and an empty view fails.
bool isAlpha(QStringView s) {
    for (QChar c : s) {
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return !s.isEmpty();
}

bool isDigits(QStringView s) {
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !s.isEmpty();
}

// Reads language, optional script and optional region by position; "zh-hant-tw" gives "zh", "Hant"
// and "TW". The language is not checked, so an empty locale yields an empty code, which callers
// treat as unknown.
LocaleParts parseLocale(const QString &locale) {
    // System locales may carry a code set or modifier ("de_DE.UTF-8@euro"); neither counts.
    QString text = locale;
    for (QChar stop : {QLatin1Char('.'), QLatin1Char('@')}) {
        const int at = text.indexOf(stop);
        if (at >= 0)
            text.truncate(at);
    }
    const QStringList subtags = text.split(QRegularExpression(QStringLiteral("[-_]")));
    LocaleParts parts;
    parts.language = subtags.value(0).toLower();
    for (const Replacement &r : replacedLanguages) {
        if (parts.language == QLatin1String(r.deprecated)) {
            parts.language = QLatin1String(r.current);
            // One replacement is final; the new code is not looked up again.
            break;
        }
    }
    int next = 1;
    if (next < subtags.size() && subtags[next].size() == 4 && isAlpha(subtags[next])) {
        parts.script = subtags[next].left(1).toUpper() + subtags[next].mid(1).toLower();
        ++next;
    }
    // Only the one subtag after the language or script is tried as a region, either two letters or
    // three digits as in "es_419". Anything else leaves the region empty and later subtags are
    // ignored.
    if (next < subtags.size()) {
        const QString &r = subtags[next];
        if ((r.size() == 2 && isAlpha(r)) || (r.size() == 3 && isDigits(r)))
            parts.region = r.toUpper();
    }
    return parts;
}

} // namespace

QString localeLanguageCode(const QString &locale) {
    return parseLocale(locale).language;
}

// Joins the parsed parts with underscores whatever the input used, so "iw-il.UTF-8" becomes
// "he_IL". Absent parts leave no stray separator.
QString canonicalLocaleName(const QString &locale) {
    const LocaleParts parts = parseLocale(locale);
    QString out = parts.language;
    if (!parts.script.isEmpty())
        out += QLatin1Char('_') + parts.script;
    if (!parts.region.isEmpty())
        out += QLatin1Char('_') + parts.region;
    return out;
}

} // namespace pelidorn
