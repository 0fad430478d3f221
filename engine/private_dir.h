#pragma once
// The program's own temporary and runtime files (port and token files, autosave, downloads of
// remote sides, extraction folders) live in one per-user private folder,
// $XDG_RUNTIME_DIR/pelidorn when the session has a runtime folder, else $XDG_CACHE_HOME/pelidorn/run
// (~/.cache/pelidorn/run), so that other local users can neither read, plant nor pre-empt them.

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelidorn {

// The private folder, created with mode 0700 when missing. None (with the reason in *error) when
// it cannot be made, is a link, is not a folder, or belongs to another user. A folder found open to
// others is closed to them and emptied, since anything inside may have been planted.
std::optional<QString> privateRuntimeDir(QString *error = nullptr);

// Reads a file of the private folder: never through a link, and only a regular file of this user
// that no one else may read or write, of at most maxBytes. None (with the reason) otherwise.
std::optional<QByteArray> readPrivateFile(const QString &path, qint64 maxBytes, QString *error = nullptr);

// Creates a new file exclusively (O_CREAT|O_EXCL, mode 0600) in the private folder under the given
// name (which should begin with "pelidorn_") and writes the bytes. Fails when the file exists.
bool createPrivateFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Writes a private file by replacing it atomically (temporary file + rename, mode 0600).
bool replacePrivateFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Downloads of remote sides are private files named after the process that made them
// ("pelidorn_dl<pid>_…"), so that a later start can sweep those of processes that are gone.
QString downloadFileName(const QString &name);
// Removes the downloads of processes that no longer run; gives how many were removed.
int sweepStaleDownloads();

// A file of the private folder that must not outlive this process: it is removed by
// forgetTemporaryFile, and also when the process is ended by SIGINT, SIGTERM or SIGHUP.
void removeOnTerminationSignal(const QString &path);
// Removes the file now and stops watching it.
void removeTemporaryFile(const QString &path);

} // namespace pelidorn
