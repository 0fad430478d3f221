// A text comparison cancelled at any moment of its run, from the first look at its token to the
// last (reading, decoding, hashing, line ids, the large-input aligner, rows, moved blocks, the
// copy for the result cache), ends "cancelled" and never with rows.

#include "app/diff_result_cache.h"
#include "app/text_comparison.h"
#include "engine/background_job.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace pelidorn;

namespace {

// Past the aligner's bound, with changed lines, a block moved away and back, and an added run.
QByteArray side(bool right) {
    QByteArray text;
    for (int i = 0; i < 32000; ++i) {
        if (right && i == 1000)
            for (int k = 0; k < 40; ++k)
                text += "moved block line " + QByteArray::number(k) + "\n";
        if (!right && i >= 20000 && i < 20040) {
            text += "moved block line " + QByteArray::number(i - 20000) + "\n";
            continue;
        }
        if (right && i % 97 == 0)
            text += "line " + QByteArray::number(i) + " was changed\n";
        else
            text += "line " + QByteArray::number(i) + " of the file\n";
    }
    if (right)
        text += "one more line\n";
    return text;
}

} // namespace

TEST(TextComparisonCancel, ACancelAtAnyMomentEndsCancelledWithoutRows) {
    QTemporaryDir dir;
    const QString left = dir.filePath("left.txt"), right = dir.filePath("right.txt");
    for (const QString &path : {left, right}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(side(path == right));
    }
    for (const TextRowForm form : {TextRowForm::document, TextRowForm::file}) {
        auto run = [&](const JobCancelToken &token) {
            TextComparisonRequest request;
            request.left.path = left;
            request.right.path = right;
            request.form = form;
            request.cache = std::make_shared<DiffResultCache>();
            return runJob<TextComparisonResult>(QStringLiteral("text comparison"), token,
                                                [&] { return runTextComparison(request); });
        };
        // Left alone, the run ends with its rows (moved ones among them) and says how often it
        // looked at its token.
        const JobCancelToken whole;
        const auto done = run(whole);
        ASSERT_TRUE(done.done());
        ASSERT_TRUE(done.value->readable());
        EXPECT_TRUE(std::any_of(done.value->rows.begin(), done.value->rows.end(),
                                [](const DiffLine &row) { return row.status == DiffStatus::moved; }));
        const long long polls = whole.polls();
        ASSERT_GT(polls, 10);
        // Every look would take long: about forty spread over the run, and the last few.
        const long long step = std::max(1LL, polls / 40);
        for (long long at = 1; at <= polls; at += at + 5 > polls ? 1 : step) {
            const JobCancelToken token;
            token.cancelAtPoll(at);
            const auto cancelled = run(token);
            EXPECT_TRUE(cancelled.cancelled()) << "cancelled at look " << at << " of " << polls;
            EXPECT_FALSE(cancelled.value) << "cancelled at look " << at << " of " << polls;
        }
    }
}
