#pragma once
// What every front end's test reads its language through: kept source texts, fixtures, token
// and tree forms, the first declaration of a text, and the console's verdict on two texts. A
// language's test names its language once; the cases stay tables of its own.

#include "semantic/front_end.h"
#include "semantic/tokens.h"
#include "semantic/usir_node.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <ostream>

// Readable failure output for the texts compared here.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }

namespace pelidorn::semantic::testing {

// Tokens are views over their source: the texts the tests lex live as long as the program.
inline QString &q(const char *s) {
    static std::deque<QString> texts;
    texts.push_back(QString::fromUtf8(s));
    return texts.back();
}

// A file of tests/fixtures/semantic/<language>/.
inline QString fixtureOf(const char *language, const char *name) {
    QFile f(QStringLiteral(PELIDORN_FIXTURES "/semantic/") + QLatin1String(language) + QLatin1Char('/') +
            QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << language << "/" << name;
    return QString::fromUtf8(f.readAll());
}

// "kind:text" of each token, eof left out.
inline QStringList tokenFormsOf(const TokList &tokens) {
    QStringList out;
    for (const Tok &t : tokens)
        if (t.kind != TokKind::eof)
            out << tokKindName(t.kind) + QLatin1Char(':') + t.text.toString();
    return out;
}

// kind(value)[children] with the kind's prefix ("usir.") dropped, lines left out.
inline QString shape(const UsirNode &n) {
    QString s = nodeKindName(n.kind).mid(nodeKindName(n.kind).indexOf(QLatin1Char('.')) + 1);
    if (n.value)
        s += QLatin1Char('(') + *n.value + QLatin1Char(')');
    if (!n.children.empty()) {
        QStringList kids;
        for (const auto &c : n.children)
            kids << shape(*c);
        s += QLatin1Char('[') + kids.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return s;
}

// The first top-level node of a text read by `parse`; a failure and an empty file node when
// there is none.
template <class Parse> UsirNodePtr firstDeclOf(Parse parse, const QString &src) {
    auto root = parse(src);
    if (!root || root->children.empty()) {
        ADD_FAILURE() << "no declaration in " << src.toStdString();
        return makeNode(usir::file, std::nullopt, 0, 0);
    }
    return root->children[0];
}

// Exit code of "pelidorn --headless compare --algo semantic --exit-code" on two texts written to
// files with this extension: 0 identical, 1 different, negative when it did not end.
inline int headlessCompare(const QString &left, const QString &right, const char *extension) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return -3;
    auto write = [&](const char *name, const QString &text) {
        QFile f(dir.filePath(QLatin1String(name) + QLatin1Char('.') + QLatin1String(extension)));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return f.fileName();
    };
    const QString l = write("left", left), r = write("right", right);
    QProcess p;
    p.start(QStringLiteral(PELIDORN_BINARY), {QStringLiteral("--headless"), QStringLiteral("compare"),
                                              QStringLiteral("--algo"), QStringLiteral("semantic"),
                                              QStringLiteral("--exit-code"), QStringLiteral("--format"),
                                              QStringLiteral("summary"), l, r});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace pelidorn::semantic::testing
