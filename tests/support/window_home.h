#pragma once
// A home folder for the real window started by a test: settings that skip the agreement, the tour
// and the update check, a private runtime folder, and the process environment that points the
// window (and the scripts that start it under a virtual display) at them.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>

namespace pelidorn::testing {

// Whether the virtual display and the tools that drive it are installed.
inline bool windowToolsPresent() {
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

// The bytes of a file, empty when it cannot be read.
inline QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty when the settings could not be written.
inline std::optional<QProcessEnvironment> windowHome(const QTemporaryDir &home, const QString &theme = "dark",
                                                     const QString &locale = "en") {
    QDir(home.path()).mkpath("config/pelidorn");
    QDir(home.path()).mkpath("run");
    ::chmod(QFile::encodeName(home.filePath("run")).constData(), 0700);
    QFile ini(home.filePath("config/pelidorn/settings.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return std::nullopt;
    ini.write(QStringLiteral("[General]\nthemeMode=%1\nlocale=%2\neulaAccepted=true\ntutorialCompleted=true\n"
                             "autoCheckUpdates=false\n")
                  .arg(theme, locale)
                  .toUtf8());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("HOME", home.path());
    env.remove("QT_QPA_PLATFORM");
    return env;
}

} // namespace pelidorn::testing
