/*
 * Adds and removes the file managers' menu entries for this user. The application side does not
 * touch the entries itself: ShellIntegrationSection starts the companion program through
 * runCompanion, and the companion calls writeFileManagerEntries or removeFileManagerEntries.
 * Results travel back as an optional message, where none means success. The companion's error
 * output and exit code become that message, and the section turns it into its outcome and emits
 * changed.
 */
#include "app/shell_integration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>

namespace pelidorn {

namespace {

// These paths are relative to the user's data folder. Nautilus shows a script's file name as its
// menu text. Writing and removing use the same constants, so after a rename the entries written
// under the old names would no longer be found for removal.
const QString kdeMenu = QStringLiteral("kio/servicemenus/pelidorn.desktop");
const QString nautilusSelect = QStringLiteral("nautilus/scripts/Pelidorn - Select as left side");
const QString nautilusCompare = QStringLiteral("nautilus/scripts/Pelidorn - Compare with left side");

// One argument of a desktop entry's Exec line: quoted, with the characters that stay special
// inside quotes escaped, then the backslashes escaped again for the key's value, and "%" doubled
// so it is not read as a field code.
QString execArgument(const QString &arg) {
    // The order matters: the quoting escapes come first, and their backslashes are then doubled
    // along with the rest. A path /opt/a$b ends up as "/opt/a\\$b", and a single backslash in the
    // path becomes four.
    QString quoted;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// Single quotes keep every character literal in a POSIX shell; a quote itself is closed,
// escaped and reopened.
QString shellQuoted(const QString &arg) {
    QString s = arg;
    // For example, it's becomes 'it'\''s'.
    s.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

std::optional<QString> writeEntry(const QString &path, const QByteArray &content) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("cannot create the folder of %1").arg(path);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier entry whole. The permissions are set after the commit, when the path names the new
    // file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    // Both file managers run only entries that are executable.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther))
        return QStringLiteral("cannot make %1 executable").arg(path);
    return std::nullopt;
}

void runCompanion(const QString &executablePath, bool doRegister, QObject *context, ShellResult done) {
    const QString program = shellExtensionPath(executablePath);
    // Without the companion, a registration fails with the path that was tried, while a removal
    // reports success. In both cases done runs before this function returns.
    if (!QFileInfo(program).isFile()) {
        if (doRegister)
            done(QStringLiteral("pelidorn_shell not found at:\n") + program +
                 QStringLiteral("\n\nPlease build the application first."));
        else
            done(std::nullopt);
        return;
    }
    // The context owns the process: when it is destroyed, the process object goes with it and done
    // is not called.
    auto *process = new QProcess(context);
    // Both handlers share this flag, so that a start failure is not reported after an outcome has
    // already been given.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::finished, context,
                     [process, doRegister, done, finished](int exitCode, QProcess::ExitStatus status) {
                         *finished = true;
                         // The process is still emitting this signal, so it may only be deleted
                         // once control is back in the event loop. Until then its error output can
                         // be read below.
                         process->deleteLater();
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             done(std::nullopt);
                             return;
                         }
                         // The exit code has no meaning after a crash, so the word takes its
                         // place. An exit code of 1 on registering gives "pelidorn_shell failed
                         // (exit 1)." with the companion's own message on the next line.
                         const QString code = status == QProcess::NormalExit ? QString::number(exitCode)
                                                                              : QStringLiteral("crash");
                         const QString head = doRegister ? QStringLiteral("pelidorn_shell failed (exit ")
                                                         : QStringLiteral("pelidorn_shell unregister failed (exit ");
                         done((head + code + QStringLiteral(").\n") +
                               QString::fromLocal8Bit(process->readAllStandardError()))
                                  .trimmed());
                     });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, done, finished](QProcess::ProcessError error) {
                         // Only a failed start is handled here, because QProcess emits no finished
                         // signal for it. A crash raises both signals and is left to the handler
                         // above.
                         if (error != QProcess::FailedToStart || *finished)
                             return;
                         *finished = true;
                         process->deleteLater();
                         done(process->errorString());
                     });
    // Started after both connections are made, so that an early failure is not missed.
    process->start(program, {doRegister ? QStringLiteral("register") : QStringLiteral("unregister")});
}

} // namespace

QString userDataDir() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules call for a relative path to be ignored, so such a value falls back to the
    // default, as an unset or empty one does.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QStringList fileManagerEntryPaths() { return {kdeMenu, nautilusSelect, nautilusCompare}; }

