/*
 * Turns the open tabs into JSON and back, and lists the paths whose edits would be lost on exit.
 * Workspace file and autosave share sessionToJson and differ in how the bytes reach the disk and
 * how a failure is told. Reading has two stages: readWorkspaceJson is strict about the outer shape
 * and leaves the tab objects raw, then restoredSession interprets each of them and puts up with
 * absent or mistyped text. The exit list uses none of this JSON; it joins the tabs with the edits
 * held in memory.
 */
#include "app/workspace.h"

#include "engine/edited_documents.h"
#include "engine/json_read.h"
#include "engine/logging.h"
#include "engine/private_dir.h"
#include "engine/remote_path.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <cmath>

namespace pelidorn {

using json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &s) { return s.toStdString(); }

// An absent member and one of another type both give an empty string, so a damaged tab is restored
// with a blank path instead of failing the whole workspace.
QString textMember(const json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// A number's integer part; none when the member is absent; throws when it is not a number.
std::optional<qint64> integerMember(const json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (!it->is_number())
        throw WorkspaceFormatError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    // Read as a double, so 2, 2.0 and 2.9 all give 2. The bound of 1e15 lies below 2^53, where
    // doubles still hold every integer exactly, and keeps the cast to qint64 from overflowing.
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::abs(value) > 1e15)
        throw WorkspaceFormatError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    return qint64(std::trunc(value));
}

// "/a/x.txt" and "/b/x.txt" share the title "x.txt"; only differing names are joined by the arrow.
QString pairTitle(const QString &left, const QString &right) {
    const QString l = workspaceBaseName(left);
    const QString r = workspaceBaseName(right);
    return l == r ? l : l + QStringLiteral(" ↔ ") + r;
}

} // namespace

int clampActiveIndex(int index, int tabCount) {
    // std::clamp is undefined when its upper bound is below its lower one, which an empty list
    // would cause (0 and -1). With three tabs, index 5 gives 2 and -1 gives 0.
    if (tabCount <= 0)
        return 0;
    return std::clamp(index, 0, tabCount - 1);
}

// Workspace and autosave files never keep a password or a signature of a remote side; the session
// keeps the credential, and a restored remote side asks again.
static std::string storedPath(const QString &path) { return utf8(maskLocationSecrets(path)); }

json sessionToJson(const QList<WorkspaceTab> &tabs, int activeIndex, const QDateTime &savedAt) {
    json root = json::object();
    root["version"] = kWorkspaceVersion;
    root["savedAt"] = utf8(savedAt.toString(Qt::ISODateWithMs));
    root["activeIndex"] = clampActiveIndex(activeIndex, int(tabs.size()));
    json list = json::array();
    for (const WorkspaceTab &t : tabs) {
        json o = json::object();
        // The "type" strings and member names written here are the ones restoredSession looks up,
        // so both must change together. Each path goes through storedPath; a new path member has
        // to do the same to keep secrets out of the file.
        switch (t.kind) {
        case WorkspaceTab::Kind::merge:
            o["type"] = "threeWay";
            o["leftPath"] = storedPath(t.leftPath);
            o["rightPath"] = storedPath(t.rightPath);
            o["basePath"] = storedPath(t.basePath);
            o["outputPath"] = storedPath(t.outputPath);
            break;
        case WorkspaceTab::Kind::git:
            o["type"] = "git";
            o["repoPath"] = storedPath(t.repoPath);
            break;
        case WorkspaceTab::Kind::archive:
            o["type"] = "archive";
            o["leftArchivePath"] = storedPath(t.leftArchivePath);
            o["rightArchivePath"] = storedPath(t.rightArchivePath);
            break;
        case WorkspaceTab::Kind::comparison:
            o["type"] = utf8(enumName(t.type));
            o["leftPath"] = storedPath(t.leftPath);
            o["rightPath"] = storedPath(t.rightPath);
            break;
        }
        list.push_back(std::move(o));
    }
    root["tabs"] = std::move(list);
    return root;
}

