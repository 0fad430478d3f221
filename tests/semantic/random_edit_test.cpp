// Seeded single-token edits inside function bodies of real source files (a literal, an
// operator, a called name, a deleted statement) must never compare as identical. Lines inside a
// comment or a literal that spans lines are left alone: an edit there may rightly not count.
// The corpus in the tree is small; a larger one is run by pointing PELIDORN_SEMANTIC_CORPUS at a
// folder of source files (any of .c .h .cpp .cc .hpp .go .rs .java .js .ts .py .dart, searched
// recursively) with PELIDORN_SEMANTIC_EDITS edits per file, for example
//   PELIDORN_SEMANTIC_CORPUS=/usr/lib/python3.11/json PELIDORN_SEMANTIC_EDITS=200 build/tests/t_semantic_random_edit_test
// scripts/semantic_corpus_run.sh does that per language over a seeded sample of the standard
// libraries of Go, Rust, Java and Python, C and C++ under /usr, JavaScript under /usr and
// TypeScript from rxjs (it installs the source packages it reads when they are missing) and
// prints per language: files, edits, edits the semantic diff compared, edits compared as identical.
#include "semantic/front_end.h"
#include "semantic/matcher.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pelidorn;
using namespace pelidorn::semantic;

namespace {

std::optional<QString> languageOf(const QString &path) {
    static const QHash<QString, QString> byExtension{
        {QStringLiteral("c"), QStringLiteral("c")},       {QStringLiteral("h"), QStringLiteral("c")},
        {QStringLiteral("cpp"), QStringLiteral("cpp")},   {QStringLiteral("cc"), QStringLiteral("cpp")},
        {QStringLiteral("hpp"), QStringLiteral("cpp")},   {QStringLiteral("go"), QStringLiteral("go")},
        {QStringLiteral("rs"), QStringLiteral("rust")},   {QStringLiteral("java"), QStringLiteral("java")},
        {QStringLiteral("js"), QStringLiteral("javascript")}, {QStringLiteral("ts"), QStringLiteral("typescript")},
        {QStringLiteral("py"), QStringLiteral("python")}, {QStringLiteral("dart"), QStringLiteral("dart")},
    };
    const auto it = byExtension.constFind(QFileInfo(path).suffix());
    if (it == byExtension.constEnd())
        return std::nullopt;
    return *it;
}

void collectFunctions(const UsirNode &node, std::vector<const UsirNode *> &out) {
    if (node.kind == usir::function && node.endLine > node.startLine + 1)
        out.push_back(&node);
    for (const auto &child : node.children)
        collectFunctions(*child, out);
}

// Where the block comments of one line lie, read outside string and character literals on that
// line: whether the line touches one, and whether one is still open at its end.
bool touchesBlockComment(const QString &code, bool &inBlockComment) {
    bool touched = inBlockComment;
    for (int i = 0; i < code.size(); ++i) {
        if (inBlockComment) {
            if (code.mid(i, 2) == QLatin1String("*/")) {
                inBlockComment = false;
                ++i;
            }
            continue;
        }
        const QChar c = code[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            int j = i + 1;
            while (j < code.size() && code[j] != c)
                j += code[j] == QLatin1Char('\\') ? 2 : 1;
            if (j < code.size() || c != QLatin1Char('\''))
                i = j; // a lone ' (a Rust lifetime) opens nothing
        } else if (code.mid(i, 2) == QLatin1String("/*")) {
            inBlockComment = touched = true;
            ++i;
        }
    }
    return touched;
}

// Per line: the part before a line comment, or empty when the line starts inside a literal or
// touches a block comment (an edit there may be an edit of a comment).
QStringList codeParts(const QStringList &lines, const QString &language) {
    LineNormalizer normalizer(language);
    QStringList out;
    bool inBlockComment = false;
    const bool hashComments = language == QLatin1String("python");
    for (const QString &line : lines) {
        const bool startsInLiteral = normalizer.insideLiteral();
        const int cut = normalizer.commentCut(line);
        const QString code = cut >= 0 ? line.left(cut) : line;
        bool touchesBlock = false;
        if (!hashComments && !startsInLiteral)
            touchesBlock = touchesBlockComment(code, inBlockComment);
        out.append(startsInLiteral || touchesBlock || startsInLiteral != normalizer.insideLiteral() ? QString()
                                                                                                     : code);
    }
    return out;
}

// One of the matches in `code` (the `pick`-th, wrapped), or no match.
QRegularExpressionMatch someMatch(const QRegularExpression &pattern, const QString &code, quint32 pick) {
    std::vector<QRegularExpressionMatch> all;
    for (auto it = pattern.globalMatch(code); it.hasNext();)
        all.push_back(it.next());
    return all.empty() ? pattern.match(QString()) : all[pick % all.size()];
}

// One edit of the code part of a line, or nothing when this kind does not fit the line. `pick`
// chooses among the places on the line where the kind fits.
std::optional<QString> editLine(const QString &line, const QString &code, int kind, const QString &language,
                                quint32 pick) {
    switch (kind) {
    case 0: { // a literal: a number, else a string's text
        static const QRegularExpression number(QStringLiteral("(?<![\\w.])(\\d+)(?![\\w.])"));
        static const QRegularExpression string(QStringLiteral("\"[^\"\\\\]+\""));
        const auto m = someMatch(number, code, pick);
        if (!m.hasMatch()) {
            const auto s = someMatch(string, code, pick);
            if (!s.hasMatch())
                return std::nullopt;
            QString out = line;
            out.insert(s.capturedStart() + 1, QLatin1Char('x'));
            return out;
        }
        QString out = line;
        const QString digits = m.captured(1);
        out.replace(m.capturedStart(1), digits.size(), digits == QLatin1String("7") ? QStringLiteral("8")
                                                                                    : digits + QLatin1Char('7'));
        return out;
    }
    case 1: { // an operator
        static const QList<QPair<QString, QString>> swaps{
            {QStringLiteral(" + "), QStringLiteral(" - ")},   {QStringLiteral(" - "), QStringLiteral(" + ")},
            {QStringLiteral(" < "), QStringLiteral(" > ")},   {QStringLiteral(" > "), QStringLiteral(" < ")},
            {QStringLiteral(" == "), QStringLiteral(" != ")}, {QStringLiteral(" != "), QStringLiteral(" == ")},
            {QStringLiteral(" && "), QStringLiteral(" || ")}, {QStringLiteral(" and "), QStringLiteral(" or ")},
            {QStringLiteral(" * "), QStringLiteral(" / ")},
        };
        std::vector<std::pair<int, int>> places; // (at, swap)
        for (int swap = 0; swap < swaps.size(); ++swap)
            for (int at = code.indexOf(swaps[swap].first); at >= 0; at = code.indexOf(swaps[swap].first, at + 1))
                places.emplace_back(at, swap);
        if (places.empty())
            return std::nullopt;
        const auto [at, swap] = places[pick % places.size()];
        QString out = line;
        out.replace(at, swaps[swap].first.size(), swaps[swap].second);
        return out;
    }
    case 2: { // a called name
        static const QRegularExpression call(QStringLiteral("\\b([A-Za-z_]\\w*)\\("));
        const auto m = someMatch(call, code, pick);
        if (!m.hasMatch())
            return std::nullopt;
        QString out = line;
        out.insert(m.capturedEnd(1), QStringLiteral("Edited"));
        return out;
    }
    default: { // a deleted statement
        const QString trimmed = code.trimmed();
        // Go ends a statement with the line: one that does not go on (no opening bracket, comma,
        // operator or label colon at its end).
        static const QRegularExpression goStatement(QStringLiteral("^(return\\b|[\\w.]+\\(|[\\w.\\[\\], ]+?\\s*(:?=|\\+\\+|--|[-+*/|&]=))"));
        const bool statement =
            language == QLatin1String("python") ? !trimmed.isEmpty() && !trimmed.endsWith(QLatin1Char(':'))
            : language == QLatin1String("go")
                ? goStatement.match(trimmed).hasMatch() && !QStringLiteral("{([,:+-*/&|=.").contains(trimmed.back())
                : trimmed.endsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('}'));
        if (!statement || trimmed.size() < 4)
            return std::nullopt;
        return QString(); // the marker of a deletion
    }
    }
}

