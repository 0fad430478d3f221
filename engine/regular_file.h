#pragma once
// A regular file opened for reading. Anything else (a pipe, a device, a folder) is refused before
// a read could block or never end. The folder engine's byte comparison and the console's file
// reading both read through it.

#include <QString>

namespace pelidorn {

class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // False with the reason in *error (path and system text) when the file cannot be opened or
    // is not a regular file.
    bool open(const QString &path, QString *error);
    qint64 size() const { return m_size; } // when it was opened
    // Reads up to n bytes, looping over short reads; fewer only at the end, -1 on an error
    // (the reason in *error).
    qint64 read(char *buffer, qint64 n, QString *error);

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace pelidorn