WorkspaceData readWorkspaceJson(const json &root) {
    if (!root.is_object())
        throw WorkspaceFormatError(QStringLiteral("not an object"));
    // A file without a version counts as version 1. Only higher numbers than the known one are
    // refused; lower ones are read as the current format.
    const qint64 version = integerMember(root, "version").value_or(1);
    if (version > kWorkspaceVersion)
        throw WorkspaceFormatError(QStringLiteral("Unsupported workspace version %1 (max %2)")
                                       .arg(version)
                                       .arg(kWorkspaceVersion));
    WorkspaceData data;
    // Limits the value before narrowing it, since a plain cast could wrap: 5000000000 becomes
    // INT_MAX, which restoredSession later brings down to the last tab.
    data.activeIndex = int(std::clamp<qint64>(integerMember(root, "activeIndex").value_or(0), INT_MIN, INT_MAX));
    const auto tabs = root.find("tabs");
    // No "tabs" member means an empty workspace, not an error. A single entry that is not an
    // object, however, rejects the whole file.
    if (tabs != root.end()) {
        if (!tabs->is_array())
            throw WorkspaceFormatError(QStringLiteral("\"tabs\" is not a list"));
        for (const json &t : *tabs) {
            if (!t.is_object())
                throw WorkspaceFormatError(QStringLiteral("a tab is not an object"));
            data.tabs.append(t);
        }
    }
    return data;
}

std::optional<WorkspaceData> readWorkspaceFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A workspace lists a few paths per tab; anything far larger is not one.
    constexpr qint64 maxBytes = 16 * 1024 * 1024;
    if (file.size() > maxBytes)
        return std::nullopt;
    // Asks for one byte more than allowed, so that a file that grew after the size check, or
    // reports a size smaller than its content, is refused and not cut short.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return std::nullopt;
    const auto root = parseBoundedJson(bytes);
    if (!root)
        return std::nullopt;
    try {
        return readWorkspaceJson(*root);
    } catch (const WorkspaceFormatError &) {
        return std::nullopt;
    }
}

QString workspacePathWithExtension(const QString &path) {
    // The comparison is case-sensitive: "a.pelidorn" stays as it is, while "a.PELIDORN" gets a
    // second ending.
    return path.endsWith(kWorkspaceExtension) ? path : path + kWorkspaceExtension;
}

