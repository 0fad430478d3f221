/*
 * Unpacks archives into private temporary folders through libarchive and writes a ZIP or JAR back
 * from such a folder. The file name alone decides the kind, and the kind decides which libarchive
 * readers are enabled, for extraction as well as for listing entry names. Extraction turns an
 * entry name into checked components, makes the parent folders, then streams the data under the
 * byte and entry caps. Writing back takes the old archive's entry order, builds a temporary file
 * beside it and renames that over it, so a failure before the rename leaves the old archive as it
 * was.
 */
#include "ui/compare/archive_files.h"

#include "engine/path_names.h"
#include "engine/private_dir.h"
#include "engine/system_error.h"
#include "engine/write_guard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidorn {

namespace {

// The system calls and libarchive take bytes in the file system's encoding, not UTF-16.
QByteArray local(const QString &p) { return QFile::encodeName(p); }

// Frees the reader on every way out, so the throws in extractArchive and archiveEntryNames need no
// cleanup for it. It must not be copied: the copy would free the same handle again.
struct ReadArchive {
    archive *a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};

QString archiveText(archive *a) {
    // libarchive gives null when it recorded no message, hence the fallback text.
    const char *e = archive_error_string(a);
    return e ? QString::fromUtf8(e) : QStringLiteral("unreadable archive");
}

// Opens the archive for reading with the formats and filters of its kind.
void openForKind(archive *a, const QString &path, const QString &kind) {
    if (kind == QLatin1String("zip") || kind == QLatin1String("jar")) {
        archive_read_support_format_zip(a);
    } else if (kind == QLatin1String("gz")) {
        // A plain compressed file: one entry, the file itself.
        archive_read_support_filter_gzip(a);
        // The raw format accepts any content as a single entry. Enabled beside tar, it would let a
        // file that is no tar at all come out as one entry instead of failing.
        archive_read_support_format_raw(a);
    } else {
        // libarchive recognises the compression from the data, so all tar kinds share these
        // readers, and a plain tar passes with none of the filters applied.
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_bzip2(a);
        archive_read_support_filter_xz(a);
        archive_read_support_format_tar(a);
        archive_read_support_format_gnutar(a);
    }
    if (archive_read_open_filename(a, local(path).constData(), 1 << 16) != ARCHIVE_OK)
        throw ArchiveError(archiveText(a).toStdString());
}

// The entry's path as safe relative components, or none when it would leave the folder.
std::optional<QStringList> safeComponents(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return std::nullopt;
    // Only "/" separates, and empty and "." parts are dropped: "a/./b//c" gives a, b, c. "./"
    // gives an empty list, which is not a refusal; extractArchive takes it as the destination
    // itself.
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // ".." is refused wherever it stands, even in "a/../b", which would stay inside. A NUL
        // would end the name early in the system calls, so the path opened would not be the path
        // checked.
        if (part == QLatin1String("..") || part.contains(QChar(0)))
            return std::nullopt;
        parts.append(part);
    }
    return parts;
}

