// Choosing a table by locale, plural forms, inserted values and number formats.
#include "l10n/app_localizations.h"
#include "l10n/message_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace pelidorn;

// Failure messages show texts as text, not as lists of UTF-16 units.
void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Underscores stand for no-break spaces, which look like plain spaces in source and would make a
// failed comparison hard to understand. A text passed here cannot contain a real underscore.
QString nbsp(const char *s) {
    return QString::fromUtf8(s).replace(QLatin1Char('_'), QChar(0x00A0));
}

} // namespace

TEST(AppLocalizationsLookup, LanguageCodeChoosesTheTableRegionAndScriptDoNot) {
    struct Case {
        const char *locale;
        const char *localeName;
    };
    // The spellings vary on purpose: underscore or hyphen, upper or lower case, a script, a
    // numeric region, an encoding after "." and a modifier after "@". Only the leading language
    // part may decide, so "ja_JP.UTF-8" gives ja.
    const Case cases[] = {
        {"en_US", "en"}, {"de_AT", "de"}, {"zh_TW", "zh"}, {"zh_Hant", "zh"}, {"zh-Hant-TW", "zh"},
        {"pt_BR", "pt"}, {"FR", "fr"}, {"ja_JP.UTF-8", "ja"}, {"es-419", "es"}, {"de_DE@euro", "de"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        auto t = lookupAppLocalizations(QString::fromLatin1(c.locale));
        EXPECT_EQ(t->localeName(), QLatin1String(c.localeName));
    }
    // The table is the language's own class, and pt_BR gets the European forms.
    EXPECT_NE(dynamic_cast<const AppLocalizationsZh *>(lookupAppLocalizations("zh_TW").get()), nullptr);
    EXPECT_EQ(lookupAppLocalizations("pt_BR")->fileKind(), QStringLiteral("Ficheiro"));
    EXPECT_EQ(lookupAppLocalizations("de_AT")->settingsTitle(), QStringLiteral("Einstellungen"));
    // Lists are compared in order, so the codes must come back sorted as well as complete.
    EXPECT_EQ(supportedAppLocales(), QStringList({"de", "en", "es", "fr", "ja", "pt", "zh"}));
    // A plain text is a shared constant: separate tables and calls hand out the same data.
    EXPECT_TRUE(lookupAppLocalizations("de")->cancel().isSharedWith(lookupAppLocalizations("de_CH")->cancel()));
}

TEST(AppLocalizationsLookup, UnsupportedLanguageIsAFaultNamingTheLocale) {
    struct Case {
        const char *locale;
        // Null means that the locale has a table and must not throw. Otherwise this is the quoted
        // name the message has to contain.
        const char *named;
    };
    // Deprecated codes are read in their current form, which is what the message names.
    const Case cases[] = {{"ko_KR", "\"ko_KR\""}, {"zh-hant-tw", nullptr}, {"iw_IL", "\"he_IL\""},
                          {"sr-latn-rs", "\"sr_Latn_RS\""}, {"", "\"\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        if (!c.named) {
            EXPECT_NO_THROW(lookupAppLocalizations(QString::fromLatin1(c.locale)));
            continue;
        }
        // The error is caught by hand because its text is checked too, which EXPECT_THROW alone
        // does not do.
        try {
            lookupAppLocalizations(QString::fromLatin1(c.locale));
            // Reached only if the lookup returned, which for these locales is the failure.
            ADD_FAILURE() << "no error";
        } catch (const UnsupportedLocaleError &e) {
            const std::string what = e.what();
            // The quotes are part of the searched text. For the empty locale this looks for a pair
            // of quotes; an empty search string would be found in any message and prove nothing.
            EXPECT_NE(what.find(c.named), std::string::npos) << what;
            EXPECT_NE(what.find("unsupported locale"), std::string::npos) << what;
        }
    }
}

TEST(AppLocalizationsLookup, DelegateAndCurrentTable) {
    AppLocalizationsDelegate delegate;
    EXPECT_TRUE(delegate.isSupported("ja_JP"));
    EXPECT_FALSE(delegate.isSupported("ko"));
    // The old code is read as id, which has no table either, so translating the code must not make
    // it supported.
    EXPECT_FALSE(delegate.isSupported("in")); // Indonesian, under its old code
    EXPECT_EQ(delegate.load("es_MX")->localeName(), QStringLiteral("es"));
    // One delegate can replace another without the texts being loaded again.
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate()));

    // A locale without a table falls back to English instead of leaving a screen without texts.
    EXPECT_EQ(appLocalizationsOf("ko_KR").localeName(), QStringLiteral("en"));
    // Addresses are compared, not contents: both names must reach one and the same table object.
    EXPECT_EQ(&appLocalizationsOf("fr_CA"), &appLocalizationsOf("fr"));

    // The current table is shared state. This line expects the English default, so it has to run
    // before the first setAppLocale, and another test that sets a locale earlier in the same
    // process would have to set English again.
    EXPECT_EQ(appLocalizationsOf().localeName(), QStringLiteral("en"));
    // The return value is the code of the table now in use, not the name that was asked for.
    EXPECT_EQ(setAppLocale("de_CH"), QStringLiteral("de"));
    EXPECT_EQ(appLocalizationsOf().save(), QStringLiteral("Speichern"));
    // A locale without a table replaces the German one with English instead of keeping the
    // previous choice. It also leaves English as the current table when the test ends.
    EXPECT_EQ(setAppLocale("xx"), QStringLiteral("en"));
    EXPECT_EQ(appLocalizationsOf().save(), QStringLiteral("Save"));
}

