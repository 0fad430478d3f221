// Starts the real executable on two PDF files reportlab made, under a virtual display, and steps through
// the page pairs that hold changes with F7 in the rendered mode: the first step moves both columns to the
// second pair's pages, the second wraps around to the first pair, which shows the opening picture again.
// The screenshots stay in the build folder (screenshots/) for a person to look at.
#include "tests/support/window_home.h"
#include "tests/ui/pdf/pdf_test_documents.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(WindowPdf, RenderedPairsStepWithF7AndWrapAround) {
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " missing";
    QTemporaryDir home;
    const auto env = pelidorn::testing::windowHome(home);
    ASSERT_TRUE(env);
    // Forty pages; the changes are on the first two, so the two pairs are pages 1 and 2.
    const QString error = pelidorn::testing::makeTextVersions(home.path(), 40);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);
    const QString out = outDir + "/pdf_pairs";

    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_pdf_pairs.sh"),
            {PELIDORN_BINARY, out, home.filePath("old.pdf"), home.filePath("new.pdf")});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    const QImage opened(out + "-0.png"), stepped(out + "-1.png"), wrapped(out + "-2.png");
    ASSERT_FALSE(opened.isNull());
    ASSERT_FALSE(stepped.isNull());
    ASSERT_FALSE(wrapped.isNull());
    EXPECT_NE(opened, stepped) << "F7 moved the pages to the second pair";
    EXPECT_EQ(opened, wrapped) << "the second F7 wrapped around to the first pair";
    // The page pairs are rendered, not blank: the picture holds the highlight tint of a changed line.
    int tinted = 0;
    for (int y = 0; y < stepped.height(); y += 2)
        for (int x = 0; x < stepped.width(); x += 2) {
            const QColor c = stepped.pixelColor(x, y);
            tinted += c.red() > 200 && c.green() > 140 && c.green() < 215 && c.blue() < 150;
        }
    EXPECT_GT(tinted, 200) << "highlight boxes are drawn on the changed lines";
}

} // namespace
