// Cancelling a background job: every long loop of the comparison notices a cancelled token and
// ends the job "cancelled"; a job left alone ends done or failed as before.

#include "engine/background_job.h"
#include "engine/line_diff.h"
#include "engine/moved_blocks.h"
#include "engine/text_decoding.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <functional>

using namespace pelidorn;

namespace {

// Lines that share every text but in another order: no algorithm finds its way without work.
QStringList numbered(int count, int step) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg((qint64(i) * step) % count);
    return lines;
}

} // namespace

TEST(CancelTokenTest, EveryLongStepOfAComparisonStopsOnACancelledToken) {
    const QStringList small = numbered(400, 1), smallMixed = numbered(400, 7);
    const QStringList large = numbered(30000, 1), largeMixed = numbered(30000, 7); // past the aligner's bound
    DiffRows movedRows;
    for (int i = 0; i < 300; ++i) {
        movedRows.append(DiffLine::removed(i + 1, QStringLiteral("block %1 text").arg(i)));
        movedRows.append(DiffLine::added(i + 1, QStringLiteral("block %1 texts").arg(i)));
    }
    struct Case {
        const char *what;
        std::function<void()> step;
    };
    auto diff = [](const QStringList &l, const QStringList &r, DiffAlgorithm algorithm) {
        return [l, r, algorithm] { computeLineDiff(l, r, defaultDiffOptions().withAlgorithm(algorithm)); };
    };
    const QList<Case> cases{
        {"Myers", diff(small, smallMixed, DiffAlgorithm::myers)},
        {"patience", diff(small, smallMixed, DiffAlgorithm::patience)},
        {"histogram", diff(small, smallMixed, DiffAlgorithm::histogram)},
        {"the large-input aligner, Myers", diff(large, largeMixed, DiffAlgorithm::myers)},
        {"the large-input aligner, histogram", diff(large, largeMixed, DiffAlgorithm::histogram)},
        {"moved blocks", [movedRows] { detectMovedBlocks(movedRows, defaultDiffOptions()); }},
    };
    // Reading and decoding: each way from bytes to lines stops too.
    QTemporaryDir dir;
    const QString file = dir.filePath("text.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("caf\xC3\xA9\r\nline\n");
    out.close();
    const QByteArray utf8 = "caf\xC3\xA9\r\nline\n", utf16 = QByteArray::fromHex("FFFE61000A006200");
    const QString text = QStringLiteral("one\r\ntwo\nthree");
    const QList<Case> reading{
        {"reading a file", [file] { readTextFile(file); }},
        {"reading a file in a chosen encoding", [file] { decodeWithEncoding(file, kEncodingUtf16Le); }},
        {"UTF-8 straight into lines", [utf8] { detectAndDecodeText(utf8); }},
        {"UTF-8 with line endings ignored", [utf8] { detectAndDecodeText(utf8, true); }},
        {"UTF-16", [utf16] { detectAndDecodeText(utf16); }},
        {"strict UTF-8", [utf8] { decodeUtf8Strict(utf8); }},
        {"lenient UTF-8", [utf8] { decodeUtf8Lenient(utf8); }},
        {"windows-1252", [utf8] { decodeWindows1252(utf8); }},
        {"line endings", [text] { lineEndingKind(text); }},
        {"cutting lines", [text] { splitDecodedLines(text); }},
    };
    JobCancelToken cancelled;
    cancelled.cancel();
    for (const Case &c : cases + reading) {
        const CancellationScope scope(cancelled);
        EXPECT_THROW(c.step(), JobCancelled) << c.what;
    }
    // Without a cancelled token the same steps run to their end.
    for (const Case &c : reading)
        EXPECT_NO_THROW(c.step()) << c.what;
}

TEST(CancelTokenTest, AJobEndsDoneFailedOrCancelled) {
    const JobCancelToken token;
    const auto done = runJob<int>(QStringLiteral("sum"), token, [] { return 42; });
    EXPECT_TRUE(done.done());
    EXPECT_EQ(done.value, 42);
    const auto failed = runJob<int>(QStringLiteral("broken"), token, []() -> int { throw std::runtime_error("no disk"); });
    EXPECT_EQ(failed.end, JobEnd::failed);
    EXPECT_EQ(failed.error, QStringLiteral("no disk"));
    EXPECT_FALSE(failed.value);

    // A comparison that would run for a long time, cancelled while it runs, ends "cancelled" with
    // no rows; its worker is free again.
    const QStringList left = numbered(24000, 1), right = numbered(24000, 7919);
    std::atomic_bool started{false};
    const JobCancelToken cancel;
    QFuture<JobOutcome<DiffRows>> job = startJob<DiffRows>(QStringLiteral("text comparison"), cancel, [&] {
        started = true;
        return computeLineDiff(left, right, defaultDiffOptions().withAlgorithm(DiffAlgorithm::myers));
    });
    while (!started)
        QThread::msleep(1);
    QThread::msleep(20);
    cancel.cancel();
    const JobOutcome<DiffRows> outcome = job.result();
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_FALSE(outcome.value);
}

TEST(CancelTokenTest, AComparisonCancelledWhileItReadsALargeFileEndsCancelledWithoutRows) {
    QTemporaryDir dir;
    const QString left = dir.filePath("left.txt"), right = dir.filePath("right.txt");
    QByteArray text;
    for (int i = 0; text.size() < (32 << 20); ++i)
        text += "record " + QByteArray::number(i) + " holds a value and a note\n";
    for (const QString &path : {left, right}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(path == left ? text : text + "one more\n");
    }
    std::atomic_bool started{false};
    const JobCancelToken cancel;
    QFuture<JobOutcome<DiffRows>> job = startJob<DiffRows>(QStringLiteral("text comparison"), cancel, [&] {
        started = true;
        const auto l = readTextFile(left), r = readTextFile(right);
        return computeLineDiff(l->lines, r->lines, defaultDiffOptions());
    });
    while (!started)
        QThread::yieldCurrentThread();
    cancel.cancel();
    const JobOutcome<DiffRows> outcome = job.result();
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_FALSE(outcome.value);
}
