#pragma once
// The ZIP container of Word and Excel files. Parts are inflated into memory under two limits, one
// per part and one for all parts read from one file, so a small hostile file cannot make the
// program inflate gigabytes; a part over a limit fails with a message that says so.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <stdexcept>

namespace pelidorn {

// A file that cannot be read as the office document it claims to be; what() is the text shown.
class OfficeFileError : public std::runtime_error {
public:
    explicit OfficeFileError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

struct OfficeReadLimits {
    qint64 maxPartBytes = qint64(256) << 20;
    qint64 maxTotalBytes = qint64(1) << 30;
};

// The parts of one package kept in memory, found by name without regard to case ("/" separators;
// a leading "/" and "\\" separators are normalised).
class OfficePackage {
public:
    // Reads the members whose names the filter accepts; others are skipped without inflating.
    // Throws OfficeFileError when the bytes are no ZIP archive, a member is damaged or a limit is
    // hit. notZipText is the error for bytes that are no ZIP archive.
    static OfficePackage read(const QByteArray &bytes, const std::function<bool(const QString &)> &wanted,
                              const OfficeReadLimits &limits, const QString &notZipText);

    bool contains(const QString &name) const { return m_parts.contains(normalisedPartName(name)); }
    // The part's bytes; an empty array when absent.
    QByteArray part(const QString &name) const { return m_parts.value(normalisedPartName(name)); }
    QStringList names() const { return m_names; }

    static QString normalisedPartName(const QString &name);

private:
    QHash<QString, QByteArray> m_parts;
    QStringList m_names; // as stored, in archive order
};

// Reads a whole file for an office reader; throws OfficeFileError with the system's reason.
QByteArray readOfficeFile(const QString &path, const OfficeReadLimits &limits = {});

} // namespace pelidorn
