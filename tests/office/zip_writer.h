/*
 * Packs name and content pairs into a ZIP file held in memory, one regular-file entry for each
 * pair, in the order given.
 */
#pragma once
// Small ZIP archives in memory for the office tests, written with libarchive.
#include <QByteArray>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <utility>
#include <vector>

namespace pelidorn::test {

using ZipMembers = std::vector<std::pair<QString, QByteArray>>;

inline QByteArray makeZip(const ZipMembers &members) {
    // 16 MiB is the most an archive can take: libarchive writes into this block and does not grow
    // it.
    std::vector<char> buffer(size_t(16) << 20);
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto &[name, data] : members) {
        archive_entry *e = archive_entry_new();
        const QByteArray n = name.toUtf8();
        archive_entry_set_pathname(e, n.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    // Closing writes the central directory, so used holds the full archive size only after this
    // call.
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), int(used));
}

} // namespace pelidorn::test
