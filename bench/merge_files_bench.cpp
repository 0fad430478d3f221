// Merges three files as the merge page does and writes the result as the page saves it: the
// files read and decoded as the page reads them (the base first, then the two versions sharing
// the lines they have alike with it), every one-sided or identical change taken,
// conflicts left as marker blocks, the lines joined with the output file's own line break and
// written in its own encoding (UTF-8 and LF for a new file or standard output). For measuring
// the whole run against `git merge-file -p` on the same files, and for checking its result.
//
//   merge_files_bench [--runs N] BASE LEFT RIGHT [OUT]
//
// Exits with the number of unresolved conflicts (at most 127, as git merge-file does), or 255
// when a file cannot be read or written. With --runs it repeats the whole run N times and prints
// the time of each step and of the whole (median over the runs) to standard error.

#include "engine/text_decoding.h"
#include "engine/three_way_merge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace pelidorn;

namespace {

struct Timings {
    double read = 0, merge = 0, write = 0, total = 0;
};

// One whole run; none when a file cannot be read or written.
std::optional<int> mergeOnce(const QString &basePath, const QString &leftPath, const QString &rightPath,
                             const QString &outPath, Timings &t) {
    QElapsedTimer clock;
    clock.start();
    // The base first; then the two versions at the same time, sharing the lines they have alike
    // with the base.
    std::optional<DecodedText> base, left, right;
    base = readTextFile(basePath);
    if (base) {
        const KnownLines known(base->lines);
        QFuture<void> leftRead = QtConcurrent::run([&] { left = readTextFile(leftPath, false, &known); });
        right = readTextFile(rightPath, false, &known);
        leftRead.waitForFinished();
    }
    if (!base || !left || !right) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(!base ? basePath : !left ? leftPath : rightPath));
        return std::nullopt;
    }
    t.read = double(clock.nsecsElapsed()) / 1e6;

    const qint64 mergeStart = clock.nsecsElapsed();
    const QVector<MergeLine> lines =
        withDefaultResolutions(threeWayMerge(base->lines, left->lines, right->lines).lines);
    const int conflicts = countUnresolvedConflicts(lines);
    const QStringList merged = writeMergedText(lines);
    t.merge = double(clock.nsecsElapsed() - mergeStart) / 1e6;

    const qint64 writeStart = clock.nsecsElapsed();
    if (outPath.isEmpty()) {
        const QByteArray bytes = encodeLinesForSave(merged, LineBreaks{}, TextFileEncoding{});
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
            std::fflush(stdout) != 0) {
            std::fprintf(stderr, "cannot write the standard output\n");
            return std::nullopt;
        }
    } else {
        const QByteArray bytes =
            encodeLinesForSave(merged, lineBreaksOfExistingFile(outPath), encodingOfExistingFile(outPath));
        QSaveFile file(outPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(outPath), qPrintable(file.errorString()));
            return std::nullopt;
        }
    }
    t.write = double(clock.nsecsElapsed() - writeStart) / 1e6;
    t.total = double(clock.nsecsElapsed()) / 1e6;
    return conflicts;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int usage() {
    std::fprintf(stderr, "usage: merge_files_bench [--runs N] BASE LEFT RIGHT [OUT]\n");
    return 255;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 0;
    if (!args.isEmpty() && args.first() == QLatin1String("--runs")) {
        bool ok = false;
        runs = args.size() > 1 ? args[1].toInt(&ok) : 0;
        if (!ok || runs < 1)
            return usage();
        args = args.mid(2);
    }
    if (args.size() != 3 && args.size() != 4)
        return usage();
    const QString out = args.size() == 4 ? args[3] : QString();

    std::vector<double> read, merge, write, total;
    std::optional<int> conflicts;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        Timings t;
        conflicts = mergeOnce(args[0], args[1], args[2], out, t);
        if (!conflicts)
            return 255;
        read.push_back(t.read);
        merge.push_back(t.merge);
        write.push_back(t.write);
        total.push_back(t.total);
        if (runs > 0)
            std::fprintf(stderr, "run %d: read %.1f ms, merge %.1f ms, write %.1f ms, total %.1f ms\n", run + 1,
                         t.read, t.merge, t.write, t.total);
    }
    if (runs > 0)
        std::fprintf(stderr, "median of %d: read %.1f ms, merge %.1f ms, write %.1f ms, total %.1f ms; %d conflicts\n",
                     runs, median(read), median(merge), median(write), median(total), *conflicts);
    return std::min(*conflicts, 127);
}
