#include "office_package.h"

#include "engine/cancel_token.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace pelidorn {

namespace {

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1 << 20), 'g', 4) + QStringLiteral(" MB"); }

QString tooLarge(const QString &name, qint64 limit) {
    return QStringLiteral("%1 unpacks to more than %2; the file is refused as damaged or hostile")
        .arg(name, megabytes(limit));
}

} // namespace

QString OfficePackage::normalisedPartName(const QString &name) {
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    return n.toLower();
}

OfficePackage OfficePackage::read(const QByteArray &bytes, const std::function<bool(const QString &)> &wanted,
                                  const OfficeReadLimits &limits, const QString &notZipText) {
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK)
        throw OfficeFileError(notZipText);
    OfficePackage package;
    qint64 total = 0;
    bool first = true;
    for (;;) {
        archive_entry *entry = nullptr;
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc < ARCHIVE_WARN) {
            if (first)
                throw OfficeFileError(notZipText);
            throw OfficeFileError(QStringLiteral("Damaged ZIP archive: ") + QString::fromUtf8(archive_error_string(a.get())));
        }
        first = false;
        const char *utf8 = archive_entry_pathname_utf8(entry);
        const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
        package.m_names.append(name);
        if (archive_entry_filetype(entry) != AE_IFREG || !wanted(name)) {
            archive_read_data_skip(a.get());
            continue;
        }
        // The declared size is refused early; the inflated bytes are counted as they come, since
        // the declaration may lie.
        if (archive_entry_size_is_set(entry)) {
            const qint64 declared = archive_entry_size(entry);
            if (declared > limits.maxPartBytes)
                throw OfficeFileError(tooLarge(name, limits.maxPartBytes));
            if (total + declared > limits.maxTotalBytes)
                throw OfficeFileError(tooLarge(QStringLiteral("The document"), limits.maxTotalBytes));
        }
        QByteArray data;
        char buffer[1 << 16];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0)
                throw OfficeFileError(name + QStringLiteral(": ") + QString::fromUtf8(archive_error_string(a.get())));
            if (data.size() + n > limits.maxPartBytes)
                throw OfficeFileError(tooLarge(name, limits.maxPartBytes));
            total += n;
            if (total > limits.maxTotalBytes)
                throw OfficeFileError(tooLarge(QStringLiteral("The document"), limits.maxTotalBytes));
            data.append(buffer, int(n));
            pollCancellation();
        }
        const QString key = normalisedPartName(name);
        if (!package.m_parts.contains(key))
            package.m_parts.insert(key, data);
    }
    if (first)
        throw OfficeFileError(notZipText);
    return package;
}

QByteArray readOfficeFile(const QString &path, const OfficeReadLimits &limits) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw OfficeFileError(path + QStringLiteral(": ") + f.errorString());
    // The compressed file itself stays under the total limit too.
    if (f.size() > limits.maxTotalBytes)
        throw OfficeFileError(QStringLiteral("%1 is larger than %2").arg(path, megabytes(limits.maxTotalBytes)));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw OfficeFileError(path + QStringLiteral(": ") + f.errorString());
    return bytes;
}

} // namespace pelidorn