TEST(AppLocalizationsPlural, FormsByCountAndLanguage) {
    struct Case {
        const char *lang;
        // Holding the call as a function lets one table cover messages with different names. The
        // count is fixed inside each lambda.
        std::function<QString(const AppLocalizations &)> message;
        const char *expected;
    };
    // A message may have a text of its own for exactly 0, such as "All resolved". Otherwise the
    // number 1 takes the singular. The plural category alone does not decide: French 0 and English
    // -1 both fall into the category one, yet they read "0 profils importés" and "-1 conflicts".
    const Case cases[] = {
        {"en", [](auto &l) { return l.conflictCount(0); }, "All resolved"},
        {"ja", [](auto &l) { return l.conflictCount(0); }, "すべて解決済み"},
        {"en", [](auto &l) { return l.conflictCount(1); }, "1 conflict"},
        {"ja", [](auto &l) { return l.conflictCount(1); }, "1 件のコンフリクト"},
        {"en", [](auto &l) { return l.conflictCount(2); }, "2 conflicts"},
        {"zh", [](auto &l) { return l.conflictCount(2); }, "2 个冲突"},
        {"en", [](auto &l) { return l.conflictCount(-1); }, "-1 conflicts"},
        // French and Portuguese count 0 as "one", but their one forms say "1".
        {"fr", [](auto &l) { return l.profilesImported(0); }, "0 profils importés"},
        {"pt", [](auto &l) { return l.profilesImported(0); }, "0 perfis importados"},
        {"fr", [](auto &l) { return l.profilesImported(1); }, "1 profil importé"},
        {"pt", [](auto &l) { return l.minutesCount(0); }, "0 minutos"},
        {"fr", [](auto &l) { return l.secondsCount(0); }, "0 secondes"},
        {"en", [](auto &l) { return l.profilesImported(4); }, "4 profiles imported"},
        {"zh", [](auto &l) { return l.profilesImported(1); }, "已导入 1 个配置文件"},
        {"de", [](auto &l) { return l.modifiedRegions(1); }, "1 geänderter Bereich"},
        {"de", [](auto &l) { return l.modifiedRegions(0); }, "0 geänderte Bereiche"},
        {"en", [](auto &l) { return l.modifiedRegions(1); }, "1 modified region(s)"},
        {"es", [](auto &l) { return l.modifiedRegions(1000000); }, "1000000 regiones modificadas"},
        {"ja", [](auto &l) { return l.minutesCount(1); }, "1分"},
        {"ja", [](auto &l) { return l.minutesCount(5); }, "5分"},
        {"zh", [](auto &l) { return l.secondsCount(1); }, "1 秒"},
        {"de", [](auto &l) { return l.unsavedFilesAcrossTabs(1); },
         "1 Datei hat nicht gespeicherte Änderungen in geöffneten Tabs.\nVor dem Schließen speichern?"},
        {"ja", [](auto &l) { return l.unsavedFilesAcrossTabs(1); },
         "開いているタブに未保存の変更が 1 件あります。\n閉じる前に保存しますか？"},
        {"en", [](auto &l) { return l.permanentlyDeleteItems(1); }, "Permanently delete 1 item? This cannot be undone."},
        {"fr", [](auto &l) { return l.permanentlyDeleteItems(0); },
         "Supprimer définitivement 0 éléments ? Cette action est irréversible."},
        {"de", [](auto &l) { return l.permanentlyDeleteItems(2); },
         "2 Elemente dauerhaft löschen? Dieser Vorgang kann nicht rückgängig gemacht werden."},
        {"ja", [](auto &l) { return l.permanentlyDeleteItems(1); },
         "1 件のアイテムを完全に削除しますか？この操作は元に戻せません。"},
        {"en", [](auto &l) { return l.targetsWillBeOverwritten(3); }, "3 targets already exist and will be overwritten."},
        {"pt", [](auto &l) { return l.targetsWillBeOverwritten(0); }, "0 destinos já existe(m) e será(ão) substituído(s)."},
        {"zh", [](auto &l) { return l.targetsWillBeOverwritten(1); }, "1 个目标 已存在，将被覆盖。"},
        {"en", [](auto &l) { return l.sessionTabsAvailable(1); }, "1 tab from your last session is available."},
        {"en", [](auto &l) { return l.sessionTabsAvailable(3); }, "3 tabs from your last session are available."},
    };
    for (const Case &c : cases) {
        // A function cannot be printed, so the expected text identifies the row.
        SCOPED_TRACE(c.expected);
        // The expected texts hold accents and Japanese and Chinese characters and must be decoded
        // as UTF-8. The language codes are plain ASCII.
        EXPECT_EQ(c.message(*lookupAppLocalizations(QString::fromLatin1(c.lang))), QString::fromUtf8(c.expected));
    }
}

