#pragma once
// PDF files for the screens' tests, made by reportlab (python3-reportlab) from two versions of one text:
// one sentence changed, one paragraph added.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pelidorn::testing {

// Writes old.pdf and new.pdf into the folder (each `pages` long); the error text, empty on success.
inline QString makeTextVersions(const QString &folder, int pages = 1) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PELIDORN_FIXTURES "/pdf/make_text_versions.py"), folder, QString::number(pages)});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("reportlab could not write the documents (python3-reportlab): ") +
               QString::fromUtf8(p.readAllStandardError());
    return {};
}

} // namespace pelidorn::testing
