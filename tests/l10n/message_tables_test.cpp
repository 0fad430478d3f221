// The message tables against their data file and the texts the program must show verbatim.
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <map>
#include <variant>
#include <vector>

using namespace pelidorn;

// Failure messages show texts as text, not as lists of UTF-16 units.
void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
using json = nlohmann::ordered_json;

namespace {

using MessageArg = std::variant<QString, qint64>;

// One entry per message key. probe() builds one argument for each element of params, in the same
// order, as a qint64 where the flag is true and as a QString otherwise, so call has to take its
// arguments by that position and type.
struct MessageCall {
    const char *key;
    std::vector<std::pair<const char *, bool>> params; // name, is integer
    std::function<QString(const AppLocalizations &, const std::vector<MessageArg> &)> call;
};

// The list is built on the first call and stays unchanged for the rest of the program, so the
// pointers that findCall() returns into it remain valid.
const std::vector<MessageCall> &messageCalls() {
    static const std::vector<MessageCall> calls = {
#include "l10n/message_calls.inc"
    };
    return calls;
}

// Linear search by exact key; if a key stood in the list twice, the first entry would be returned.
// The result is nullptr for an unknown key, so callers assert on it before they use it.
const MessageCall *findCall(const QString &key) {
    for (const MessageCall &c : messageCalls()) {
        if (key == QLatin1String(c.key))
            return &c;
    }
    return nullptr;
}

// These codes are used both as member names inside each message of the data file and as the
// argument of lookupAppLocalizations(). A new language also has to be added to the list that the
// first test compares with data["languages"].
const QStringList languages = {"de", "en", "es", "fr", "ja", "pt", "zh"};

// An unopenable file throws here and malformed JSON throws in json::parse. GoogleTest reports
// either as a failure of the test that asked for the file.
json readJson(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    return json::parse(f.readAll().toStdString());
}

// Read once and shared by the tests. If reading throws, the static stays uninitialised and the
// next caller tries again.
const json &dataFile() {
    static const json data = readJson(QStringLiteral(PELIDORN_FIXTURES "/../../l10n/messages.json"));
    return data;
}

// JSON strings are UTF-8, which fromStdString() decodes. A value that is not a string makes get()
// throw.
QString q(const json &j) {
    return QString::fromStdString(j.get<std::string>());
}

// Each table is looked up on first use and then held by the static map, which keeps the returned
// reference valid until the program ends.
const AppLocalizations &table(const QString &lang) {
    static std::map<QString, std::shared_ptr<const AppLocalizations>> tables;
    auto &t = tables[lang];
    if (!t)
        t = lookupAppLocalizations(lang);
    return *t;
}

// Arguments that make an accessor hand back its own template: text parameters get their own
// placeholder (inserted unchanged, never scanned again), integers a fixed value that the expected
// text then carries in place of the placeholder.
struct Probe {
    std::vector<MessageArg> args;
    QList<QPair<QString, QString>> integerValues; // "{name}" -> digits
};

// Builds the arguments for one call and records which digits replace which placeholder. With
// parameters name (text), count and total (integers) and a count of 7, the arguments are "{name}",
// 7 and 3, and integerValues holds {count} as 7 and {total} as 3.
Probe probe(const MessageCall &call, qint64 count) {
    Probe p;
    // Integers other than count get 3, 4, 5 and so on. Distinct values make a swap of two integer
    // arguments visible in the text, and starting at 3 keeps them apart from the counts 0 and 1.
    qint64 next = 3;
    for (const auto &[name, integer] : call.params) {
        const QString placeholder = QStringLiteral("{%1}").arg(QLatin1String(name));
        if (integer) {
            // The increment runs only for parameters not called count, so count uses up no number
            // of the sequence.
            const qint64 v = QLatin1String(name) == QLatin1String("count") ? count : next++;
            p.args.emplace_back(v);
            p.integerValues.append({placeholder, QString::number(v)});
        } else {
            p.args.emplace_back(placeholder);
        }
    }
    return p;
}

// Turns a template from the data file into the text an accessor should return for this probe. Only
// integer placeholders are replaced: "{count} of {name}" with count 7 becomes "7 of {name}", which
// matches because the accessor was given "{name}" as its text argument.
QString expand(QString text, const Probe &p) {
    for (const auto &[placeholder, value] : p.integerValues)
        text.replace(placeholder, value);
    return text;
}

// Collects names without their braces. A placeholder used twice counts once, and braces around
// anything that does not start with a letter, such as "{0}", are ignored.
QSet<QString> placeholdersOf(const QString &text) {
    QSet<QString> out;
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z][A-Za-z0-9]*)\\}"));
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured(1));
    return out;
}

} // namespace

