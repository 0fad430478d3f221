#pragma once
// Archives as folders: the kinds the window compares (ZIP, JAR, TAR, TAR.GZ, TGZ, TAR.BZ2 and a
// plain GZ, which holds one file), extraction into a private folder by our own loop over the
// entries, and writing a ZIP or JAR back from its extracted folder.
//
// Extraction never writes outside its folder: an entry named absolutely, one that climbs out
// with "..", and links of any kind are skipped and counted. The bytes written and the number of
// entries have caps, and reaching one is reported, so a small archive cannot fill the disk.

#include <QString>
#include <QStringList>

#include <atomic>
#include <stdexcept>

namespace pelidorn {

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "tar.gz", "tar.bz2", "zip", "jar", "tgz", "tar" or "gz", from the base name in any letter case.
// Throws std::invalid_argument ("No extension found in path: …", "Unsupported archive extension: …").
QString archiveKind(const QString &path);

struct ArchiveLimits {
    qint64 maxBytes = qint64(4) << 30; // bytes written, all entries together
    int maxEntries = 200000;
};

struct ExtractionReport {
    int files = 0;
    int folders = 0;
    int skippedUnsafe = 0; // absolute names, "..", links
    QString limitHit;      // why extraction stopped early; empty when everything was written
};

// A new folder "pelidorn_archive_<pid>_…" (mode 0700) in the per-user private folder; those left by
// processes that no longer run are removed first. Throws ArchiveError.
QString makeExtractionFolder();
// The same for any prefix ("pelidorn_git_" for the files of a Git pair).
QString makePrivateTempFolder(const QString &prefix);
// Extracts every safe entry into the existing folder, keeping modification times and permission
// bits (always readable and writable by the user). Throws ArchiveError on an unreadable or
// corrupt archive; a cancel flag that becomes true stops it with ArchiveError("cancelled").
ExtractionReport extractArchive(const QString &archivePath, const QString &destination,
                                const ArchiveLimits &limits = {}, const std::atomic_bool *cancel = nullptr);
// Removes an extraction folder and everything in it; errors are ignored.
void deleteTempDirectory(const QString &folder);

// Entry names of an archive in archive order (for keeping the order when it is written back).
QStringList archiveEntryNames(const QString &archivePath);

// Writes the folder's files as a ZIP over the archive: entries keep the archive's order (files new
// to it follow in listing order), with each file's time and permission bits. The new archive is
// written beside the old one and renamed over it, inside the write guard. Throws ArchiveError, also
// for kinds other than "zip" and "jar" ("Re-packing is only supported for ZIP/JAR archives, got: …").
void repackArchive(const QString &folder, const QString &archivePath);

} // namespace pelidorn