// Edits of whole lines that only the language's own rules tell apart: the statement a line
// break ends (JavaScript, TypeScript), the block a Python statement belongs to by its
// indentation, a preprocessor line in a body or a struct, a regular expression's text, a C
// comment that a backslash carries on to the next line, a comment the tools read as an
// instruction. Each gives the two sides to compare, or nothing where line `i` does not fit.
// `code` is the line's code part: a ";" or a directive inside a comment is no place for an edit.
struct LineEdit {
    QStringList left, right;
};

std::optional<LineEdit> languageEdit(const QStringList &lines, const QString &code, int i, const QString &language) {
    const QString line = lines[i];
    const QString trimmed = line.trimmed();
    const bool js = language == QLatin1String("javascript") || language == QLatin1String("typescript");
    const bool c = language == QLatin1String("c") || language == QLatin1String("cpp");
    auto indentOf = [](const QString &l) { return int(l.size() - QString(l).remove(QRegularExpression(QStringLiteral("^\\s+"))).size()); };
    // Statements that end where they stand whatever follows: a bare return, a break or continue
    // (with or without a label), the "while (…)" that ends a do-while.
    static const QRegularExpression endsAnyway(
        QStringLiteral("^(return\\s*;|(break|continue)\\b[^;]*;|\\}\\s*while\\s*\\(.*\\)\\s*;)$"));
    const QString codeTrimmed = code.trimmed();
    if (js && codeTrimmed.endsWith(QLatin1Char(';')) && i + 1 < lines.size() &&
        !codeTrimmed.endsWith(QLatin1String("++;")) && !codeTrimmed.endsWith(QLatin1String("--;")) &&
        !endsAnyway.match(codeTrimmed).hasMatch()) {
        // With the ";" the next line is a statement of its own; without it, it calls the line
        // (after "x++" the language puts the ";" back itself).
        LineEdit e{lines, lines};
        const QString call = QString(indentOf(line), QLatin1Char(' ')) + QStringLiteral("(edited || other).run();");
        e.left.insert(i + 1, call);
        e.right.insert(i + 1, call);
        e.right[i] = line.left(int(code.lastIndexOf(QLatin1Char(';'))));
        return e;
    }
    auto bracketDepthBefore = [&](int at) { // over the code parts, which hold no literal or comment
        const QStringList parts = codeParts(lines.mid(0, at), language);
        int depth = 0;
        for (const QString &part : parts)
            for (const QChar ch : part)
                depth += QStringView(u"([{").contains(ch) ? 1 : QStringView(u")]}").contains(ch) ? -1 : 0;
        return depth;
    };
    if (language == QLatin1String("python") && indentOf(line) > 0 && i > 0 && !trimmed.endsWith(QLatin1Char(':')) &&
        !trimmed.startsWith(QLatin1Char('#')) && indentOf(lines[i - 1]) == indentOf(line) &&
        !lines[i - 1].trimmed().isEmpty() && (i + 1 == lines.size() || (!lines[i + 1].trimmed().isEmpty() && indentOf(lines[i + 1]) == 0))) {
        // The last statement of a block at module level, dedented out of it.
        if (bracketDepthBefore(i) != 0 || lines[i - 1].trimmed().endsWith(QLatin1Char('\\')))
            return std::nullopt;
        LineEdit e{lines, lines};
        e.right[i] = trimmed;
        return e;
    }
    static const QRegularExpression directive(QStringLiteral("^\\s*#\\s*(if|ifdef|ifndef|elif|define|undef|pragma|error|warning|line|include)\\b.*\\w"));
    if (c && directive.match(code).hasMatch()) {
        // The last word before a comment on the line (an edit in the comment may rightly not count).
        qsizetype codeEnd = line.size();
        for (const char *marker : {"/*", "//"})
            if (const qsizetype at = line.indexOf(QLatin1String(marker)); at >= 0)
                codeEnd = std::min(codeEnd, at);
        const auto m = QRegularExpression(QStringLiteral("\\w(?=\\W*$)")).match(line.left(codeEnd));
        if (!m.hasMatch())
            return std::nullopt;
        LineEdit e{lines, lines};
        e.right[i] = line.left(int(m.capturedEnd())) + QStringLiteral("Edited") + line.mid(int(m.capturedEnd()));
        return e;
    }
    static const QRegularExpression regex(QStringLiteral("[=(,:]\\s*/(?![/*])(?:[^/\\\\\\n\\[]|\\\\.|\\[[^\\]]*\\])+(?=/)"));
    if (js && !trimmed.startsWith(QLatin1String("//")) && !trimmed.startsWith(QLatin1Char('*')) &&
        !trimmed.startsWith(QLatin1String("/*"))) {
        const auto m = regex.match(line);
        if (m.hasMatch()) {
            LineEdit e{lines, lines};
            e.right[i] = line.left(int(m.capturedEnd())) + QLatin1Char('x') + line.mid(int(m.capturedEnd()));
            return e;
        }
    }
    if (c && trimmed.startsWith(QLatin1String("//")) && !trimmed.endsWith(QLatin1Char('\\')) && i + 1 < lines.size() &&
        !lines[i + 1].trimmed().isEmpty() && !lines[i + 1].trimmed().startsWith(QLatin1String("//"))) {
        // A backslash at the comment's end takes the next line into it.
        LineEdit e{lines, lines};
        e.right[i] = line + QStringLiteral(" \\");
        return e;
    }
    const bool toolComment = (language == QLatin1String("go") && trimmed.startsWith(QLatin1String("//go:"))) ||
                             (language == QLatin1String("typescript") && trimmed.startsWith(QLatin1String("/// <reference"))) ||
                             (language == QLatin1String("python") && i == 0 && trimmed.startsWith(QLatin1String("#!")));
    if (toolComment) {
        LineEdit e{lines, lines};
        e.right[i] = line + QStringLiteral("Edited");
        return e;
    }
    return std::nullopt;
}

