#pragma once
// The program's own temporary and runtime files (port and token files, autosave, downloads of
// remote sides, extraction folders) live in one per-user private folder,
// <system temp>/pelidorn-<uid>/, so that other local users can neither read nor plant them.

#include <QString>

#include <optional>

namespace pelidorn {

// The private folder, created with mode 0700 when missing. None (with the reason in *error) when
// it cannot be made, is a link, is not a folder, or belongs to another user.
std::optional<QString> privateRuntimeDir(QString *error = nullptr);

// Creates a new file exclusively (O_CREAT|O_EXCL, mode 0600) in the private folder under the given
// name (which should begin with "pelidorn_") and writes the bytes. Fails when the file exists.
bool createPrivateFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Writes a private file by replacing it atomically (temporary file + rename, mode 0600).
bool replacePrivateFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace pelidorn
