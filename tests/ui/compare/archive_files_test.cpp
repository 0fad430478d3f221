// Archives as folders: archives made by python3's zipfile and tarfile and by zip, tar, gzip and
// bzip2 are extracted by our own loop, which keeps every entry inside its folder, writes no link,
// stops at its caps and says so; and a ZIP is written back with its order, times and modes.
#include "ui/compare/archive_files.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/compare/compare_test_files.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace pelidorn;

namespace {

bool run(const QString &program, const QStringList &args, const QString &cwd = QString()) {
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return false;
    if (p.exitCode() != 0)
        qWarning("%s", p.readAllStandardError().constData());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool python(const QString &script) { return run("python3", {"-c", script}); }

// Every file and folder below the root, relative, sorted; links marked with "@".
QStringList tree(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        out << it.filePath().mid(root.size() + 1) + (info.isSymLink() ? "@" : info.isDir() ? "/" : "");
    }
    out.sort();
    return out;
}

struct Extraction {
    QTemporaryDir tmp;
    QString dest() const { return tmp.path() + "/out"; }
    ExtractionReport report;
    QString error;
    Extraction(const QString &archive, const ArchiveLimits &limits = {}) {
        QDir().mkpath(dest());
        try {
            report = extractArchive(archive, dest(), limits);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }
};

} // namespace

TEST(ArchiveFiles, KindsFromNames) {
    const QList<QPair<QString, QString>> kinds{{"/a/x.tar.gz", "tar.gz"}, {"X.TAR.GZ", "tar.gz"}, {"x.tar.bz2", "tar.bz2"},
                                               {"x.zip", "zip"},          {"x.JAR", "jar"},       {"x.tgz", "tgz"},
                                               {"x.tar", "tar"},          {"notes.txt.gz", "gz"}};
    for (const auto &[path, kind] : kinds)
        EXPECT_EQ(archiveKind(path), kind) << path.toStdString();
    EXPECT_THROW(archiveKind("/a/README"), std::invalid_argument);
    try {
        archiveKind("x.zip.bak");
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Unsupported archive extension: bak");
    }
}

// Entries that leave the folder are skipped and counted; nothing is written outside it.
TEST(ArchiveFiles, HostileEntriesStayOutside) {
    QTemporaryDir tmp;
    const QString zip = tmp.path() + "/evil.zip";
    const QString tar = tmp.path() + "/evil.tar";
    ASSERT_TRUE(python(QStringLiteral(R"(
import zipfile, tarfile, io
with zipfile.ZipFile(%1, 'w') as z:
    z.writestr('a.txt', 'A')
    z.writestr('dir/b.txt', 'B')
    z.writestr('../evil.txt', 'E')
    z.writestr('/abs.txt', 'X')
    z.writestr('dir/../../evil2.txt', 'E')
    z.writestr('./dot/c.txt', 'C')
with tarfile.open(%2, 'w') as t:
    def add(name, data=b'', kind=tarfile.REGTYPE, link=''):
        i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.size = len(data)
        t.addfile(i, io.BytesIO(data) if data else None)
    add('up', kind=tarfile.SYMTYPE, link='..')
    add('up/escape.txt', b'E')
    add('hard', kind=tarfile.LNKTYPE, link='/etc/passwd')
    add('../evil.txt', b'E')
    add('ok/file.txt', b'fine')
)")
                               .arg("'" + zip + "'", "'" + tar + "'")));
    {
        Extraction x(zip);
        ASSERT_TRUE(x.error.isEmpty()) << x.error.toStdString();
        EXPECT_EQ(tree(x.dest()), (QStringList{"a.txt", "dir/", "dir/b.txt", "dot/", "dot/c.txt"}));
        EXPECT_EQ(x.report.skippedUnsafe, 3);
        EXPECT_EQ(read(x.dest() + "/dir/b.txt"), "B");
        EXPECT_EQ(tree(x.tmp.path()), (QStringList{"out/", "out/a.txt", "out/dir/", "out/dir/b.txt", "out/dot/",
                                                   "out/dot/c.txt"}));
    }
    {
        Extraction x(tar);
        ASSERT_TRUE(x.error.isEmpty()) << x.error.toStdString();
        // The link is never made, so "up/escape.txt" lands in a plain folder inside.
        EXPECT_EQ(tree(x.dest()), (QStringList{"ok/", "ok/file.txt", "up/", "up/escape.txt"}));
        EXPECT_EQ(x.report.skippedUnsafe, 3);
        EXPECT_FALSE(QFileInfo::exists(x.tmp.path() + "/escape.txt"));
    }
}

// Every kind the window opens, as the everyday tools make them.
TEST(ArchiveFiles, ArchivesOfTheCommonTools) {
    for (const char *tool : {"zip", "tar", "gzip", "bzip2"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " missing";
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src";
    write(src + "/top.txt", "top\n");
    write(src + "/sub/inner.bin", QByteArray(100000, 'z'));
    ::chmod(QFile::encodeName(src + "/top.txt").constData(), 0754);
    const QString a = tmp.path();
    ASSERT_TRUE(run("zip", {"-qr", a + "/t.zip", "."}, src));
    ASSERT_TRUE(run("zip", {"-qr", a + "/t.jar", "."}, src));
    ASSERT_TRUE(run("tar", {"cf", a + "/t.tar", "."}, src));
    ASSERT_TRUE(run("tar", {"czf", a + "/t.tar.gz", "."}, src));
    ASSERT_TRUE(run("tar", {"czf", a + "/t.tgz", "."}, src));
    ASSERT_TRUE(run("tar", {"cf", a + "/b.tar", "."}, src));
    ASSERT_TRUE(run("bzip2", {a + "/b.tar"}));
    QFile::copy(src + "/top.txt", a + "/notes.txt");
    ASSERT_TRUE(run("gzip", {a + "/notes.txt"}));
    for (const char *name : {"t.zip", "t.jar", "t.tar", "t.tar.gz", "t.tgz", "b.tar.bz2"}) {
        Extraction x(a + "/" + name);
        ASSERT_TRUE(x.error.isEmpty()) << name << ": " << x.error.toStdString();
        EXPECT_EQ(tree(x.dest()), (QStringList{"sub/", "sub/inner.bin", "top.txt"})) << name;
        EXPECT_EQ(read(x.dest() + "/sub/inner.bin"), QByteArray(100000, 'z')) << name;
        EXPECT_EQ(QFileInfo(x.dest() + "/top.txt").lastModified().toSecsSinceEpoch(),
                  QFileInfo(src + "/top.txt").lastModified().toSecsSinceEpoch())
            << name;
        struct stat st {};
        ::stat(QFile::encodeName(x.dest() + "/top.txt").constData(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0754u) << name;
    }
    // A plain .gz is one file named without ".gz", whatever its bytes look like.
    Extraction gz(a + "/notes.txt.gz");
    ASSERT_TRUE(gz.error.isEmpty()) << gz.error.toStdString();
    EXPECT_EQ(tree(gz.dest()), QStringList{"notes.txt"});
    EXPECT_EQ(read(gz.dest() + "/notes.txt"), "top\n");
    // Not an archive at all: a clear error, not an empty folder.
    write(a + "/fake.zip", "this is not a zip");
    EXPECT_FALSE(Extraction(a + "/fake.zip").error.isEmpty());
}

TEST(ArchiveFiles, CapsStopABombAndSaySo) {
    QTemporaryDir tmp;
    const QString bomb = tmp.path() + "/bomb.zip";
    const QString many = tmp.path() + "/many.tar.gz";
    ASSERT_TRUE(python(QStringLiteral(R"(
import zipfile, tarfile, io
with zipfile.ZipFile(%1, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('small.txt', 'ok')
    z.writestr('zeros.bin', b'\0' * (64 << 20))
with tarfile.open(%2, 'w:gz') as t:
    for i in range(50):
        info = tarfile.TarInfo('f' + str(i).zfill(2) + '.txt'); info.size = 1
        t.addfile(info, io.BytesIO(b'x'))
)")
                               .arg("'" + bomb + "'", "'" + many + "'")));
    EXPECT_LT(QFileInfo(bomb).size(), 1 << 20);
    Extraction b(bomb, ArchiveLimits{8 << 20, 1000});
    ASSERT_TRUE(b.error.isEmpty());
    EXPECT_FALSE(b.report.limitHit.isEmpty());
    // The partial file is not left to compare as if it were whole.
    EXPECT_EQ(tree(b.dest()), QStringList{"small.txt"});
    Extraction m(many, ArchiveLimits{1 << 20, 10});
    EXPECT_TRUE(m.report.limitHit.contains("10 entries")) << m.report.limitHit.toStdString();
    EXPECT_EQ(tree(m.dest()).size(), 10);
}

TEST(ArchiveFiles, RepackKeepsOrderTimesAndModes) {
    QTemporaryDir tmp;
    const QString zip = tmp.path() + "/app.zip";
    ASSERT_TRUE(python(QStringLiteral(R"(
import zipfile
with zipfile.ZipFile(%1, 'w') as z:
    for name, t in (('c.txt', (2001,1,1,0,0,0)), ('a/a.txt', (2002,1,1,0,0,0)), ('b.txt', (2003,6,1,12,0,0))):
        i = zipfile.ZipInfo(name, t); i.external_attr = (0o100640 << 16); z.writestr(i, name)
)")
                               .arg("'" + zip + "'")));
    Extraction x(zip);
    ASSERT_TRUE(x.error.isEmpty());
    const QDateTime bTime = QFileInfo(x.dest() + "/b.txt").lastModified();
    write(x.dest() + "/a/a.txt", "changed");
    write(x.dest() + "/new.txt", "new");
    ::chmod(QFile::encodeName(x.dest() + "/new.txt").constData(), 0700);
    repackArchive(x.dest(), zip);
    EXPECT_EQ(archiveEntryNames(zip), (QStringList{"c.txt", "a/a.txt", "b.txt", "new.txt"}));
    Extraction again(zip);
    EXPECT_EQ(read(again.dest() + "/a/a.txt"), "changed");
    EXPECT_EQ(QFileInfo(again.dest() + "/b.txt").lastModified(), bTime);
    struct stat st {};
    ::stat(QFile::encodeName(again.dest() + "/c.txt").constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ::stat(QFile::encodeName(again.dest() + "/new.txt").constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing but the archive is left beside it.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"app.zip"});

    // A TAR side cannot be written back; the archive stays as it was.
    write(tmp.path() + "/t.tar", "");
    try {
        repackArchive(x.dest(), tmp.path() + "/t.tar");
        FAIL();
    } catch (const ArchiveError &e) {
        EXPECT_STREQ(e.what(), "Re-packing is only supported for ZIP/JAR archives, got: tar");
    }
}

// Extraction folders of a run that was killed do not pile up: the next one sweeps them.
TEST(ArchiveFiles, ExtractionFoldersOfEndedRunsAreSwept) {
    QTemporaryDir tmp;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp.path()));
    QDir().mkpath(tmp.path() + "/pelidorn");
    ::chmod(QFile::encodeName(tmp.path() + "/pelidorn").constData(), 0700);
    // No process has this id (above the kernel's largest), so its folder is stale.
    write(tmp.path() + "/pelidorn/pelidorn_archive_99999999_abcdef/x.txt", "old");
    const QString mine = makeExtractionFolder();
    EXPECT_TRUE(QFileInfo(mine).fileName().startsWith(QStringLiteral("pelidorn_archive_%1_").arg(::getpid())));
    const QString second = makeExtractionFolder();
    EXPECT_TRUE(QFileInfo::exists(mine)); // this run's own folders stay
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/pelidorn/pelidorn_archive_99999999_abcdef"));
    struct stat st {};
    ::stat(QFile::encodeName(second).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}
