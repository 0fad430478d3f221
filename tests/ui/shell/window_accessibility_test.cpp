// Starts the real executable under a virtual display with an accessibility bus of its own, once for
// each kind of page (text, folders, three-way merge, binary, image, PDF, Word, Excel), and reads the
// window's accessibility tree as a screen reader does (AT-SPI): every control has a name in words
// of its own on the page and a role, the views and scroll bars are named, the text panes are editable text that reads the
// compared lines, and the tabs are page tabs. The trees stay in the build folder
// (screenshots/atspi-PAGE.txt).

#include "support/window_home.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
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

// Writes a ZIP archive (a Word or Excel file) of the given members with Python's zipfile.
bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &members) {
    QStringList args{"-c", "import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                           "for i in range(2, len(sys.argv), 2): z.writestr(sys.argv[i], sys.argv[i + 1])\n"
                           "z.close()\n",
                     path};
    for (const auto &[name, bytes] : members)
        args << name << QString::fromUtf8(bytes);
    QProcess p;
    p.start("/usr/bin/python3", args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray docx(const QByteArray &text) {
    return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" +
           text + "</w:t></w:r></w:p></w:body></w:document>";
}

bool writeXlsx(const QString &path, const QByteArray &cell) {
    return writeZip(path, {{"[Content_Types].xml", "<Types/>"},
                           {"xl/workbook.xml",
                            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                            "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                           {"xl/_rels/workbook.xml.rels",
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                           {"xl/worksheets/sheet1.xml",
                            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                cell + "</t></is></c></row></sheetData></worksheet>"}});
}

// Names a screen reader would read out that are the program's own identifiers, not words: one
// word with an upper-case letter inside ("dirPanel", "hexRows").
bool looksInternal(const QString &name) {
    static const QRegularExpression identifier(QStringLiteral("^[a-z]+[A-Z][A-Za-z0-9]*$"));
    return identifier.match(name).hasMatch();
}

TEST(WindowAccessibility, EveryControlAndPaneHasANameAndARoleForScreenReaders) {
    if (!windowToolsPresent() || !atspiPresent())
        GTEST_SKIP() << "Xvfb, xdotool, import, dbus-run-session or python3-pyatspi missing";
    QTemporaryDir home;
    const auto env = pelidorn::testing::windowHome(home);
    ASSERT_TRUE(env);
    const auto at = [&](const char *name) { return home.filePath(QString::fromUtf8(name)); };
    for (const auto &[name, bytes] :
         {std::pair{"left.txt", QByteArray("alpha\nbeta\ngamma\n")}, std::pair{"right.txt", QByteArray("alpha\nBETA\ngamma\n")},
          std::pair{"L/same.txt", QByteArray("same\n")}, std::pair{"R/same.txt", QByteArray("same\n")},
          std::pair{"L/changed.txt", QByteArray("one\n")}, std::pair{"R/changed.txt", QByteArray("two\n")},
          std::pair{"L/sub/only_left.txt", QByteArray("x\n")}, std::pair{"base.txt", QByteArray("a\nb\nc\n")},
          std::pair{"mine.txt", QByteArray("a\nmine\nc\n")}, std::pair{"theirs.txt", QByteArray("a\ntheirs\nc\n")},
          std::pair{"a.bin", QByteArray("\x00\x01\x02\x03\xff\x10", 6)}, std::pair{"b.bin", QByteArray("\x00\x01\x09\x03\xff", 5)}})
        ASSERT_TRUE(writeFile(at(name), bytes)) << name;
    for (const auto &[name, colour] : {std::pair{"a.png", Qt::red}, std::pair{"b.png", Qt::blue}}) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setPixelColor(10, 10, colour);
        ASSERT_TRUE(image.save(at(name)));
    }
    ASSERT_TRUE(writeZip(at("a.docx"), {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", docx("old words")}}));
    ASSERT_TRUE(writeZip(at("b.docx"), {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", docx("new words")}}));
    ASSERT_TRUE(writeXlsx(at("a.xlsx"), "old"));
    ASSERT_TRUE(writeXlsx(at("b.xlsx"), "new"));
    const QString pdf = QStringLiteral(PELIDORN_FIXTURES "/pdf/");
    const struct {
        const char *name;
        QStringList args;
    } pages[] = {
        // First: a merge start offers to restore the tabs an earlier window left behind.
        {"merge", {"--merge", "--base", at("base.txt"), "--left", at("mine.txt"), "--right", at("theirs.txt"), "--output", at("merged.txt")}},
        {"text", {at("left.txt"), at("right.txt")}},
        {"folders", {at("L"), at("R")}},
        {"binary", {at("a.bin"), at("b.bin")}},
        {"image", {at("a.png"), at("b.png")}},
        {"pdf", {pdf + "version_a.pdf", pdf + "version_b.pdf"}},
        {"word", {at("a.docx"), at("b.docx")}},
        {"excel", {at("a.xlsx"), at("b.xlsx")}},
    };
    const QString outDir = QDir::cleanPath(QDir(QStringLiteral(PELIDORN_BINARY)).absoluteFilePath("../screenshots"));
    QDir().mkpath(outDir);
    QStringList args{PELIDORN_BINARY, outDir};
    for (const auto &page : pages) {
        QFile::remove(outDir + "/atspi-" + page.name + ".txt");
        if (args.size() > 2)
            args << "--";
        args << page.name << page.args;
    }

    QProcess p;
    p.setProcessEnvironment(*env);
    p.start(QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/window_accessibility.sh"), args);
    ASSERT_TRUE(p.waitForFinished(280000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    QHash<QString, QList<Node>> trees;
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        const QString dump = QString::fromUtf8(fileBytes(outDir + "/atspi-" + page.name + ".txt"));
        const QList<Node> tree = readTree(dump);
        ASSERT_TRUE(std::any_of(tree.begin(), tree.end(), [](const Node &n) { return n.role == "page tab"; }))
            << dump.toStdString();
        trees[page.name] = tree;
        QList<int> parents; // the index of each node's parent, -1 for the root
        QVector<int> lastAt(64, -1);
        for (int i = 0; i < tree.size(); ++i) {
            const int depth = std::clamp(tree[i].depth, 0, 63);
            parents << (depth > 0 ? lastAt[depth - 1] : -1);
            lastAt[depth] = i;
        }
        QHash<QString, QString> shownNames; // name -> role of the control that has it
        for (int i = 0; i < tree.size(); ++i) {
            const Node &n = tree[i];
            // Every control on the page is told apart by its name, whatever its role and wherever it
            // stands (one name per side, not one for both; a slider is not named as the picture it
            // changes). Cells of a table repeat what the rows hold, and a tab list is named after
            // its current tab, as the toolkit does.
            const bool namedAsParent = parents[i] >= 0 && tree[parents[i]].name == n.name;
            if (n.has("focusable") && n.has("showing") && n.role != "table cell" && !n.name.isEmpty() &&
                !namedAsParent) {
                EXPECT_FALSE(shownNames.contains(n.name))
                    << "a " << n.role.toStdString() << " and a " << shownNames.value(n.name).toStdString()
                    << " both named " << n.name.toStdString();
                shownNames.insert(n.name, n.role);
            }
            // Whatever takes the focus says what it is and what it is called, in words (a message
            // label that has nothing to say yet is hidden and empty).
            if (n.has("focusable") && (n.role != "label" || n.has("showing"))) {
                EXPECT_FALSE(n.name.trimmed().isEmpty()) << "unnamed " << n.role.toStdString();
                EXPECT_NE(n.role, "unknown") << n.name.toStdString();
            }
            EXPECT_FALSE(looksInternal(n.name)) << n.role.toStdString() << " " << n.name.toStdString();
            // The panes, views and their scroll bars say what they show.
            static const QStringList views{"scroll bar", "table", "tree table", "tree", "list", "canvas"};
            if (n.has("showing") && (views.contains(n.role) || (n.role == "text" && n.has("multi line"))))
                EXPECT_FALSE(n.name.trimmed().isEmpty()) << "unnamed " << n.role.toStdString();
        }
    }

    const QList<Node> &tree = trees["text"];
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
        ASSERT_NE(it, tree.end());
        EXPECT_TRUE(it->text.startsWith(pane.text)) << it->text.toStdString();
    }

    // The tab strip is a list of page tabs: the comparison's tab is named by its files and selected.
    const auto list = std::find_if(tree.begin(), tree.end(), [](const Node &n) { return n.role == "page tab list"; });
    ASSERT_NE(list, tree.end());
    EXPECT_TRUE(list->has("focusable"));
    const auto tab = list + 1;
    ASSERT_NE(tab, tree.end());
    EXPECT_EQ(tab->depth, list->depth + 1);
    EXPECT_EQ(tab->role, "page tab");
    EXPECT_EQ(tab->name, QStringLiteral("left.txt ↔ right.txt"));
    EXPECT_TRUE(tab->has("selected")) << tab->states.join(',').toStdString();
}

} // namespace
