// Starts the real executable on two folders under a virtual display, collapses and expands the
// whole tree with the filter bar's toggle and copies a left-only file to the right side with the
// row's copy button; checks the file on disk. The screenshot stays in the build folder
// (screenshots/) for a person to look at.

#include "support/window_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace pelidorn::testing;


void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(path.section('/', 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(WindowFolders, ExpandAllThenCopyALeftOnlyFileToTheRight) {
    if (!windowToolsPresent())
        GTEST_SKIP() << "Xvfb, xdotool or import missing";
    QTemporaryDir home;
    const auto env = windowHome(home);
    ASSERT_TRUE(env);
    // Expanded: "dir", "dir/inner.txt", then "only.txt" on the left only (the third row).
    const QString left = home.filePath("A"), right = home.filePath("B");
    write(left + "/dir/inner.txt", "same");
    write(right + "/dir/inner.txt", "same");
    write(left + "/only.txt", "copied across");
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);

    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_folder_copy.sh"),
            {PELIDORN_BINARY, outDir + "/folder_page_copied.png", left, right});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    EXPECT_EQ(fileBytes(right + "/only.txt"), "copied across");
    EXPECT_EQ(fileBytes(left + "/only.txt"), "copied across");
    EXPECT_EQ(QDir(right).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"dir", "only.txt"}));
}

} // namespace
