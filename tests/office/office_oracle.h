/*
 * Runs a Python script to fill a temporary folder with office files and to print what the
 * reference readers find in them. The first request for a kind checks that the Python modules load
 * and then makes the files; later requests get the same object. Set-up failures are not thrown but
 * kept as a reason, so a test has to ask available() before it uses files() or dump(). The test
 * then builds its own text with escapedDumpText() and compares it with the dump.
 */
#pragma once
// The corpus of workbooks and documents made by openpyxl, python-docx and (where installed)
// LibreOffice, and what those reference readers see in each file
// (tests/fixtures/office/office_oracle.py). Made once per test program.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must be in the namespace
// of QString itself. The macros expand to nothing when Qt is built without a namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral("|")).toStdString() << ']'; }
QT_END_NAMESPACE

namespace pelidorn::test {

// Backslashes must be doubled first. Done last, the step would also double those just inserted,
// and a tab would become \\t instead of \t.
inline QString escapedDumpText(QString s) {
    s.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    s.replace(QLatin1String("\t"), QLatin1String("\\t"));
    s.replace(QLatin1String("\n"), QLatin1String("\\n"));
    s.replace(QLatin1String("\r"), QLatin1String("\\r"));
    return s;
}

class OracleCorpus {
public:
    // The workbooks ("xlsx") or the documents ("docx").
    static const OracleCorpus &shared(const QString &kind) {
        static std::map<QString, std::unique_ptr<OracleCorpus>> corpora;
        auto &c = corpora[kind];
        // The constructor is private, which std::make_unique could not call, hence the plain new.
        // The static map owns the object until the program ends.
        if (!c)
            c.reset(new OracleCorpus(kind));
        return *c;
    }
    // An empty reason stands for success. Both failure paths in the constructor store a fixed
    // text, so a failure cannot leave it empty.
    bool available() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    // The files of the corpus matching the pattern, LibreOffice's re-saves included.
    QStringList files(const QString &pattern) const {
        QStringList out;
        // The made files come first and those in "lo" after them, each group sorted by name. A
        // missing "lo" folder simply adds nothing.
        for (const QString &folder : {m_dir.path(), m_dir.path() + QStringLiteral("/lo")})
            for (const QString &name : QDir(folder).entryList({pattern}, QDir::Files, QDir::Name))
                out << folder + QLatin1Char('/') + name;
        return out;
    }
    // Starts a new Python process per file and waits up to two minutes for it.
    QString dump(const QString &file) const {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {script(), QStringLiteral("dump"), file});
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    explicit OracleCorpus(const QString &kind) {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl, docx")});
        // A failed or timed-out probe returns before the make step, so the folder stays empty and
        // why() tells what to install.
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
            m_why = QStringLiteral("python3-openpyxl and python3-docx are not installed");
            return;
        }
        QProcess make;
        make.start(QStringLiteral("/usr/bin/python3"), {script(), QStringLiteral("make"), m_dir.path(), kind});
        if (!make.waitForFinished(280000) || make.exitCode() != 0)
            m_why = QStringLiteral("the corpus could not be made: ") + QString::fromUtf8(make.readAllStandardError());
    }
    static QString script() { return QStringLiteral(PELIDORN_FIXTURES "/office/office_oracle.py"); }

    // The folder is deleted together with this object, so paths from files() are usable only as
    // long as the corpus exists.
    QTemporaryDir m_dir;
    QString m_why;
};

} // namespace pelidorn::test