TEST(AppLocalizationsPlural, CategoriesOfTheSevenLanguages) {
    // French puts 0 in the same category as 1, while Spanish and German below put it in other.
    EXPECT_EQ(pluralCategory("fr", 0), PluralCategory::one);
    EXPECT_EQ(pluralCategory("pt", 1), PluralCategory::one);
    // French and Spanish have a category of their own for whole millions: 2000000 is many,
    // although an ordinary plural such as 2 is other.
    EXPECT_EQ(pluralCategory("fr", 2000000), PluralCategory::many);
    EXPECT_EQ(pluralCategory("es", 1000000), PluralCategory::many);
    EXPECT_EQ(pluralCategory("es", 0), PluralCategory::other);
    EXPECT_EQ(pluralCategory("de", 0), PluralCategory::other);
    // The sign is ignored when the category is chosen, so -1 counts like 1.
    EXPECT_EQ(pluralCategory("en", -1), PluralCategory::one);
    // Japanese and Chinese have no singular, so even 1 is other.
    EXPECT_EQ(pluralCategory("ja", 1), PluralCategory::other);
    EXPECT_EQ(pluralCategory("zh", 0), PluralCategory::other);
}

TEST(AppLocalizationsPlaceholders, ValuesAreInsertedOnceAndNeverRescanned) {
    const auto en = lookupAppLocalizations("en");
    const auto fr = lookupAppLocalizations("fr");
    // The value looks exactly like the placeholder it fills. It must appear as typed, since names
    // and error texts may contain braces.
    EXPECT_EQ(en->compareWithNamed("{name}"), "Compare with '{name}'");
    // Replacing until no placeholder is left would never end here, because the inserted value
    // brings the same name back twice.
    EXPECT_EQ(en->errorPrefix("{error} and {error}"), "Error: {error} and {error}");
    EXPECT_EQ(en->tourOpenBody("{button}"),
              "Click {button} to compare any two text files - or drag and drop them directly onto the window.");
    EXPECT_EQ(fr->confirmDeleteNamedProfile("{count}"), QStringLiteral("Êtes-vous sûr de vouloir supprimer « {count} » ?"));
    // The value is the text a "b" followed by a backslash and the letter n, not a line break.
    // Quotes and backslashes go in without being escaped or interpreted.
    EXPECT_EQ(en->onlyExistsOnOneSide("a \"b\" \\n"), "\"a \"b\" \\n\" only exists on one side");
    // An empty value removes only the placeholder; the colon and the space after it stay.
    EXPECT_EQ(en->errorPrefix(""), "Error: ");
    EXPECT_EQ(lookupAppLocalizations("zh")->exportFailed(""), QStringLiteral("导出失败："));
    EXPECT_EQ(en->rightsNotice("2026"), QStringLiteral("© 2026 The Pelidorn authors. All rights reserved."));

    // Integers are plain digits: no grouping, "-" when negative.
    EXPECT_EQ(en->matchPosition(3, 10), "3 of 10");
    EXPECT_EQ(lookupAppLocalizations("ja")->matchPosition(3, 10), "3 / 10");
    EXPECT_EQ(lookupAppLocalizations("de")->matchPosition(1234, 5678), "1234 von 5678");
    // Ten thousand million does not fit in 32 bits, so the byte count has to be carried in a
    // 64-bit type all the way to the text.
    EXPECT_EQ(en->binaryDiffSummary(10000000000LL, 1234), QStringLiteral("10000000000 bytes  ·  1234 differing rows"));
    EXPECT_EQ(lookupAppLocalizations("ja")->notFoundWithStatus(404), QStringLiteral("見つかりません（404）"));
}