enum class Outcome { shown, shownByTheLineDiff, identical };

Outcome compare(const QStringList &left, const QStringList &right, const QString &language) {
    DiffOptions options;
    options.language = language;
    const auto rows = trySemanticDiff(left, right, language, options);
    if (!rows)
        return Outcome::shownByTheLineDiff;
    for (const DiffLine &row : *rows)
        if (row.status != DiffStatus::same)
            return Outcome::shown;
    return Outcome::identical;
}

struct EditRun {
    int made = 0;
    int semantic = 0; // edits the semantic diff compared (not left to the line diff)
    QStringList hidden; // "path:line edit kind: edited line"
    // Whole-line edits the trees did not see (the rows still show them through the token check).
    QStringList treesMissed;
};

// Up to `edits` seeded edits of one file's function bodies.
EditRun runEdits(const QString &path, int edits, quint32 seed) {
    const auto language = languageOf(path);
    QFile file(path);
    if (!language || !file.open(QIODevice::ReadOnly))
        return {};
    EditRun run;
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    const UsirNodePtr root = parseToUsir(*language, text);
    if (!root)
        return run; // the line diff runs: nothing can hide
    const QStringList code = codeParts(lines, *language);
    QRandomGenerator random(seed);
    // The edits of whole lines, anywhere in the file (each line a candidate once).
    {
        int madeHere = 0;
        const int tries = std::min(int(lines.size()), edits * 40);
        for (int attempt = 0; attempt < tries && madeHere < edits; ++attempt) {
            const int i = int(random.bounded(quint32(lines.size())));
            if (!code[i].trimmed().isEmpty() || lines[i].trimmed().startsWith(QLatin1String("//")) ||
                lines[i].trimmed().startsWith(QLatin1Char('#'))) {
                const auto edit = languageEdit(lines, code[i], i, *language);
                if (!edit)
                    continue;
                ++madeHere;
                ++run.made;
                const Outcome outcome = compare(edit->left, edit->right, *language);
                run.semantic += outcome != Outcome::shownByTheLineDiff;
                if (outcome == Outcome::identical)
                    run.hidden.append(QStringLiteral("%1:%2 line edit: %3").arg(path).arg(i + 1).arg(edit->right[i]));
                const UsirNodePtr left = parseToUsir(*language, edit->left.join(QLatin1Char('\n')));
                const UsirNodePtr right = parseToUsir(*language, edit->right.join(QLatin1Char('\n')));
                // Lines in no declaration are compared as text: only an edit inside one counts.
                bool inDeclaration = false;
                for (const auto &child : left ? left->children : root->children)
                    inDeclaration = inDeclaration || (i >= child->startLine && i <= child->endLine);
                if (left && right && left->hash == right->hash && inDeclaration)
                    run.treesMissed.append(QStringLiteral("%1:%2 line edit: %3").arg(path).arg(i + 1).arg(edit->right[i]));
            }
        }
    }
    std::vector<const UsirNode *> functions;
    collectFunctions(*root, functions);
    if (functions.empty())
        return run;
    for (int attempt = 0; attempt < edits * 20 && run.made < edits; ++attempt) {
        const UsirNode &function = *functions[random.bounded(quint32(functions.size()))];
        const int lineIndex = function.startLine + 1 + int(random.bounded(quint32(function.endLine - function.startLine - 1)));
        if (lineIndex >= lines.size() || code[lineIndex].trimmed().isEmpty())
            continue;
        const int kind = int(random.bounded(4u));
        const auto edited = editLine(lines[lineIndex], code[lineIndex], kind, *language, random.generate());
        if (!edited)
            continue;
        ++run.made;
        QStringList right = lines;
        if (edited->isNull())
            right.removeAt(lineIndex);
        else
            right[lineIndex] = *edited;
        const Outcome outcome = compare(lines, right, *language);
        run.semantic += outcome != Outcome::shownByTheLineDiff;
        if (outcome == Outcome::identical)
            run.hidden.append(QStringLiteral("%1:%2 edit %3: %4").arg(path).arg(lineIndex + 1).arg(kind).arg(
                edited->isNull() ? QStringLiteral("(deleted) ") + lines[lineIndex] : *edited));
    }
    return run;
}