// Makes the folders of the path below root, refusing to pass through anything that is not a
// folder of our own making (a link cannot be there, since links are never created).
bool makeFolders(const QString &root, const QStringList &parts, int count) {
    QString path = root;
    // The count lets a caller leave out the file name: for a/b/c.txt a count of 2 makes a and a/b.
    // Folders made before a refusal stay.
    for (int i = 0; i < count; ++i) {
        path += QLatin1Char('/') + parts[i];
        struct stat st {};
        // lstat judges the name itself, so a link is not taken for the folder it points to. A file
        // that an earlier entry wrote under this name ends the walk too.
        if (::lstat(local(path).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (::mkdir(local(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

void setTimeAndMode(int fd, const char *path, archive_entry *e, bool folder) {
    // Set-user-id, set-group-id and sticky bits are masked off, and the owner's access is added so
    // that the result can be read, changed and deleted later: a file with 0444 becomes 0644, a
    // folder with 0555 becomes 0755.
    const mode_t perm = (archive_entry_perm(e) & 0777) | (folder ? 0700 : 0600);
    struct timespec times[2];
    // UTIME_OMIT leaves a time as it is, for entries that carry none. Otherwise the access time
    // gets the modification time as well.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (archive_entry_mtime_is_set(e)) {
        times[1].tv_sec = archive_entry_mtime(e);
        times[1].tv_nsec = archive_entry_mtime_nsec(e);
        times[0] = times[1];
    }
    // Files come with their open descriptor; folders pass -1 and go by path.
    if (fd >= 0) {
        ::fchmod(fd, perm);
        ::futimens(fd, times);
    } else {
        ::chmod(path, perm);
        ::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
    }
}

} // namespace

QString archiveKind(const QString &path) {
    const QString name = pathBaseName(path).toLower();
    // The double extensions must be tested before the last dot is looked at: "x.tar.gz" would
    // otherwise count as "gz" and unpack to a single tar file, and "x.tar.bz2" would be refused,
    // since "bz2" is not in the list below.
    if (name.endsWith(QLatin1String(".tar.gz")))
        return QStringLiteral("tar.gz");
    if (name.endsWith(QLatin1String(".tar.bz2")))
        return QStringLiteral("tar.bz2");
    // A dot in first or last place counts too: ".zip" is a zip, while "name." has an empty
    // extension and is reported as unsupported.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        throw std::invalid_argument(("No extension found in path: " + path).toStdString());
    const QString ext = name.mid(dot + 1);
    for (const char *k : {"zip", "jar", "tgz", "tar", "gz"})
        if (ext == QLatin1String(k))
            return ext;
    throw std::invalid_argument(("Unsupported archive extension: " + ext).toStdString());
}

QString makeExtractionFolder() { return makePrivateTempFolder(QStringLiteral("pelidorn_archive_")); }

QString makePrivateTempFolder(const QString &prefix) {
    QString error;
    const auto dir = privateRuntimeDir(&error);
    if (!dir)
        throw ArchiveError(("No private folder for extraction: " + error).toStdString());
    // Folders of runs that ended without closing their pages (killed, crashed) are swept here;
    // the process id in the name tells whose a folder is.
    for (const QString &name : QDir(*dir).entryList({prefix + QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // Takes the number between the prefix and the next underscore: prefix plus "4711_aB3xYz"
        // gives 4711. A name without a number there is left alone.
        const qint64 pid = name.mid(prefix.size()).section(QLatin1Char('_'), 0, 0).toLongLong(&ok);
        // Signal 0 only asks whether the process exists. ESRCH must be the answer, because EPERM
        // means that it runs under another user. If the id has been reused, the folder stays for a
        // later sweep.
        if (ok && pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            deleteTempDirectory(*dir + QLatin1Char('/') + name);
    }
    // mkdtemp replaces the six X in this very buffer and makes the folder with mode 0700, so the
    // final name is read back from templ.
    QByteArray templ = local(*dir + QLatin1Char('/') + prefix + QString::number(::getpid()) + QStringLiteral("_XXXXXX"));
    if (!::mkdtemp(templ.data()))
        throw ArchiveError(systemErrorText(errno).toStdString());
    return QFile::decodeName(templ);
}

void deleteTempDirectory(const QString &folder) {
    // An empty path makes QDir stand for the current directory, which would then be deleted with
    // all its contents.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

ExtractionReport extractArchive(const QString &archivePath, const QString &destination, const ArchiveLimits &limits,
                                const std::atomic_bool *cancel) {
    QString kind;
    try {
        kind = archiveKind(archivePath);
    } catch (const std::invalid_argument &e) {
        // Converted so that callers get an unsupported name as ArchiveError, like the other
        // failures here. Whatever was extracted before a throw stays in the destination; removing
        // it is left to the caller.
        throw ArchiveError(e.what());
    }
    ReadArchive r;
    openForKind(r.a, archivePath, kind);
    ExtractionReport report;
    // Counts the bytes that come out of the decompressor, not the sizes the headers claim, and
    // runs on across all entries.
    qint64 written = 0;
    int entries = 0;
    std::vector<char> buffer(size_t(1) << 16);
    archive_entry *e = nullptr;
    for (;;) {
        // Asked before each entry and again after each block, so a huge entry does not delay a
        // cancel until its end.
        if (cancel && cancel->load())
            throw ArchiveError("cancelled");
        const int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF)
            break;
        // A warning still leaves a usable entry; only the codes below it, failed and fatal, end
        // the extraction.
        if (rc < ARCHIVE_WARN)
            throw ArchiveError(archiveText(r.a).toStdString());
        // Skipped entries count too. With a cap of 3 the fourth header ends the loop; this is not
        // an error, and the three before it stay extracted.
        if (++entries > limits.maxEntries) {
            report.limitHit = QStringLiteral("more than %1 entries").arg(limits.maxEntries);
            break;
        }
        QString name;
        // A plain compressed file is named after its archive: "notes.txt.gz" gives "notes.txt",
        // and a bare ".gz" gives "data".
        if (kind == QLatin1String("gz")) {
            name = pathBaseName(archivePath);
            if (name.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive))
                name.chop(3);
            if (name.isEmpty())
                name = QStringLiteral("data");
        } else if (const char *utf8 = archive_entry_pathname_utf8(e)) {
            // The UTF-8 form is null when the stored name cannot be converted; the raw bytes are
            // then decoded as a local file name. With neither, the name stays empty and is refused
            // as unsafe.
            name = QString::fromUtf8(utf8);
        } else if (const char *raw = archive_entry_pathname(e)) {
            name = QFile::decodeName(raw);
        }
        const auto parts = safeComponents(name);
        const mode_t type = archive_entry_filetype(e);
        if (parts && parts->isEmpty())
            continue; // "./" itself: the folder we extract into

        // The file type does not tell a hard link from a regular file, so the link target is asked
        // for separately.
        const bool isLink = archive_entry_hardlink(e) != nullptr || type == AE_IFLNK;
        if (!parts || isLink || (type != AE_IFDIR && type != AE_IFREG && kind != QLatin1String("gz"))) {
            ++report.skippedUnsafe;
            continue;
        }
        const QString target = destination + QLatin1Char('/') + parts->join(QLatin1Char('/'));
        if (type == AE_IFDIR) {
            if (!makeFolders(destination, *parts, int(parts->size()))) {
                ++report.skippedUnsafe;
                continue;
            }
            setTimeAndMode(-1, local(target).constData(), e, true);
            ++report.folders;
            continue;
        }
        // Archives may hold a file without an entry for its folders, or before it, so the parents
        // are made here as well.
        if (!makeFolders(destination, *parts, int(parts->size()) - 1)) {
            ++report.skippedUnsafe;
            continue;
        }
        const QByteArray t = local(target);
        // A later entry of the same name replaces the file; never through a link.
        const int fd = ::open(t.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A link or a folder in the target's place concerns this entry alone and is skipped.
            // Other errors, such as a full disk, would hit the next entries too and end the
            // extraction.
            if (errno == ELOOP || errno == EISDIR) {
                ++report.skippedUnsafe;
                continue;
            }
            throw ArchiveError((target + QStringLiteral(": ") + systemErrorText(errno)).toStdString());
        }
        bool stopped = false;
        for (;;) {
            const la_ssize_t n = archive_read_data(r.a, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                ::close(fd);
                throw ArchiveError(archiveText(r.a).toStdString());
            }
            // Checked before writing: with a cap of 100, 90 bytes written and a block of 20,
            // nothing of the block is written.
            if (written + n > limits.maxBytes) {
                report.limitHit = QStringLiteral("more than %1 bytes").arg(limits.maxBytes);
                stopped = true;
                break;
            }
            written += n;
            // write may take only part of the block, so it goes on from where the last call
            // stopped.
            for (la_ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(fd, buffer.data() + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    // Saved first, because close may change errno.
                    const int code = errno;
                    ::close(fd);
                    throw ArchiveError((target + QStringLiteral(": ") + systemErrorText(code)).toStdString());
                }
                done += w;
            }
            if (cancel && cancel->load()) {
                ::close(fd);
                throw ArchiveError("cancelled");
            }
        }
        if (stopped) {
            // The partial file would compare as a real one.
            ::close(fd);
            ::unlink(t.constData());
            break;
        }
        // Must follow the last write, which would move the modification time to now.
        setTimeAndMode(fd, t.constData(), e, false);
        ::close(fd);
        ++report.files;
    }
    return report;
}

QStringList archiveEntryNames(const QString &archivePath) {
    ReadArchive r;
    openForKind(r.a, archivePath, archiveKind(archivePath));
    QStringList names;
    archive_entry *e = nullptr;
    // Ends quietly at the first header that cannot be read, so a damaged archive gives the names
    // up to there. Entries without a UTF-8 name are left out.
    while (archive_read_next_header(r.a, &e) >= ARCHIVE_WARN) {
        if (const char *utf8 = archive_entry_pathname_utf8(e))
            names.append(QString::fromUtf8(utf8));
        archive_read_data_skip(r.a);
    }
    return names;
}

void repackArchive(const QString &folder, const QString &archivePath) {
    const QString kind = archiveKind(archivePath);
    if (kind != QLatin1String("zip") && kind != QLatin1String("jar"))
        throw ArchiveError(("Re-packing is only supported for ZIP/JAR archives, got: " + kind).toStdString());
    // The files of the folder, relative, links not followed.
    QStringList files;
    // Folders get no entries of their own, so an empty folder does not appear in the new archive.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The folder must come without a trailing slash: "/t/x" turns "/t/x/a/b" into "a/b", while
        // "/t/x/" would cut off the first letter.
        files.append(it.filePath().mid(folder.size() + 1));
    }
    files.sort();
    QStringList ordered;
    QSet<QString> present(files.begin(), files.end());
    QStringList oldOrder;
    try {
        oldOrder = archiveEntryNames(archivePath);
    } catch (const std::exception &) {
        // An unreadable old archive only loses its order.
    }
    for (QString name : oldOrder) {
        while (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        // remove succeeds once per name, so a name the old archive holds twice is written once,
        // and names whose files are gone drop out. Old order b, a, b with files a, b, c gives b,
        // a, c.
        if (present.remove(name))
            ordered.append(name);
    }
    for (const QString &f : files)
        if (present.contains(f))
            ordered.append(f);

    WriteGuard::run([&] {
        const QString dir = QFileInfo(archivePath).absolutePath();
        // Beside the archive, because rename cannot cross file systems.
        QByteArray tmp = local(dir + QStringLiteral("/.pelidorn_repack_XXXXXX"));
        const int tfd = ::mkstemp(tmp.data());
        if (tfd < 0)
            throw ArchiveError((dir + QStringLiteral(": ") + systemErrorText(errno)).toStdString());
        auto cleanup = [&] { ::unlink(tmp.constData()); };
        archive *w = archive_write_new();
        archive_write_set_format_zip(w);
        if (archive_write_open_fd(w, tfd) != ARCHIVE_OK) {
            const QString e = archiveText(w);
            archive_write_free(w);
            ::close(tfd);
            cleanup();
            throw ArchiveError(e.toStdString());
        }
        std::vector<char> buffer(size_t(1) << 16);
        for (const QString &name : ordered) {
            const QString path = folder + QLatin1Char('/') + name;
            struct stat st {};
            // Opened without following links, in case the file was replaced by one after the
            // listing. Size, mode and time come from this descriptor and so belong to the file
            // that is read.
            const int fd = ::open(local(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                const int code = errno;
                if (fd >= 0)
                    ::close(fd);
                archive_write_free(w);
                ::close(tfd);
                cleanup();
                throw ArchiveError((path + QStringLiteral(": ") + systemErrorText(code)).toStdString());
            }
            archive_entry *e = archive_entry_new();
            archive_entry_set_pathname_utf8(e, name.toUtf8().constData());
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, st.st_mode & 0777);
            archive_entry_set_size(e, st.st_size);
            archive_entry_set_mtime(e, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            bool ok = archive_write_header(w, e) == ARCHIVE_OK;
            archive_entry_free(e);
            for (ssize_t n; ok && (n = ::read(fd, buffer.data(), buffer.size())) != 0;) {
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    ok = false;
                    break;
                }
                // A short count is a failure too, for the entry would be incomplete.
                ok = archive_write_data(w, buffer.data(), size_t(n)) == n;
            }
            ::close(fd);
            if (!ok) {
                const QString e = archiveText(w);
                archive_write_free(w);
                ::close(tfd);
                cleanup();
                throw ArchiveError((name + QStringLiteral(": ") + e).toStdString());
            }
        }
        // Closing writes the ZIP's central directory, so it can fail like any write. The
        // descriptor stays open, since archive_write_open_fd does not take it over.
        const bool closed = archive_write_close(w) == ARCHIVE_OK;
        // The message belongs to the handle and must be copied before the handle is freed.
        const QString closeError = closed ? QString() : archiveText(w);
        archive_write_free(w);
        struct stat old {};
        // mkstemp makes the file with mode 0600; without this step the archive would lose its
        // permission bits.
        if (::stat(local(archivePath).constData(), &old) == 0)
            ::fchmod(tfd, old.st_mode & 07777);
        // Synced before the rename, so that a crash cannot leave the archive's name on data that
        // never reached the disk.
        const bool synced = ::fsync(tfd) == 0;
        ::close(tfd);
        if (!closed || !synced) {
            cleanup();
            throw ArchiveError((closed ? systemErrorText(errno) : closeError).toStdString());
        }
        // The rename swaps the files in one step: other programs see the whole old archive or the
        // whole new one.
        if (::rename(tmp.constData(), local(archivePath).constData()) != 0) {
            const int code = errno;
            cleanup();
            throw ArchiveError((archivePath + QStringLiteral(": ") + systemErrorText(code)).toStdString());
        }
    });
}

} // namespace pelidorn