std::optional<QString> writeFileManagerEntries(const QString &dataDir, const QString &shellProgram) {
    // A line break in the path would end the Exec line and begin another key. The check comes
    // before the first write, so a refused path leaves the entries untouched.
    for (QChar c : shellProgram)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the program path holds a control character");
    const QString exec = execArgument(shellProgram);
    // The single arg call fills both %1 places with the program. It leaves %f alone, which the
    // file manager replaces with the selected file.
    const QString desktop = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Service\n"
                                           "MimeType=all/all;\n"
                                           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                                           "Actions=pelidornSelectLeft;pelidornCompare;\n"
                                           "X-KDE-Submenu=Pelidorn\n"
                                           "\n"
                                           "[Desktop Action pelidornSelectLeft]\n"
                                           "Name=Select as left side\n"
                                           "Exec=%1 select-left %f\n"
                                           "\n"
                                           "[Desktop Action pelidornCompare]\n"
                                           "Name=Compare with left side\n"
                                           "Exec=%1 compare %f\n")
                                .arg(exec);
    auto script = [&shellProgram](const char *action) {
        // Both values go in with one arg call, so a "%2" inside the program path is not taken for
        // the second place. "$@" passes the selected paths on as separate arguments.
        return QStringLiteral("#!/bin/sh\n"
                              "# Added by pelidorn_shell register; removed by pelidorn_shell unregister.\n"
                              "exec %1 %2 \"$@\"\n")
            .arg(shellQuoted(shellProgram), QLatin1String(action));
    };
    // The first failure ends the work, and entries written before it stay; a later registration
    // overwrites them.
    if (auto e = writeEntry(dataDir + QLatin1Char('/') + kdeMenu, desktop.toUtf8()))
        return e;
    if (auto e = writeEntry(dataDir + QLatin1Char('/') + nautilusSelect, script("select-left").toUtf8()))
        return e;
    if (auto e = writeEntry(dataDir + QLatin1Char('/') + nautilusCompare, script("compare").toUtf8()))
        return e;
    return std::nullopt;
}

std::optional<QString> removeFileManagerEntries(const QString &dataDir) {
    for (const QString &rel : fileManagerEntryPaths()) {
        const QString path = dataDir + QLatin1Char('/') + rel;
        QFile file(path);
        // An entry that is already gone is passed over, so removing twice still succeeds.
        if (QFileInfo(path).exists() && !file.remove())
            return QStringLiteral("cannot remove %1: %2").arg(path, file.errorString());
    }
    return std::nullopt;
}

QString shellExtensionPath(const QString &executablePath) {
    // The companion is looked for in the executable's own folder, not on the PATH.
    return QFileInfo(executablePath).absolutePath() + QStringLiteral("/pelidorn_shell");
}

void registerShellExtension(const QString &executablePath, QObject *context, ShellResult done) {
    runCompanion(executablePath, true, context, std::move(done));
}

void unregisterShellExtension(const QString &executablePath, QObject *context, ShellResult done) {
    runCompanion(executablePath, false, context, std::move(done));
}

ShellIntegrationSection::ShellIntegrationSection(QString executablePath, QObject *parent)
    : QObject(parent), m_executablePath(std::move(executablePath)) {}

void ShellIntegrationSection::onRegisterShellExtension() { run(true); }
void ShellIntegrationSection::onUnregisterShellExtension() { run(false); }

void ShellIntegrationSection::run(bool doRegister) {
    // One run at a time: a second request is dropped, not queued, until done clears the flag.
    if (m_busy)
        return;
    m_busy = true;
    m_outcome = Outcome::none;
    m_error.clear();
    // Listeners see the busy state with the previous outcome and error already cleared.
    Q_EMIT changed();
    // The callback may run inside the call below, when the companion is missing, or later from the
    // event loop. The pointer turns null if the section has been destroyed by then.
    QPointer<ShellIntegrationSection> self(this);
    auto done = [self, doRegister](const std::optional<QString> &message) {
        if (!self)
            return;
        self->m_busy = false;
        if (message) {
            self->m_outcome = Outcome::failed;
            self->m_error = *message;
        } else {
            self->m_outcome = doRegister ? Outcome::registered : Outcome::removed;
        }
        Q_EMIT self->changed();
    };
    if (doRegister)
        registerShellExtension(m_executablePath, this, done);
    else
        unregisterShellExtension(m_executablePath, this, done);
}

} // namespace pelidorn
