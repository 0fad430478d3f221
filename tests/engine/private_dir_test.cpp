#include "engine/private_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelidorn;

TEST(PrivateDir, CreatedOwnerOnlyAndFilesExclusive) {
    QString err;
    auto dir = privateRuntimeDir(&err);
    ASSERT_TRUE(dir.has_value()) << err.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(*dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString file = *dir + "/pelidorn_test_" + QString::number(::getpid());
    QFile::remove(file);
    ASSERT_TRUE(createPrivateFile(file, "one", &err)) << err.toStdString();
    EXPECT_FALSE(createPrivateFile(file, "two", &err)); // never reuses or follows an existing name
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(replacePrivateFile(file, "three", &err));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "three");
    QFile::remove(file);
}

TEST(PrivateDir, RefusesALinkInItsPlace) {
    QTemporaryDir fakeTmp;
    ASSERT_TRUE(fakeTmp.isValid());
    QTemporaryDir target;
    const QString link = fakeTmp.path() + "/pelidorn-" + QString::number(::getuid());
    ASSERT_EQ(::symlink(QFile::encodeName(target.path()).constData(), QFile::encodeName(link).constData()), 0);
    qputenv("TMPDIR", fakeTmp.path().toLocal8Bit());
    QString err;
    EXPECT_FALSE(privateRuntimeDir(&err).has_value());
    qunsetenv("TMPDIR");
}
