#pragma once
// Paths and texts in the system's own byte encoding (command-line arguments, file names,
// environment values), converted as QFile::encodeName and QString::fromLocal8Bit do.
//
// Plain ASCII reads the same in every locale encoding this program runs under, so it is copied as
// it stands. Only other bytes go through the locale's codec: its first use loads the ICU library's
// conversion tables, which would otherwise be a large share of a short console run.

#include <QByteArray>
#include <QString>

namespace pelidorn {

// File names are bytes; not all of them are UTF-8 ("bad\xff.txt"). Under a UTF-8 (or C) locale
// this makes the locale's text conversion, which Qt uses for every file name, keep each byte that
// is not part of valid UTF-8 as one character U+DC80..U+DCFF and turn it back into that byte, so
// such a name read from a folder or the command line names the same file again. Idempotent; call
// it before the first conversion.
void installLocalNameCodec();

// The bytes that name `path` for the system's calls.
QByteArray localPath(const QString &path);

// The text of `size` bytes (up to the first NUL when size is negative) in the locale's encoding.
QString fromLocalBytes(const char *bytes, qsizetype size = -1);
inline QString fromLocalBytes(const QByteArray &bytes) { return fromLocalBytes(bytes.constData(), bytes.size()); }

} // namespace pelidorn
