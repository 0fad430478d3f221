/*
 * Decides what a window opens first from the argument list, and which of seven languages it speaks
 * from the system locale. The start type is settled in steps: the first path alone picks directory
 * or file, then a pair still typed as file may turn into archive or, failing that, excel. The file
 * system is consulted on the way, so the same arguments can give another type once a path has
 * changed on disk.
 */
#include "app/window_start.h"

#include "engine/path_names.h"
#include "engine/remote_path.h"

#include <QFileInfo>

#include <algorithm>

namespace pelidorn {

AppStart appStartFromArguments(const QStringList &arguments) {
    AppStart start;
    // Read ahead of the merge branch, which returns early, so the flag counts for both kinds of
    // start.
    start.identicalPopup = arguments.contains(QStringLiteral("--identical-popup"));
    if (arguments.contains(QStringLiteral("--merge"))) {
        start.isMergeLaunch = true;
        start.pendingMerge = parseMergeArguments(arguments);
        return start;
    }
    // The list must come without the program's own name, which would be taken as the first path.
    // Dashed words are dropped wherever they stand: "--x a -y b c" gives a and b.
    for (const QString &a : arguments) {
        if (a.startsWith(QLatin1Char('-')))
            continue;
        start.startPaths.append(a);
        if (start.startPaths.size() == 2)
            break;
    }
    if (!start.startPaths.isEmpty())
        start.startType = QFileInfo(start.startPaths.first()).isDir() || namesRemoteFolder(start.startPaths.first())
                              ? ComparisonType::directory
                              : ComparisonType::file;
    // Two archive files are compared as the folders they hold.
    if (start.startPaths.size() == 2 && start.startType == ComparisonType::file &&
        std::all_of(start.startPaths.begin(), start.startPaths.end(),
                    [](const QString &p) { return !isRemotePath(p) && isArchivePath(p) && QFileInfo(p).isFile(); }))
        start.startType = ComparisonType::archive;
    // Two workbooks get the Excel page, as when they are opened from the window.
    if (start.startPaths.size() == 2 && start.startType == ComparisonType::file &&
        std::all_of(start.startPaths.begin(), start.startPaths.end(),
                    [](const QString &p) { return !isRemotePath(p) && isXlsxName(p) && QFileInfo(p).isFile(); }))
        start.startType = ComparisonType::excel;
    return start;
}

QString resolveAppLocale(const std::optional<QString> &systemLocale) {
    if (!systemLocale || systemLocale->isEmpty())
        return QStringLiteral("en");
    // Cuts at the first underscore, then at the first hyphen: "pt_BR" gives "pt" and "zh-Hans-CN"
    // gives "zh".
    QString language = systemLocale->section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    static const QHash<QString, QString> retired = {
        {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    // A replaced code still has to pass the list below: "iw" becomes "he", which is not in it, and
    // so ends as English.
    language = retired.value(language, language);
    for (const char *supported : {"de", "en", "es", "fr", "ja", "pt", "zh"})
        if (language == QLatin1String(supported))
            return QString::fromLatin1(supported);
    return QStringLiteral("en");
}

} // namespace pelidorn
