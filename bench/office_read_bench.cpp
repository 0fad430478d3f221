// What the Word and Excel readers see, and how long they take.
//
//   office_read_bench FILE...            for an .xlsx, each sheet as "== sheet NAME" and its
//                                        populated cells one a line ("A1<TAB>text"); for a .docx,
//                                        its paragraphs one a line. Backslash, tab, line feed and
//                                        carriage return in a text are written \\ \t \n \r.
//   office_read_bench --runs N FILE...   the time of reading each file (fastest and median of N
//                                        runs) and, for two files of one kind, of comparing them
//                                        as the page does (both read, then the workbook diff or
//                                        the line diff of the paragraphs).
#include "engine/line_diff.h"
#include "office/docx_text.h"
#include "office/workbook_diff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace pelidorn;

namespace {

QString escaped(QString s) {
    s.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    s.replace(QLatin1String("\t"), QLatin1String("\\t"));
    s.replace(QLatin1String("\n"), QLatin1String("\\n"));
    s.replace(QLatin1String("\r"), QLatin1String("\\r"));
    return s;
}

bool isWorkbook(const QString &path) { return path.toLower().endsWith(QLatin1String(".xlsx")); }

void printFile(QTextStream &out, const QString &path) {
    if (isWorkbook(path)) {
        const Workbook wb = readXlsxWorkbookFile(path);
        for (const WorkbookSheet &s : wb.sheets) {
            out << "== sheet " << s.name << '\n';
            for (const SheetCell &c : s.cells)
                out << cellName(c.row, c.column) << '\t' << escaped(c.text) << '\n';
        }
    } else {
        for (const QString &line : extractDocxText(path))
            out << escaped(line) << '\n';
    }
}

void timeIt(QTextStream &out, const QString &label, int runs, const std::function<void()> &body) {
    // Wall time, and the process's CPU time over all threads (the work itself on a busy machine).
    std::vector<double> ms, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const std::clock_t c0 = std::clock();
        body();
        ms.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    out << label << ": fastest " << QString::number(ms.front(), 'f', 2) << " ms, median "
        << QString::number(ms[ms.size() / 2], 'f', 2) << " ms over " << runs << " runs (CPU median "
        << QString::number(cpu[cpu.size() / 2], 'f', 2) << " ms)\n";
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 0;
    if (args.size() >= 2 && args[0] == QLatin1String("--runs")) {
        runs = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: office_read_bench [--runs N] FILE...\n");
        return 2;
    }
    try {
        if (runs == 0) {
            for (const QString &path : args)
                printFile(out, path);
            return 0;
        }
        for (const QString &path : args) {
            if (isWorkbook(path)) {
                const Workbook wb = readXlsxWorkbookFile(path);
                size_t cells = 0;
                for (const WorkbookSheet &s : wb.sheets)
                    cells += s.cells.size();
                timeIt(out, QStringLiteral("read %1 (%2 sheets, %3 cells)").arg(path).arg(wb.sheets.size()).arg(cells), runs,
                       [&] { readXlsxWorkbookFile(path); });
            } else {
                const int n = int(extractDocxText(path).size());
                timeIt(out, QStringLiteral("read %1 (%2 paragraphs)").arg(path).arg(n), runs, [&] { extractDocxText(path); });
            }
        }
        if (args.size() == 2 && isWorkbook(args[0]) == isWorkbook(args[1])) {
            if (isWorkbook(args[0])) {
                const WorkbookComparison c = compareWorkbooks(args[0], args[1]);
                timeIt(out, QStringLiteral("compare (%1 modified, %2 added, %3 removed)")
                                .arg(c.diff.modifiedCount).arg(c.diff.addedCount).arg(c.diff.removedCount),
                       runs, [&] { compareWorkbooks(args[0], args[1]); });
            } else {
                timeIt(out, QStringLiteral("compare"), runs, [&] {
                    computeLineDiff(extractDocxText(args[0]), extractDocxText(args[1]));
                });
            }
        }
    } catch (const std::exception &e) {
        out.flush();
        std::fprintf(stderr, "office_read_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
