// The folder page's comparison, run to the end on two folders or two archives, as the window runs
// it (listing and checks in background jobs, answers applied on this thread), then Expand all.
//
//   folder_page_bench LEFT RIGHT             prints the flattened tree, one row a line
//                                            ("depth status name left-size right-size"; a
//                                            size is "dir" for a folder, "-" for no entry), then
//                                            the summary bar's counts
//   folder_page_bench --runs N LEFT RIGHT    prints timings instead: first rows (listed and
//                                            painted), full check,
//                                            expand all, the longest stall of this thread, and
//                                            the time to paint one frame while scrolling the
//                                            expanded tree (archives: the extraction as well)
//
// With PELIDORN_BENCH_FRAMES=DIR the timed run also writes a few painted frames there (the tree
// collapsed, then expanded at several scroll positions), so that two builds' pictures can be
// compared pixel by pixel.
//
// PELIDORN_BENCH_CHECK_ROWS=1 prints the rows as the check left them instead (before Expand all).
//
// Peer figures for the same inputs: `time diff -rq LEFT RIGHT`, `time unzip -q` of both archives.

#include "engine/path_names.h"
#include "ui/compare/archive_files.h"
#include "ui/compare/folder_page_state.h"
#include "ui/compare/folder_tree_model.h"
#include "ui/compare/folder_tree_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace pelidorn;

namespace {

// This thread's processor time in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Spins the event loop until the condition holds; measures the longest gap between two turns of
// the loop (a stall of the UI thread) and, apart from it, the longest stretch of this thread's
// own work between two turns: on a loaded machine the gap also holds the time the thread waited
// for a processor, the work does not.
template <typename C> qint64 spinUntil(C condition, qint64 &longestStallMs, double *longestWorkMs = nullptr) {
    QElapsedTimer total;
    total.start();
    QElapsedTimer turn;
    turn.start();
    double cpuAtTurn = threadCpuMs();
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, turn.restart());
        const double now = threadCpuMs();
        if (longestWorkMs)
            *longestWorkMs = std::max(*longestWorkMs, now - cpuAtTurn);
        cpuAtTurn = now;
    });
    heartbeat.start();
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 elapsed = total.elapsed();
    // The work done in the turn that met the condition (the rows built from the answer) is
    // measured by the next beat.
    QElapsedTimer tail;
    tail.start();
    while (tail.elapsed() < 3)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return elapsed;
}

const char *statusName(DiffStatus s) {
    static const char *const names[] = {"same", "added", "removed", "modified", "moved"};
    return names[int(s)];
}

// A side's size; "dir" for a folder, "-" for a missing side.
QString sizeText(const FolderEntryPtr &e) {
    if (!e)
        return QStringLiteral("-");
    if (e->isDirectory)
        return QStringLiteral("dir");
    return e->size ? QString::number(*e->size) : QStringLiteral("-");
}

void printRows(const FolderTreeView &view, const FolderPageState &state) {
    for (const auto &row : view.model()->rows())
        std::printf("%d %s %s %s %s\n", row.depth, statusName(rowStatus(row)), qPrintable(rowName(row)),
                    qPrintable(sizeText(row.left)), qPrintable(sizeText(row.right)));
    std::printf("+%d added, -%d removed, ~%d changed, %d unchanged\n", state.stats.added, state.stats.removed,
                state.stats.modified, state.stats.same);
}

struct Times {
    qint64 extract = 0, firstRows = 0, fullCheck = 0, expandAll = 0, stall = 0, expandStall = 0;
    double collapseMs = 0, firstFrameMs = 0, firstFrameWorkMs = 0, frameMs = 0, frameP95Ms = 0, slowestFrameMs = 0, slowestFrameWorkMs = 0, work = 0, expandWork = 0;
    double rebuild = 0, expandRebuild = 0; // the longest rebuild of the shown rows (within the stalls)
    int rows = 0;
};

