/*
 * Checks how a command line is split into flags, option values and plain words, which message a
 * bad one raises, and how the help text is laid out. The tests build a fresh parser from one
 * shared set of options, so no parse can affect the next. Failures arrive as a thrown
 * CliParseError, which a helper turns into its message so that they can be compared as a table.
 */
#include "app/cli_options.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {
CliOptionParser sampleParser() {
    CliOptionParser p;
    // The last field keeps an option out of the usage text while it still parses: "--hidden" is
    // accepted below but missing from the expected help.
    p.addOption({"hidden", "", CliOption::Kind::flag, "", "", {}, std::nullopt, true});
    p.addOption({"help", "h", CliOption::Kind::flag, "Print this help message.", "", {}, std::nullopt, false});
    p.addOption({"format", "f", CliOption::Kind::single, "Output format.", "",
                 {{"unified", "Unified (default)."}, {"json", "JSON."}}, QString("unified"), false});
    p.addOption({"header", "", CliOption::Kind::multiple, "A header, e.g.\n--header \"A: b\". Repeatable.",
                 "Header: Value", {}, std::nullopt, false});
    p.addOption({"password", "", CliOption::Kind::single, "A password.", "password", {}, std::nullopt, false});
    return p;
}

// The marker returned when nothing is thrown matches no expected message, so arguments that
// wrongly parse fail their case.
QString parseError(const QStringList &args) {
    try {
        sampleParser().parse(args);
    } catch (const CliParseError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
} // namespace

TEST(CliOptionParser, ValueForms) {
    const auto a = sampleParser().parse({"--hidden", "compare", "-f", "json", "x", "--password=a=b", "y"});
    EXPECT_TRUE(a.flag("hidden"));
    EXPECT_FALSE(a.flag("help"));
    EXPECT_EQ(a.value("format"), QString("json"));
    EXPECT_EQ(a.value("password"), QString("a=b")); // only the first "=" separates
    EXPECT_EQ(a.rest(), (QStringList{"compare", "x", "y"}));

    // An empty value after "=" is still a value, unlike an option never given, which reads as
    // nullopt when it has no default.
    const auto b = sampleParser().parse({"--format=json", "--format", "unified", "--password="});
    EXPECT_EQ(b.value("format"), QString("unified")); // the last one given wins
    EXPECT_EQ(b.value("password"), QString(""));

    const auto defaults = sampleParser().parse({});
    EXPECT_EQ(defaults.value("format"), QString("unified"));
    EXPECT_EQ(defaults.value("password"), std::nullopt);
    EXPECT_TRUE(defaults.values("header").isEmpty());
}

TEST(CliOptionParser, RepeatedValuesStayWhole) {
    const auto a = sampleParser().parse({"--header", "Accept: a, b", "--header=X-Token: 1,2"});
    EXPECT_EQ(a.values("header"), (QStringList{"Accept: a, b", "X-Token: 1,2"}));
}

TEST(CliOptionParser, ValueIsTakenEvenWhenItLooksLikeAnOption) {
    const auto a = sampleParser().parse({"--password", "--help"});
    EXPECT_EQ(a.value("password"), QString("--help"));
    EXPECT_FALSE(a.flag("help"));
}

TEST(CliOptionParser, DoubleDashEndsTheOptions) {
    // The first "--" is dropped itself, and what follows goes to the rest in order, even a word
    // that names a real flag.
    const auto a = sampleParser().parse({"compare", "--", "-left.txt", "--help"});
    EXPECT_FALSE(a.flag("help"));
    EXPECT_EQ(a.rest(), (QStringList{"compare", "-left.txt", "--help"}));
    EXPECT_EQ(sampleParser().parse({"-"}).rest(), QStringList{"-"}); // a lone dash is a word
}

TEST(CliOptionParser, Errors) {
    // A value that is not allowed is reported under the long name even after "-f", but a missing
    // argument names the form typed. "-fjson" is looked up whole, not as "-f" with "json".
    const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"--format", "xml"}, R"("xml" is not an allowed value for option "--format".)"},
        {{"-f", "xml"}, R"("xml" is not an allowed value for option "--format".)"},
        {{"--nope"}, R"(Could not find an option named "--nope".)"},
        {{"--nope=1"}, R"(Could not find an option named "--nope".)"},
        {{"-x"}, R"(Could not find an option or flag "-x".)"},
        {{"-fjson"}, R"(Could not find an option or flag "-fjson".)"},
        {{"--format"}, R"(Missing argument for "--format".)"},
        {{"-f"}, R"(Missing argument for "-f".)"},
        {{"--help=yes"}, R"(Flag "--help" does not take a value.)"},
        {{"--Format", "json"}, R"(Could not find an option named "--Format".)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseError(c.args), QString::fromUtf8(c.message)) << c.args.join(' ').toStdString();
}

TEST(CliOptionParser, UsageListsVisibleOptionsWithAllowedValuesAndHelpLines) {
    // Help starts after 32 characters: the longest entry, "--header" with its placeholder, takes
    // 30 including the indent, plus two spaces. Allowed values sit two further in.
    const QString expected = QStringLiteral(
        "  -h, --help                    Print this help message.\n"
        "  -f, --format                  Output format.\n"
        "                                  unified   Unified (default).\n"
        "                                  json      JSON.\n"
        "      --header=<Header: Value>  A header, e.g.\n"
        "                                --header \"A: b\". Repeatable.\n"
        "      --password=<password>     A password.\n");
    EXPECT_EQ(sampleParser().usage().toStdString(), expected.toStdString());
}
