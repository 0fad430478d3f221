// The unified output of the semantic comparison is a patch: applied with `patch --fuzz=0` to the
// left file it gives the right one, over real files of every language on this machine (and the
// tree's own samples, so that each language runs everywhere) with seeded edits of the kinds
// people make: lines deleted, duplicated, swapped, re-indented, blank and comment lines added,
// words changed.
#include "engine/report_writers.h"
#include "semantic/matcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace pelidorn;
using namespace pelidorn::semantic;

namespace {

struct Source {
    const char *language;
    const char *folder; // the last part may hold a '*' pattern
    const char *suffix;
};

// Real code of this machine (what is installed), then the tree's samples.
const Source kSources[] = {
    {"c", "/usr/include", ".h"},
    {"cpp", "/usr/include/c++/*/bits", ".h"},
    {"python", "/usr/lib/python3.*", ".py"},
    {"go", "/usr/share/go-*/src/strings", ".go"},
    {"rust", "/usr/src/rustc-*/library/core/src/str", ".rs"},
    {"javascript", "/usr/share/javascript/underscore", ".js"},
    {"javascript", "/usr/lib/node_modules/npm/lib/commands", ".js"},
    {"typescript", "/usr/share/nodejs/typescript/lib", ".d.ts"},
    {"java", "/usr/share/java/source", ".java"},
    {"c", PELIDORN_FIXTURES "/semantic/cpp", ".c"},
    {"cpp", PELIDORN_FIXTURES "/semantic/cpp", ".cpp"},
    {"go", PELIDORN_FIXTURES "/semantic/go", ".go"},
    {"rust", PELIDORN_FIXTURES "/semantic/rust", ".rs"},
    {"java", PELIDORN_FIXTURES "/semantic/java", ".java"},
    {"javascript", PELIDORN_FIXTURES "/semantic/js", ".js"},
    {"typescript", PELIDORN_FIXTURES "/semantic/js", ".ts"},
    {"python", PELIDORN_FIXTURES "/semantic/python", ".py"},
    {"dart", PELIDORN_FIXTURES "/semantic/dart", ".dart"},
};
constexpr int kFilesPerFolder = 3;

// The folders a pattern names (its last part may hold a '*').
QStringList foldersOf(const QString &pattern) {
    const int slash = int(pattern.lastIndexOf(QLatin1Char('/')));
    const QString parent = pattern.left(slash), last = pattern.mid(slash + 1);
    if (parent.contains(QLatin1Char('*'))) {
        QStringList out;
        for (const QString &p : foldersOf(parent))
            out += foldersOf(p + QLatin1Char('/') + last);
        return out;
    }
    if (!last.contains(QLatin1Char('*')))
        return QDir(pattern).exists() ? QStringList{pattern} : QStringList{};
    QStringList out;
    for (const QString &name : QDir(parent).entryList({last}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        out.append(parent + QLatin1Char('/') + name);
    return out;
}

// A few files of the folder (not its subfolders) of a middle size, the same ones on every run.
QStringList filesOf(const Source &source) {
    QStringList picked;
    for (const QString &folder : foldersOf(QString::fromUtf8(source.folder))) {
        QStringList all;
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
            if (info.fileName().endsWith(QLatin1String(source.suffix)) && info.size() >= 800 && info.size() <= 60000)
                all.append(info.filePath());
        for (int i = 0; i < all.size() && picked.size() < kFilesPerFolder; i += std::max(1, int(all.size()) / kFilesPerFolder))
            picked.append(all[i]);
        if (!picked.isEmpty())
            break;
    }
    return picked;
}

QStringList linesOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    text.remove(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QByteArray fileOf(const QStringList &lines) {
    QByteArray bytes;
    for (const QString &l : lines)
        bytes += l.toUtf8() + '\n';
    return bytes;
}

// One seeded edit of the lines.
void editOnce(QStringList &lines, const QString &language, std::mt19937 &rng) {
    if (lines.size() < 3)
        return;
    const int at = int(rng() % quint32(lines.size() - 1));
    const QString comment = language == QLatin1String("python") ? QStringLiteral("# ") : QStringLiteral("// ");
    switch (rng() % 7) {
    case 0: lines.removeAt(at); break;
    case 1: lines.insert(at, QString()); break;
    case 2: lines.insert(at, comment + QStringLiteral("a note")); break;
    case 3: lines[at] = lines[at].startsWith(QLatin1Char(' ')) ? lines[at].trimmed() : QStringLiteral("  ") + lines[at]; break;
    case 4: lines.insert(at, lines[at]); break;
    case 5: lines.swapItemsAt(at, at + 1); break;
    default: {
        const int word = int(lines[at].indexOf(QRegularExpression(QStringLiteral("\\w\\b"))));
        if (word >= 0)
            lines[at].insert(word + 1, QLatin1Char('x'));
        break;
    }
    }
}

} // namespace

TEST(PatchRoundtripTest, SemanticUnifiedOutputTurnsTheLeftFileIntoTheRightOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString leftPath = dir.filePath(QStringLiteral("left")), outPath = dir.filePath(QStringLiteral("out"));
    const QString patchPath = dir.filePath(QStringLiteral("change.patch"));
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    QSet<QString> languagesRun;
    std::mt19937 rng(1905);
    for (const Source &source : kSources) {
        const QString language = QString::fromUtf8(source.language);
        for (const QString &path : filesOf(source)) {
            const QStringList left = linesOf(path);
            for (int variant = 0; variant < 5; ++variant) {
                QStringList right = left;
                for (int n = 1 + int(rng() % 3); n > 0; --n)
                    editOnce(right, language, rng);
                DiffOptions options;
                options.language = language;
                options.algorithm = DiffAlgorithm::semantic;
                auto rows = trySemanticDiff(left, right, language, options);
                if (!rows)
                    continue; // the line diff runs, whose patches are tested on their own
                languagesRun.insert(language);
                rows->erase(std::remove_if(rows->begin(), rows->end(), [](const DiffLine &r) { return r.isEntityHeader; }),
                            rows->end());
                const QString patchText = writeUnifiedPatch(*rows, leftPath, leftPath);
                const std::string where = (path + QStringLiteral(" variant ") + QString::number(variant)).toStdString();
                if (!patchText.contains(QLatin1String("\n@@ "))) {
                    ASSERT_EQ(left, right) << where << " printed no hunk";
                    continue;
                }
                write(leftPath, fileOf(left));
                write(outPath, {});
                write(patchPath, patchText.toUtf8());
                QProcess patch;
                patch.start(QStringLiteral("patch"),
                            {QStringLiteral("--quiet"), QStringLiteral("--force"), QStringLiteral("--fuzz=0"),
                             QStringLiteral("--no-backup-if-mismatch"), QStringLiteral("-o"), outPath, leftPath,
                             patchPath});
                ASSERT_TRUE(patch.waitForFinished(20000));
                QFile out(outPath);
                ASSERT_TRUE(out.open(QIODevice::ReadOnly));
                ASSERT_EQ(patch.exitCode(), 0) << where << "\n" << patch.readAll().toStdString() << patchText.toStdString();
                ASSERT_EQ(out.readAll(), fileOf(right)) << where << "\n" << patchText.toStdString();
            }
        }
    }
    // Every language's samples are in the tree, so each one must have run.
    EXPECT_EQ(languagesRun.size(), 9) << QStringList(languagesRun.values()).join(QLatin1Char(' ')).toStdString();
}