TEST(MessageData, EveryMessageHasSevenLanguagesWithItsPlaceholders) {
    const json &data = dataFile();
    // JSON arrays compare element by element, so the order of the languages matters as well as
    // their presence.
    ASSERT_EQ(data["languages"], json({"de", "en", "es", "fr", "ja", "pt", "zh"}));
    QSet<QString> keys;
    for (const json &m : data["messages"]) {
        const QString key = q(m["key"]);
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(keys.contains(key)) << "duplicate key";
        keys.insert(key);
        QSet<QString> params;
        // A message without "params" leaves the set empty, so the comparison below then fails on
        // any placeholder in its texts.
        if (m.contains("params"))
            for (const json &p : m["params"])
                params.insert(q(p["name"]));
        for (const QString &lang : languages) {
            // The assertion has to come before the lookup, because operator[] on a const json
            // object must not be given a missing key.
            ASSERT_TRUE(m.contains(lang.toStdString())) << "missing " << lang.toStdString();
            const json &v = m[lang.toStdString()];
            QSet<QString> used;
            if (v.is_string()) {
                EXPECT_FALSE(q(v).isEmpty()) << lang.toStdString();
                used = placeholdersOf(q(v));
            } else {
                // Plural messages are objects of named forms. "other" is the one form that must
                // exist, as the fallback for counts without a form of their own.
                ASSERT_TRUE(v.contains("other")) << lang.toStdString();
                // Placeholders are gathered over all forms together, so a single form may omit
                // one: "1 file" with "{count} files" still yields the set {count}.
                for (const auto &[form, text] : v.items())
                    used += placeholdersOf(q(text));
            }
            // Comparing whole sets catches both a placeholder lost in translation and one that the
            // message does not declare, for instance through a misspelled name.
            EXPECT_EQ(used, params) << lang.toStdString();
        }
    }
    // Adding or removing a message means changing this number too.
    EXPECT_EQ(keys.size(), 453);
}

// The build generates the tables from the data file; this catches any slip of the generator in
// wiring a key to its texts or parameters.
TEST(MessageData, CompiledTablesGiveTheDataFileTexts) {
    const json &data = dataFile();
    QSet<QString> dataKeys;
    for (const json &m : data["messages"]) {
        const QString key = q(m["key"]);
        dataKeys.insert(key);
        const MessageCall *call = findCall(key);
        ASSERT_NE(call, nullptr) << "no accessor for " << key.toStdString();
        for (const QString &lang : languages) {
            SCOPED_TRACE((key + "/" + lang).toStdString());
            const json &v = m[lang.toStdString()];
            if (v.is_string()) {
                // A plain message has no forms to choose from, so one probe is enough and the 7
                // only fills a count parameter if there is one.
                const Probe p = probe(*call, 7);
                EXPECT_EQ(call->call(table(lang), p.args), expand(q(v), p));
                continue;
            }
            // Plural message: 0, 1 and a larger count, each through the form it must choose.
            auto form = [&](const char *name) { return v.contains(name) ? q(v[name]) : QString(); };
            for (qint64 count : {0, 1, 7}) {
                // The expected choice begins with "other" and is replaced only by an exact match
                // for 0 or 1. The rule is the same in all languages: without a "zero" form, 0
                // takes "other" and not "one", in French as well.
                QString chosen = form("other");
                if (count == 0 && v.contains("zero"))
                    chosen = form("zero");
                if (count == 1 && v.contains("one"))
                    chosen = form("one");
                // The probe is rebuilt for each count, since the count is both passed to the
                // accessor and written into the expected text. With "Delete ", "{count} files" and
                // "?" as before, other and after, a count of 7 should give "Delete 7 files?".
                const Probe p = probe(*call, count);
                EXPECT_EQ(call->call(table(lang), p.args), form("before") + expand(chosen, p) + form("after"))
                    << "count " << count;
            }
        }
    }
    // Each data key has been matched to an accessor by now, so equal sizes prove the reverse as
    // well: no accessor is left without a message in the data file.
    EXPECT_EQ(size_t(dataKeys.size()), messageCalls().size());
}

