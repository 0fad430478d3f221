// pelidorn_shell: the file manager's side of Pelidorn. "register" and "unregister" add and remove
// the context-menu entries of this user; the entries run "select-left <path>" to remember a file
// or folder as the left side and "compare <path>" to compare another one with it in the running
// window.

#include "app/shell_integration.h"
#include "app/single_instance.h"
#include "engine/private_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

using namespace pelidorn;

namespace {

void printError(const QString &text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

const char usage[] = "usage: pelidorn_shell register | unregister | select-left <path> | compare <path>";

// The file manager may hand a name relative to the folder it shows.
QString absolutePath(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

std::optional<QString> leftFilePath(QString *error) {
    const auto dir = privateRuntimeDir(error);
    if (!dir)
        return std::nullopt;
    return *dir + QStringLiteral("/pelidorn_shell_left.txt");
}

int selectLeft(const QString &path) {
    QString error;
    const auto file = leftFilePath(&error);
    if (!file || !replacePrivateFile(*file, absolutePath(path).toUtf8(), &error)) {
        printError(error);
        return 1;
    }
    return 0;
}

int compare(const QString &path) {
    QString error;
    const auto file = leftFilePath(&error);
    if (!file) {
        printError(error);
        return 1;
    }
    const QByteArray left = readPrivateFile(*file, 64 * 1024).value_or(QByteArray());
    if (left.isEmpty()) {
        printError(QStringLiteral("No left side chosen yet: select one first."));
        return 1;
    }
    if (!sendOpenRequest(QString::fromUtf8(left), absolutePath(path))) {
        printError(QStringLiteral("Pelidorn is not running."));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    std::optional<QString> failure;
    if (command == QLatin1String("register") && args.size() == 1)
        failure = writeFileManagerEntries(userDataDir(), QCoreApplication::applicationFilePath());
    else if (command == QLatin1String("unregister") && args.size() == 1)
        failure = removeFileManagerEntries(userDataDir());
    else if (command == QLatin1String("select-left") && args.size() >= 2)
        return selectLeft(args[1]);
    else if (command == QLatin1String("compare") && args.size() >= 2)
        return compare(args[1]);
    else {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    if (failure) {
        printError(*failure);
        return 1;
    }
    return 0;
}
