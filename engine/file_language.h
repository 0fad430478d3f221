#pragma once
// Which files are shown as text, and which language a file is in, judged by its name. The text
// page, the file tab and the console comparison all decide through these, so that one file is
// treated the same way everywhere.

#include <QString>

#include <optional>

namespace pelidorn {

// The language id (as the syntax colouring and the semantic diff know it) for the text after the
// last "." of the whole path, lower-cased; none without a "." or for an extension not listed.
std::optional<QString> languageIdForExtension(const QString &path);

// True when the lower-cased base name is a well-known extensionless text file (makefile, ...), or
// its extension (the text after the base name's last ".") is a known text extension. Image, PDF
// and Word extensions are not text. A base name without "." or with an extension in none of these
// lists is judged by content: no NUL byte in the first 8192 bytes; unreadable is not text, and
// neither is an empty file with such an extension.
bool isTextFileName(const QString &path);
// The file tab's choice by name alone: true for the well-known extensionless names and the text
// extensions, false for any other extension; none for a base name without "." (only its content
// can tell; the caller runs that test where it may block).
std::optional<bool> isTextByFileName(const QString &path);
// Which of these ids the semantic diff reads is said by its own front-end table alone.

} // namespace pelidorn
