/*
 * Turns the paths of comparison sides into tab titles and sorts them by extension, working on the
 * text alone without touching the file system. Both title functions name each side through
 * titleName and merge the two names in joinNames; they differ only in the naming function they
 * pass. The archive and workbook tests both take the lower-cased base name first.
 */
#include "engine/path_names.h"

#include "engine/edited_documents.h"
#include "engine/remote_path.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace pelidorn {

namespace {
const QString kPairJoin = QStringLiteral(" \u2194 ");

// Callers lower-case the name first, as the result is compared with lower-case literals. "a" and
// "a." both give an empty text.
QString extensionOf(const QString &lowerName) {
    const int dot = lowerName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : lowerName.mid(dot + 1);
}

// The clipboard side's pseudo path is an internal name: titles show what the path bar shows.
QString titleName(const QString &path, QString (*name)(const QString &)) {
    return path == kClipboardPath ? QStringLiteral("<clipboard>") : name(path);
}

// Compares names, not paths: "/a/x.txt" and "/b/x.txt" give just "x.txt".
QString joinNames(const QString &a, const QString &b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty() || a == b)
        return a;
    return a + kPairJoin + b;
}
} // namespace

// Skips trailing separators, then walks back to the previous one: "/srv/data/" gives end 9 and
// start 5, so "data". With separators only, both reach 0.
QString pathBaseName(const QString &path) {
    int end = path.size();
    while (end > 0) {
        const QChar c = path.at(end - 1);
        if (c != QLatin1Char('/') && c != QLatin1Char('\\'))
            break;
        --end;
    }
    int start = end;
    while (start > 0) {
        const QChar c = path.at(start - 1);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            break;
        --start;
    }
    return path.mid(start, end - start);
}

bool isArchivePath(const QString &path) {
    const QString name = pathBaseName(path).toLower();
    // extensionOf sees only the last suffix, so "a.tar.bz2" must match here; a plain "a.bz2" is no
    // archive.
    if (name.endsWith(QLatin1String(".tar.gz")) || name.endsWith(QLatin1String(".tar.bz2")))
        return true;
    if (!name.contains(QLatin1Char('.')))
        return false;
    static const QStringList kinds{QStringLiteral("zip"), QStringLiteral("tar"), QStringLiteral("gz"),
                                   QStringLiteral("tgz"), QStringLiteral("jar")};
    return kinds.contains(extensionOf(name));
}

bool isXlsxName(const QString &path) {
    const QString name = pathBaseName(path).toLower();
    return name.contains(QLatin1Char('.')) && extensionOf(name) == QLatin1String("xlsx");
}

QString sideDisplayName(const QString &path) {
    if (!isRemotePath(path))
        return pathBaseName(path);
    const QUrl url(path, QUrl::StrictMode);
    if (!url.isValid())
        return maskLocationSecrets(path);
    // The path excludes query and fragment, so neither reaches the title through a segment.
    const QStringList segments = url.path().split(QLatin1Char('/'));
    if (!segments.isEmpty() && !segments.last().isEmpty())
        return segments.last();
    if (!url.host().isEmpty())
        return url.host();
    return maskLocationSecrets(path);
}

QString pairTitle(const QString &leftPath, const QString &rightPath) {
    return joinNames(titleName(leftPath, pathBaseName), titleName(rightPath, pathBaseName));
}

// Used by the tab manager for the title of a new comparison, where remote sides are named by
// their address rather than their base name.
QString sidePairTitle(const QString &leftPath, const QString &rightPath) {
    return joinNames(titleName(leftPath, sideDisplayName), titleName(rightPath, sideDisplayName));
}

} // namespace pelidorn