bool writeSessionFile(const QString &path, const QList<WorkspaceTab> &tabs, int activeIndex, QString *error,
                      QString *writtenPath) {
    const QString target = workspacePathWithExtension(path);
    // Set before anything is opened, so the caller learns the target even when the write fails.
    if (writtenPath)
        *writtenPath = target;
    const QByteArray bytes = QByteArray::fromStdString(sessionToJson(tabs, activeIndex).dump(2)) + '\n';
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        // The reason must be taken before cancelWriting, which puts an error text of its own in
        // its place. Until commit succeeds, a file already at the target keeps its old content.
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString autosaveFilePath() {
    const auto dir = privateRuntimeDir();
    return dir ? *dir + QStringLiteral("/pelidorn_autosave.pelidorn") : QString();
}

// An empty path, which autosaveFilePath gives without a private folder, and a file of zero bytes
// both count as no autosave.
bool autosaveExists(const QString &path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.size() > 0;
}

void autosaveTabs(const QString &path, const QList<WorkspaceTab> &tabs, int activeIndex) {
    if (path.isEmpty()) {
        logWarning(QStringLiteral("Autosave failed"), QStringLiteral("no private runtime folder"));
        return;
    }
    if (tabs.isEmpty()) {
        // Checking for the file first keeps a session that never had an autosave from logging a
        // failed delete. Once it is gone, autosaveExists gives false.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            logWarning(QStringLiteral("Autosave clear failed"), QStringLiteral("cannot delete %1").arg(path));
        return;
    }
    // The same bytes as in a workspace file, so readWorkspaceFile can read either.
    const QByteArray bytes = QByteArray::fromStdString(sessionToJson(tabs, activeIndex).dump(2)) + '\n';
    QString error;
    if (!replacePrivateFile(path, bytes, &error))
        logWarning(QStringLiteral("Autosave failed"), error);
}

QString workspaceBaseName(const QString &path) {
    // Both separators count on every platform: "C:\work\a.txt" gives "a.txt". Empty segments are
    // skipped, so "/srv/data/" gives "data" and "/" gives an empty name.
    const QStringList parts = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

RestoredSession restoredSession(const WorkspaceData &data, const std::function<qint64()> &nowMicros) {
    RestoredSession session;
    qint64 lastId = std::numeric_limits<qint64>::min();
    for (const json &o : data.tabs) {
        // The fallback clock moves in steps of a thousand microseconds, so tabs made within one
        // millisecond start from the same number. Readings of 100, 100 and 101 become the ids 100,
        // 101 and 102.
        qint64 id = nowMicros ? nowMicros() : QDateTime::currentMSecsSinceEpoch() * 1000;
        // One pass makes all tabs within a microsecond or two; pages are keyed by id, so ids
        // must stay distinct.
        if (id <= lastId)
            id = lastId + 1;
        lastId = id;

        // The contains test has to come first, because operator[] on a const object requires the
        // key to exist. A missing or non-text type is treated as a file comparison.
        const QString type = o.contains("type") && o["type"].is_string() ? textMember(o, "type") : QStringLiteral("file");
        RestoredTab r;
        r.id = QString::number(id);
        WorkspaceTab &t = r.tab;
        if (type == QLatin1String("threeWay")) {
            t.kind = WorkspaceTab::Kind::merge;
            t.type = ComparisonType::threeWay;
            t.basePath = textMember(o, "basePath");
            t.leftPath = textMember(o, "leftPath");
            t.rightPath = textMember(o, "rightPath");
            t.outputPath = textMember(o, "outputPath");
            r.title = QStringLiteral("3-way: ") + workspaceBaseName(t.basePath);
        } else if (type == QLatin1String("git")) {
            t.kind = WorkspaceTab::Kind::git;
            t.type = ComparisonType::git;
            t.repoPath = textMember(o, "repoPath");
            r.title = QStringLiteral("Git: ") + workspaceBaseName(t.repoPath);
        } else if (type == QLatin1String("archive")) {
            t.kind = WorkspaceTab::Kind::archive;
            t.type = ComparisonType::archive;
            t.leftArchivePath = textMember(o, "leftArchivePath");
            t.rightArchivePath = textMember(o, "rightArchivePath");
            r.title = pairTitle(t.leftArchivePath, t.rightArchivePath);
        } else {
            t.kind = WorkspaceTab::Kind::comparison;
            t.type = comparisonTypeFromName(type);
            t.leftPath = textMember(o, "leftPath");
            t.rightPath = textMember(o, "rightPath");
            // The number is the tab's place among all restored tabs, not among folders: a folder
            // tab that follows one file tab is "Dir #2".
            r.title = t.type == ComparisonType::directory ? QStringLiteral("Dir #%1").arg(session.tabCounter)
                                                          : pairTitle(t.leftPath, t.rightPath);
        }
        ++session.tabCounter;
        session.tabs.append(r);
    }
    // Each object gave exactly one tab in the same order, so the stored index still points at the
    // same tab and only needs limiting to the list.
    session.activeIndex = clampActiveIndex(data.activeIndex, int(session.tabs.size()));
    return session;
}

QStringList unsavedPathsForExit(const QList<WorkspaceTab> &openTabs, const EditedDocuments &documents,
                                const QStringList &editedBytePaths) {
    QStringList result;
    QSet<QString> seen;
    // Adds a path once, at its first mention, and only if it is edited. Paths are compared as
    // plain text, so two spellings of one file are listed separately.
    auto consider = [&](const QString &path, bool edited) {
        if (path.isEmpty() || path == kClipboardPath || isRemotePath(path) || !edited || seen.contains(path))
            return;
        seen.insert(path);
        result.append(path);
    };
    const QSet<QString> bytePaths(editedBytePaths.begin(), editedBytePaths.end());
    auto isEdited = [&](const QString &p) { return documents.hasDocumentLines(p) || bytePaths.contains(p); };
    for (const WorkspaceTab &t : openTabs) {
        if (t.kind == WorkspaceTab::Kind::merge) {
            // Only the output is looked at here; a merge input with edits is picked up by the last
            // pass below.
            consider(t.outputPath, isEdited(t.outputPath));
        } else if (t.kind == WorkspaceTab::Kind::comparison && t.type == ComparisonType::file) {
            consider(t.leftPath, isEdited(t.leftPath));
            consider(t.rightPath, isEdited(t.rightPath));
        }
    }
    // Edits of tabs that were closed or replaced are still held; ask about them too. The map has
    // no order, so these come sorted for a stable dialog.
    QStringList rest = documents.paths();
    rest.append(editedBytePaths);
    std::sort(rest.begin(), rest.end());
    // Paths already listed are dropped by the seen set: with b edited in an open tab and a, b and
    // c holding edits, the result is b, a, c.
    for (const QString &p : rest)
        consider(p, true);
    return result;
}

} // namespace pelidorn