TEST(AppLocalizationsPlaceholders, FillingLeavesUnknownAndBrokenBracesAlone) {
    // {a} becomes "{b}" and the scan goes on behind the inserted text. The template's own {b} has
    // no value and stays, as does the last brace, which is never closed.
    EXPECT_EQ(fillPlaceholders("{a}{b}{", {{u"a", "{b}"}}), "{b}{b}{");
    // A closing brace without an opening one is plain text. The brace before the space must not
    // swallow the valid {a} that follows it.
    EXPECT_EQ(fillPlaceholders("x}{ {a}", {{u"a", "1"}}), "x}{ 1");
    // An empty name matches nothing, and "{a" has no closing brace, so it stays although a has a
    // value.
    EXPECT_EQ(fillPlaceholders("{}{a", {{u"a", "1"}}), "{}{a");
    EXPECT_EQ(fillPlaceholders("", {{u"a", "1"}}), "");
}

TEST(AppLocalizationsNumbers, CompactCountOfRestoredTabs) {
    struct Case {
        // 64 bits wide so that both limits fit. The lowest value has no positive counterpart in
        // this type, so a formatter that simply negated it would overflow.
        qint64 value;
        const char *locale;
        QString expected;
    };
    // The value is divided by its unit and shortened: 1234 gives 1.2K, while 12345 has two whole
    // digits and gives 12K. A tie goes to the even digit, so 1.25 becomes 1.2 and 1.35 becomes
    // 1.4. Rounding can reach the next unit: 999999 would be 1000K and is shown as 1M. Units
    // depend on the language: German leaves thousands as digits, Japanese counts in ten thousands,
    // so 12345 is 1.2万, and Spanish writes 1000 M for a thousand million. Beyond the largest unit
    // the number is grouped, as in 9,223,372T.
    const Case cases[] = {
        {999, "en", "999"},
        {1000, "en", "1K"},
        {1234, "en", "1.2K"},
        {1250, "en", "1.2K"}, // half-even
        {1350, "en", "1.4K"},
        {12345, "en", "12K"},
        {999999, "en", "1M"},
        {1500000, "en", "1.5M"},
        {-1234, "en", "-1.2K"},
        {1234, "de", "1234"},
        {123456, "de", "123.456"},
        {2500000, "de", nbsp("2,5_Mio.")},
        {1500, "fr", nbsp("1,5_k")},
        {3000000000LL, "fr", nbsp("3_Md")},
        {1000000000, "es", nbsp("1000_M")},
        {12000000000LL, "es", nbsp("12_mil_M")},
        {1000, "pt", nbsp("1_mil")},
        {1234, "ja", "1234"},
        {12345, "ja", QStringLiteral("1.2万")},
        {100000000, "ja", QStringLiteral("1億")},
        {1000000000000LL, "zh", QStringLiteral("1万亿")},
        {std::numeric_limits<qint64>::max(), "en", "9,223,372T"},
        {std::numeric_limits<qint64>::min(), "en", "-9,223,372T"},
    };
    for (const Case &c : cases) {
        // The locale is part of the trace because values such as 1234 occur under several
        // languages.
        SCOPED_TRACE(std::to_string(c.value) + " " + c.locale);
        EXPECT_EQ(formatCompactDecimal(c.value, QString::fromLatin1(c.locale)), c.expected);
    }
    // Tests the short format inside a whole message: 1234 appears as 1.2K and still takes the
    // plural sentence. Small counts such as 3 look the same in both formats, so they could not
    // show the difference.
    EXPECT_EQ(lookupAppLocalizations("en")->sessionTabsAvailable(1234), "1.2K tabs from your last session are available.");
    EXPECT_EQ(lookupAppLocalizations("ja")->sessionTabsAvailable(12345),
              QStringLiteral("前回のセッションから 1.2万 個のタブが利用可能です。"));
    // Every other count stays plain digits.
    EXPECT_EQ(lookupAppLocalizations("en")->unsavedFilesAcrossTabs(1234),
              "1234 files have unsaved changes across open tabs.\nDo you want to save before closing?");
}

TEST(AppLocalizationsLocaleNames, CanonicalForm) {
    // The language goes to lower case, the four-letter script gets a capital, the region goes to
    // upper case, and underscores join the parts.
    EXPECT_EQ(canonicalLocaleName("zh-hant-tw"), "zh_Hant_TW");
    EXPECT_EQ(canonicalLocaleName("EN_us"), "en_US");
    // Only the language part is modernised: in becomes id, and the region ID is kept.
    EXPECT_EQ(canonicalLocaleName("in_ID"), "id_ID");
    EXPECT_EQ(canonicalLocaleName("es-419"), "es_419");
    // The outdated code mo is read as Romanian, so callers that ask for the language alone also
    // get the current code.
    EXPECT_EQ(localeLanguageCode("mo_MD"), "ro");
    // The encoding and the modifier are cut off even when both are present, and the region is
    // dropped.
    EXPECT_EQ(localeLanguageCode("de_DE.UTF-8@euro"), "de");
}
