#include "app/shell_integration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/wait_until.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

QString shellProgram() { return QFileInfo(PELIDORN_BINARY).absolutePath() + "/pelidorn_shell"; }

int runShell(const QStringList &args, const QProcessEnvironment &env, QByteArray *err = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(shellProgram(), args);
    if (!p.waitForFinished(20000))
        return -1;
    if (err) *err = p.readAllStandardError();
    return p.exitCode();
}

QString readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs one section action to its end.
void runSection(ShellIntegrationSection &section, bool doRegister) {
    QSignalSpy changed(&section, &ShellIntegrationSection::changed);
    doRegister ? section.onRegisterShellExtension() : section.onUnregisterShellExtension();
    if (section.isBusy())
        ASSERT_TRUE(waitUntil([&] { return !section.isBusy(); }, 20000));
}

} // namespace

TEST(ShellIntegration, RegisterAndUnregisterInTheUsersDataFolder) {
    QTemporaryDir home;
    for (bool withXdg : {false, true}) {
        SCOPED_TRACE(withXdg ? "XDG_DATA_HOME" : "HOME");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        const QString data = withXdg ? home.path() + "/xdg" : home.path() + "/.local/share";
        if (withXdg)
            env.insert("XDG_DATA_HOME", data);
        else
            env.remove("XDG_DATA_HOME");

        QByteArray err;
        ASSERT_EQ(runShell({"register"}, env, &err), 0) << err.toStdString();
        for (const QString &rel : fileManagerEntryPaths()) {
            const QFileInfo info(data + "/" + rel);
            ASSERT_TRUE(info.isFile()) << rel.toStdString();
            EXPECT_TRUE(info.permissions() & QFileDevice::ExeOwner);
        }
        const QString menu = readFile(data + "/kio/servicemenus/pelidorn.desktop");
        EXPECT_TRUE(menu.contains("Exec=\"" + shellProgram() + "\" select-left %f\n")) << menu.toStdString();
        EXPECT_TRUE(menu.contains("Exec=\"" + shellProgram() + "\" compare %f\n"));
        const QString script = readFile(data + "/nautilus/scripts/Pelidorn - Compare with left side");
        EXPECT_TRUE(script.contains("exec '" + shellProgram() + "' compare \"$@\"\n"));

        ASSERT_EQ(runShell({"unregister"}, env, &err), 0) << err.toStdString();
        for (const QString &rel : fileManagerEntryPaths())
            EXPECT_FALSE(QFile::exists(data + "/" + rel)) << rel.toStdString();
        EXPECT_EQ(runShell({"unregister"}, env), 0); // nothing left to remove is fine
    }
    EXPECT_EQ(runShell({"bogus"}, QProcessEnvironment::systemEnvironment()), 2);
}

TEST(ShellIntegration, ProgramPathsWithSpecialCharactersStayOneArgument) {
    QTemporaryDir data;
    const QString odd = "/opt/it's \"odd\" $HOME `x` \\ 100%/pelidorn_shell";
    ASSERT_EQ(writeFileManagerEntries(data.path(), odd), std::nullopt);
    const QString menu = readFile(data.path() + "/kio/servicemenus/pelidorn.desktop");
    EXPECT_TRUE(menu.contains("Exec=\"/opt/it's \\\\\"odd\\\\\" \\\\$HOME \\\\`x\\\\` \\\\\\\\ 100%%/pelidorn_shell\" "
                              "select-left %f\n"))
        << menu.toStdString();

    // The script hands its arguments to exactly that program, unchanged.
    const QString script = data.path() + "/nautilus/scripts/Pelidorn - Select as left side";
    QString body = readFile(script);
    body.replace("exec ", "printf '%s\\n' ");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(body.toUtf8());
    f.close();
    QProcess p;
    p.start(script, {"a file with spaces", "$(touch /tmp/never)"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              odd + "\nselect-left\na file with spaces\n$(touch /tmp/never)\n");

    EXPECT_TRUE(writeFileManagerEntries(data.path(), "/bin/evil\nExec=rm").has_value());
}

TEST(ShellIntegration, SectionReportsSuccessMissingProgramAndFailure) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));

    ShellIntegrationSection real(QString(PELIDORN_BINARY));
    runSection(real, true);
    EXPECT_EQ(real.outcome(), ShellIntegrationSection::Outcome::registered);
    EXPECT_TRUE(QFile::exists(home.path() + "/data/kio/servicemenus/pelidorn.desktop"));
    runSection(real, false);
    EXPECT_EQ(real.outcome(), ShellIntegrationSection::Outcome::removed);
    EXPECT_FALSE(QFile::exists(home.path() + "/data/kio/servicemenus/pelidorn.desktop"));

    QTemporaryDir empty;
    ShellIntegrationSection missing(empty.path() + "/pelidorn");
    runSection(missing, true);
    EXPECT_TRUE(missing.isError());
    EXPECT_EQ(missing.errorMessage(),
              "pelidorn_shell not found at:\n" + empty.path() + "/pelidorn_shell\n\nPlease build the application first.");
    runSection(missing, false);
    EXPECT_EQ(missing.outcome(), ShellIntegrationSection::Outcome::removed);

    // A companion that fails: its exit code and its error output, trimmed.
    QTemporaryDir fake;
    QFile script(fake.path() + "/pelidorn_shell");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'cannot write the menu' >&2\nexit 5\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ShellIntegrationSection failing(fake.path() + "/pelidorn");
    runSection(failing, true);
    EXPECT_EQ(failing.errorMessage(), "pelidorn_shell failed (exit 5).\ncannot write the menu");
    runSection(failing, false);
    EXPECT_EQ(failing.errorMessage(), "pelidorn_shell unregister failed (exit 5).\ncannot write the menu");
    qunsetenv("XDG_DATA_HOME");
}