// Texts that were fixed before any translation was written, each as the program must show it.
TEST(MessageData, GivenTextsAreThereVerbatim) {
    const json given = readJson(QStringLiteral(PELIDORN_FIXTURES "/l10n/given_texts.json"));
    // Guards against a truncated or emptied fixture, with which the loop below would compare
    // little or nothing and still pass.
    ASSERT_GT(given.size(), 900u);
    for (const json &e : given) {
        const QString key = q(e["key"]), lang = q(e["lang"]), form = q(e["form"]), text = q(e["text"]);
        SCOPED_TRACE((key + "/" + lang + "/" + form).toStdString());
        const MessageCall *call = findCall(key);
        ASSERT_NE(call, nullptr);
        const AppLocalizations &t = table(lang);
        // The form decides how much of the result is fixed. "text" and "zero" fix the whole of it,
        // "before", "after" and "suffix" one end, and "one" and "other" a part that may have fixed
        // text around it.
        if (form == QLatin1String("text")) {
            const Probe p = probe(*call, 7);
            EXPECT_EQ(call->call(t, p.args), expand(text, p));
        } else if (form == QLatin1String("suffix")) {
            const Probe p = probe(*call, 7);
            EXPECT_TRUE(call->call(t, p.args).endsWith(text));
        } else if (form == QLatin1String("zero")) {
            EXPECT_EQ(call->call(t, probe(*call, 0).args), text);
        } else if (form == QLatin1String("one")) {
            const Probe p = probe(*call, 1);
            EXPECT_TRUE(call->call(t, p.args).contains(expand(text, p)));
        } else if (form == QLatin1String("other")) {
            const Probe p = probe(*call, 7);
            EXPECT_TRUE(call->call(t, p.args).contains(expand(text, p)));
        } else if (form == QLatin1String("before")) {
            EXPECT_TRUE(call->call(t, probe(*call, 7).args).startsWith(text));
        } else if (form == QLatin1String("after")) {
            EXPECT_TRUE(call->call(t, probe(*call, 7).args).endsWith(text));
        } else {
            // A form name that the chain does not know is a failure, so a typing error in the
            // fixture cannot silently skip an entry.
            ADD_FAILURE() << "unknown form";
        }
    }
}

// Conventions of each language that hold across all its messages.
TEST(MessageData, TypographyOfEachLanguage) {
    // Joins all forms of a message into one string, so the sign counts below are totals over its
    // forms. If English has an arrow in both "one" and "other", the total is 2, and a translation
    // with only "other" needs two arrows as well.
    auto allTexts = [](const json &v) {
        QStringList out;
        if (v.is_string())
            out << q(v);
        else
            for (const auto &[form, text] : v.items())
                out << q(text);
        return out.join(QLatin1Char('|'));
    };
    for (const json &m : dataFile()["messages"]) {
        const QString key = q(m["key"]);
        SCOPED_TRACE(key.toStdString());
        const QString en = allTexts(m["en"]);
        for (const QString &lang : languages) {
            if (lang == QLatin1String("en"))
                continue;
            const QString text = allTexts(m[lang.toStdString()]);
            // English points right with U+279C; the other tables use U+21B3 in that place.
            EXPECT_EQ(en.count(QChar(0x279C)), text.count(QChar(0x21B3))) << lang.toStdString();
            EXPECT_FALSE(text.contains(QChar(0x279C))) << lang.toStdString();
            EXPECT_EQ(en.count(QChar(0x2B05)), text.count(QChar(0x2B05))) << lang.toStdString();
            // Endings and line breaks are compared for plain messages only: a joined plural text
            // ends with whichever form comes last, and the languages may have different numbers of
            // forms.
            if (m["en"].is_string()) {
                EXPECT_EQ(en.endsWith(QChar(0x2026)), text.endsWith(QChar(0x2026))) << lang.toStdString();
                EXPECT_EQ(en.count(QLatin1Char('\n')), text.count(QLatin1Char('\n'))) << lang.toStdString();
            }
        }
        const QString fr = allTexts(m["fr"]);
        // Starts at 1 because each step looks at the character before, so a sign at the very start
        // of the text is not checked. The rule covers each later colon, including one inside a
        // time such as 12:30.
        for (int i = 1; i < fr.size(); ++i) {
            if (fr[i] == QLatin1Char('?') || fr[i] == QLatin1Char(':'))
                EXPECT_EQ(fr[i - 1], QLatin1Char(' ')) << "French needs a space before " << fr.toStdString();
        }
        // The pattern holds only the ASCII signs, so the full-width parentheses and question mark
        // pass. The ASCII colon is tested separately below, for Chinese alone.
        for (const char *lang : {"ja", "zh"}) {
            const QString text = allTexts(m[lang]);
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[()?]"))))
                << lang << " uses full-width parentheses and question marks: " << text.toStdString();
        }
        EXPECT_FALSE(allTexts(m["zh"]).contains(QLatin1Char(':'))) << "Chinese uses the full-width colon";
    }
}
