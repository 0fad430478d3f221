/*
 * Checks what is handed to the system opener and how an external editor is started, with small
 * shell scripts acting as the editors. Each script either records its arguments in a file or fails
 * in a chosen way. A helper waits for the asynchronous answer and returns it, so the tests can
 * compare it directly.
 */
#include "app/external_programs.h"

#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// The file is closed before it becomes executable and is started: Linux refuses to execute a file
// that is still open for writing.
QString makeScript(const QTemporaryDir &dir, const char *name, const QByteArray &body) {
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

std::optional<QString> launch(const QString &path, const QString &editor) {
    QObject context;
    // The outer optional tells whether the callback has run, the inner one carries its answer,
    // where nullopt means that the editor succeeded.
    std::optional<std::optional<QString>> result;
    launchExternalEditor(path, editor, &context, [&](const std::optional<QString> &e) { result = e; });
    if (!waitUntil([&] { return result.has_value(); }, 20000))
        return QString("<no answer>");
    return *result;
}

} // namespace

TEST(ExternalPrograms, OpenArgumentIsALinkOrAnAbsolutePath) {
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(systemOpenArgument("https://example.com/a b?c=1"), "https://example.com/a b?c=1");
    EXPECT_EQ(systemOpenArgument("mailto:someone@example.com"), "mailto:someone@example.com");
    EXPECT_EQ(systemOpenArgument("/tmp/some file.txt"), "/tmp/some file.txt");
    // The folder in front keeps a name with a leading dash from being read as an option.
    EXPECT_EQ(systemOpenArgument("-rf"), cwd + "/-rf");
    EXPECT_EQ(systemOpenArgument("sub/../a.txt"), cwd + "/a.txt");
}

TEST(ExternalPrograms, EditorGetsThePathAsItsOnlyArgument) {
    QTemporaryDir dir;
    const QString record = dir.path() + "/args.txt";
    // Each argument gets its own bracketed line, so a path split at its spaces would show as
    // several. The redirection truncates the record, so each launch leaves only its own arguments.
    const QString editor =
        makeScript(dir, "editor", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + record.toUtf8() + "'\n");
    EXPECT_EQ(launch("/tmp/a file; $(rm -rf x) `y`.txt", editor), std::nullopt);
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[/tmp/a file; $(rm -rf x) `y`.txt]\n");
    f.close();
    // A relative name reaches the editor as an absolute path, so it is never an option ("-n") nor a
    // command ("+!touch pwned", which vim would run).
    for (const QString name : {QStringLiteral("-n"), QStringLiteral("+!touch pwned"), QStringLiteral("sub/../b.txt")}) {
        EXPECT_EQ(launch(name, editor), std::nullopt);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), "[" + QDir::cleanPath(QDir::currentPath() + "/" + name) + "]\n");
        f.close();
    }
}

TEST(ExternalPrograms, EditorFailuresComeBackAsText) {
    QTemporaryDir dir;
    const QString failing = makeScript(dir, "failing", "echo '  cannot open display ' >&2\nexit 3\n");
    EXPECT_EQ(launch("/tmp/x", failing), QString("cannot open display"));
    // The wording for a program that cannot start is left open, so only a non-empty text is
    // required.
    const auto missing = launch("/tmp/x", dir.path() + "/no-such-editor");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->isEmpty());
    // With nothing on stderr the message has to mention the exit code, here 4.
    const QString silent = makeScript(dir, "silent", "exit 4\n");
    EXPECT_TRUE(launch("/tmp/x", silent).value_or("").contains("4"));

    SettingsStore store(dir.path() + "/settings.ini");
    SettingsModel settings(store);
    settings.loadSettings();
    settings.setExternalEditor(failing);
    QObject context;
    QString notice;
    openInExternalEditor("/tmp/x", settings, &context, [&](const QString &e) { notice = e; });
    ASSERT_TRUE(waitUntil([&] { return !notice.isEmpty(); }, 20000));
    EXPECT_EQ(notice, "cannot open display");
}
