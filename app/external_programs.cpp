#include "app/external_programs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace pelidorn {

namespace {

const QString opener = QStringLiteral("xdg-open");

// The editor always gets an absolute path: a relative name beginning with "-" would be read as an
// option, and one beginning with "+" as a command to run (vim, nvim and less run "+cmd").
QString safeFileArgument(const QString &path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void runToEnd(const QString &program, const QStringList &args, QObject *context, EditorResult done) {
    auto *process = new QProcess(context);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::finished, context,
                     [process, done, finished, program](int exitCode, QProcess::ExitStatus status) {
                         *finished = true;
                         process->deleteLater();
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             done(std::nullopt);
                             return;
                         }
                         QString err = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                         if (err.isEmpty())
                             err = status == QProcess::NormalExit
                                       ? QStringLiteral("%1 ended with exit code %2").arg(program).arg(exitCode)
                                       : QStringLiteral("%1 crashed").arg(program);
                         done(err);
                     });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, done, finished](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart || *finished)
                             return;
                         *finished = true;
                         process->deleteLater();
                         done(process->errorString());
                     });
    process->start(program, args);
}

} // namespace

QString systemOpenArgument(const QString &target) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(target).hasMatch() && !QFileInfo::exists(target))
        return target;
    return QDir::cleanPath(QFileInfo(target).absoluteFilePath());
}

bool openWithSystemDefault(const QString &target) {
    return QProcess::startDetached(opener, {systemOpenArgument(target)});
}

void launchExternalEditor(const QString &path, const QString &editor, QObject *context, EditorResult done) {
    if (editor.isEmpty())
        runToEnd(opener, {systemOpenArgument(path)}, context, std::move(done));
    else
        runToEnd(editor, {safeFileArgument(path)}, context, std::move(done));
}

void openInExternalEditor(const QString &path, const SettingsModel &settings, QObject *context,
                          std::function<void(const QString &error)> onError) {
    launchExternalEditor(path, settings.externalEditor(), context, [onError](const std::optional<QString> &error) {
        if (error)
            onError(*error);
    });
}

} // namespace pelidorn
