// Starts the real executable under a virtual display with an accessibility bus of its own, opens a
// text comparison and reads the window's accessibility tree as a screen reader does (AT-SPI):
// every control has a name and a role, the panes are editable text that reads the compared lines,
// and the tabs are page tabs. The tree stays in the build folder (screenshots/atspi.txt).

#include "support/window_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pelidorn::testing::fileBytes;
using pelidorn::testing::windowToolsPresent;

struct Node {
    int depth = 0;
    QString role, name, text;
    QStringList states;
    bool has(const char *state) const { return states.contains(QLatin1String(state)); }
};

QString unescape(const QString &s) {
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const QChar c = s[++i];
            out += c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

QList<Node> readTree(const QString &dump) {
    QList<Node> nodes;
    for (const QString &line : dump.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() < 5)
            continue;
        nodes << Node{f[0].toInt(), f[1], unescape(f[2]), unescape(f[4]), f[3].split(',', Qt::SkipEmptyParts)};
    }
    return nodes;
}

bool atspiPresent() {
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() || !QFile::exists("/usr/bin/python3"))
        return false;
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import pyatspi"});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(WindowAccessibility, EveryControlAndPaneHasANameAndARoleForScreenReaders) {
    if (!windowToolsPresent() || !atspiPresent())
        GTEST_SKIP() << "Xvfb, xdotool, import, dbus-run-session or python3-pyatspi missing";
    QTemporaryDir home;
    const auto env = pelidorn::testing::windowHome(home);
    ASSERT_TRUE(env);
    const QString left = home.filePath("left.txt"), right = home.filePath("right.txt");
    for (const auto &[path, bytes] : {std::pair{left, QByteArray("alpha\nbeta\ngamma\n")},
                                      std::pair{right, QByteArray("alpha\nBETA\ngamma\n")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);
    QFile::remove(outDir + "/atspi.txt");

    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_accessibility.sh"), {PELIDORN_BINARY, outDir, left, right});
    ASSERT_TRUE(p.waitForFinished(280000));
    const QString dump = QString::fromUtf8(fileBytes(outDir + "/atspi.txt"));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << dump.toStdString();
    const QList<Node> tree = readTree(dump);
    ASSERT_FALSE(tree.isEmpty());

    // Whatever takes the focus says what it is and what it is called.
    for (const Node &n : tree) {
        if (!n.has("focusable"))
            continue;
        EXPECT_FALSE(n.name.trimmed().isEmpty()) << "unnamed " << n.role.toStdString();
        EXPECT_NE(n.role, "unknown") << n.name.toStdString();
    }

    // The panes are editable text named by their file, and read the lines of their side.
    const struct {
        const char *name;
        const char *text;
    } panes[] = {{"left.txt", "alpha\nbeta\ngamma"}, {"right.txt", "alpha\nBETA\ngamma"}};
    for (const auto &pane : panes) {
        SCOPED_TRACE(pane.name);
        const auto it = std::find_if(tree.begin(), tree.end(), [&](const Node &n) {
            return n.role == "text" && n.name == pane.name && n.has("editable") && n.has("multi line") &&
                   n.has("showing");
        });
        ASSERT_NE(it, tree.end()) << dump.toStdString();
        EXPECT_TRUE(it->text.startsWith(pane.text)) << it->text.toStdString();
    }

    // The tab strip is a list of page tabs: the comparison's tab is named by its files and selected.
    const auto list = std::find_if(tree.begin(), tree.end(), [](const Node &n) { return n.role == "page tab list"; });
    ASSERT_NE(list, tree.end()) << dump.toStdString();
    EXPECT_TRUE(list->has("focusable"));
    const auto tab = list + 1;
    ASSERT_NE(tab, tree.end());
    EXPECT_EQ(tab->depth, list->depth + 1);
    EXPECT_EQ(tab->role, "page tab");
    EXPECT_EQ(tab->name, QStringLiteral("left.txt ↔ right.txt"));
    EXPECT_TRUE(tab->has("selected")) << tab->states.join(',').toStdString();
}

} // namespace