Times runOnce(const QString &leftIn, const QString &rightIn, bool print) {
    Times t;
    QString left = leftIn, right = rightIn;
    QString lt, rt;
    if (isArchivePath(leftIn) && isArchivePath(rightIn)) {
        QElapsedTimer x;
        x.start();
        lt = makeExtractionFolder();
        rt = makeExtractionFolder();
        extractArchive(leftIn, lt);
        extractArchive(rightIn, rt);
        t.extract = x.elapsed();
        left = lt;
        right = rt;
    }
    FolderPageState state;
    state.leftPath = left;
    state.rightPath = right;
    // The shown tree, fed as the page feeds it: whenever the state says its entries changed, the
    // rows are built again and the view lays them out and paints them.
    FolderTreeView view(FolderTreeCallbacks{});
    view.resize(1400, 900);
    if (!print)
        view.show();
    double *rebuildMs = &t.rebuild;
    QObject::connect(&state, &FolderPageState::rebuilt, &view, [&] {
        QElapsedTimer r;
        r.start();
        view.model()->adoptLevelOrders(state.takeLevelOrders());
        view.setInputs(&state.left, &state.right, left, right, state.shownStatuses, state.sortColumn,
                       state.sortDirection);
        *rebuildMs = std::max(*rebuildMs, double(r.nsecsElapsed()) / 1e6);
    });
    // A running check's steps: only what it changed.
    QObject::connect(&state, &FolderPageState::progressed, &view, [&] {
        QElapsedTimer r;
        r.start();
        view.model()->adoptLevelOrders(state.takeLevelOrders());
        view.applyChanges(state.takeTreeChanges());
        *rebuildMs = std::max(*rebuildMs, double(r.nsecsElapsed()) / 1e6);
    });
    state.startComparison();
    QElapsedTimer sinceStart;
    sinceStart.start();
    spinUntil([&] { return state.listed || state.errorText.has_value(); }, t.stall, &t.work);
    if (!print) {
        // The first rows painted.
        QImage image(view.list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        view.list()->viewport()->render(&p);
    }
    t.firstRows = sinceStart.elapsed();
    // Until the rows of the finished check are shown.
    t.fullCheck = t.firstRows + spinUntil([&] { return !state.loading && !view.model()->rebuildPending(); }, t.stall, &t.work);
    if (print && qEnvironmentVariableIsSet("PELIDORN_BENCH_CHECK_ROWS")) {
        // The rows as the check left them (opened level by level), instead of after Expand all.
        printRows(view, state);
        state.dispose();
        return t;
    }
    const QString framesDir = qEnvironmentVariable("PELIDORN_BENCH_FRAMES");
    auto saveFrame = [&](const QString &name) {
        if (framesDir.isEmpty() || print)
            return;
        QCoreApplication::processEvents();
        QImage image(view.list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        view.list()->viewport()->render(&p);
        p.end();
        image.save(framesDir + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    {
        // The check leaves everything expanded: collapse (timed to the first frame painted after
        // it), then expand all.
        QElapsedTimer collapse;
        collapse.start();
        state.toggleExpandAll();
        QImage image(view.list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        view.list()->viewport()->render(&p);
        t.collapseMs = double(collapse.nsecsElapsed()) / 1e6;
    }
    saveFrame(QStringLiteral("collapsed"));
    rebuildMs = &t.expandRebuild;
    {
        // Pressing Expand all is a turn of the loop too: what it does before the walk starts counts.
        QElapsedTimer press;
        press.start();
        const double cpu = threadCpuMs();
        state.toggleExpandAll();
        t.expandStall = press.elapsed();
        t.expandWork = threadCpuMs() - cpu;
    }
    t.expandAll = spinUntil([&] { return !state.loading && !view.model()->rebuildPending(); }, t.expandStall, &t.expandWork);
    const FolderTreeModel &model = *view.model();
    t.rows = model.rowCount();

    if (print) {
        printRows(view, state);
    } else {
        // One frame of the scrolled tree, painted the way the window paints it.
        QCoreApplication::processEvents();
        QImage frame(view.list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar *bar = view.list()->verticalScrollBar();
        const int frames = 200;
        QElapsedTimer paint;
        paint.start();
        // The first frame after the rows changed lays the view out for all of them; it is counted
        // apart from the scrolling.
        {
            QElapsedTimer first;
            first.start();
            const double cpu = threadCpuMs();
            QPainter p(&frame);
            view.list()->viewport()->render(&p);
            t.firstFrameMs = double(first.nsecsElapsed()) / 1e6;
            t.firstFrameWorkMs = threadCpuMs() - cpu;
        }
        paint.restart();
        std::vector<double> wall;
        for (int i = 1; i <= frames; ++i) {
            QElapsedTimer one;
            one.start();
            const double cpu = threadCpuMs();
            bar->setValue(int(qint64(bar->maximum()) * i / frames));
            QPainter p(&frame);
            view.list()->viewport()->render(&p);
            wall.push_back(double(one.nsecsElapsed()) / 1e6);
            t.slowestFrameWorkMs = std::max(t.slowestFrameWorkMs, threadCpuMs() - cpu);
        }
        t.frameMs = double(paint.nsecsElapsed()) / 1e6 / frames;
        std::sort(wall.begin(), wall.end());
        t.frameP95Ms = wall[wall.size() * 95 / 100];
        t.slowestFrameMs = wall.back();
        for (int i : {0, 1, 7, 50, 99}) {
            bar->setValue(int(qint64(bar->maximum()) * i / 100));
            saveFrame(QStringLiteral("expanded-%1").arg(i));
        }
    }
    state.dispose();
    deleteTempDirectory(lt);
    deleteTempDirectory(rt);
    return t;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // PELIDORN_BENCH_THREADS limits the background workers, to tell contention from work on this thread.
    if (const int n = qEnvironmentVariableIntValue("PELIDORN_BENCH_THREADS"); n > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(n);
    QStringList args = app.arguments().mid(1);
    int runs = 0;
    if (args.size() >= 2 && args[0] == QLatin1String("--runs")) {
        runs = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: folder_page_bench [--runs N] LEFT RIGHT\n");
        return 2;
    }
    if (runs == 0) {
        runOnce(args[0], args[1], true);
        return 0;
    }
    for (int i = 0; i < runs; ++i) {
        const Times t = runOnce(args[0], args[1], false);
        std::printf("run %d: extract %lld ms, first rows %lld ms, full check %lld ms, expand all %lld ms, "
                    "collapse all %.1f ms, longest UI stall %lld ms (its own work: %.1f ms, longest row rebuild %.1f ms; expand all: %lld ms, "
                    "own work %.1f ms, row rebuild %.1f ms), %d rows, first frame %.1f ms (own work %.1f ms), "
                    "scroll frame %.2f ms (95th percentile %.2f ms, slowest %.2f ms, most own work in one frame %.2f ms)\n",
                    i + 1, t.extract, t.firstRows, t.fullCheck, t.expandAll, t.collapseMs, t.stall, t.work, t.rebuild, t.expandStall,
                    t.expandWork, t.expandRebuild, t.rows, t.firstFrameMs, t.firstFrameWorkMs, t.frameMs, t.frameP95Ms, t.slowestFrameMs,
                    t.slowestFrameWorkMs);
    }
    return 0;
}