QStringList corpusFiles(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (languageOf(path))
            files.append(path);
    }
    files.sort();
    return files;
}

} // namespace

TEST(RandomEditTest, NoEditInAFunctionBodyComparesAsIdentical) {
    const QString folder = qEnvironmentVariableIsSet("PELIDORN_SEMANTIC_CORPUS")
                               ? qEnvironmentVariable("PELIDORN_SEMANTIC_CORPUS")
                               : QStringLiteral(PELIDORN_FIXTURES "/semantic");
    const int edits = qEnvironmentVariableIsSet("PELIDORN_SEMANTIC_EDITS")
                          ? qEnvironmentVariableIntValue("PELIDORN_SEMANTIC_EDITS")
                          : 40;
    const QStringList files = corpusFiles(folder);
    ASSERT_FALSE(files.isEmpty()) << folder.toStdString();
    QStringList hidden;
    QStringList treesMissed;
    int made = 0;
    int semantic = 0;
    quint32 seed = 27;
    for (const QString &path : files) {
        const EditRun run = runEdits(path, edits, seed++);
        made += run.made;
        semantic += run.semantic;
        hidden += run.hidden;
        treesMissed += run.treesMissed;
    }
    EXPECT_GE(made, edits * 5) << "too few edits fit the corpus";
    std::printf("%d edits in %lld files, %lld compared as identical (%d compared semantically), %lld line edits the "
                "trees missed\n",
                made, (long long)files.size(), (long long)hidden.size(), semantic, (long long)treesMissed.size());
    for (const QString &missed : treesMissed)
        std::printf("trees missed: %s\n", qUtf8Printable(missed));
    EXPECT_TRUE(hidden.isEmpty()) << hidden.size() << " edits compared as identical:\n"
                                  << hidden.join(QLatin1Char('\n')).toStdString();
}
