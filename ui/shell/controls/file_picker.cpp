/*
 * Asks for paths through Qt's file dialogs or from a prepared list of answers, behind the same
 * three calls. The native picker holds a PickerFocusReturn during each dialog and turns Qt's empty
 * results into std::nullopt. The scripted picker logs each call, then takes one answer from a
 * single queue that all three kinds of call share, so answers must be queued in the order of the
 * calls.
 */
#include "ui/shell/controls/file_picker.h"

#include <QApplication>
#include <QFileDialog>

namespace pelidorn {

PickerFocusReturn::PickerFocusReturn() : m_opener(QApplication::focusWidget()) {}

PickerFocusReturn::~PickerFocusReturn() {
    // The opener can be deleted or hidden while the dialog runs; the QPointer is then null, or
    // there is nothing visible to focus.
    if (!m_opener || !m_opener->isVisible())
        return;
    m_opener->window()->activateWindow();
    m_opener->setFocus(Qt::OtherFocusReason);
}

namespace {
// {"json", "csv"} becomes "*.json *.csv"; an empty list gives an empty filter, which leaves the
// dialog unfiltered.
QString filterOf(const QStringList &extensions) {
    if (extensions.isEmpty())
        return QString();
    QStringList patterns;
    for (const QString &e : extensions)
        patterns << QStringLiteral("*.") + e;
    return patterns.join(QLatin1Char(' '));
}

std::optional<QString> nonEmpty(const QString &path) {
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
} // namespace

std::optional<QStringList> NativeFilePicker::pickFiles(const QString &title, bool multiple) {
    // Declared before the dialog opens, so that it remembers the earlier focus; its destructor
    // runs on every way out.
    const PickerFocusReturn keysBack;
    if (multiple) {
        const QStringList paths = QFileDialog::getOpenFileNames(m_parent, title);
        if (paths.isEmpty())
            return std::nullopt;
        return paths;
    }
    const auto path = nonEmpty(QFileDialog::getOpenFileName(m_parent, title));
    if (!path)
        return std::nullopt;
    return QStringList{*path};
}

std::optional<QString> NativeFilePicker::pickFolder(const QString &title) {
    const PickerFocusReturn keysBack;
    return nonEmpty(QFileDialog::getExistingDirectory(m_parent, title));
}

std::optional<QString> NativeFilePicker::pickForRequest(const FileDialogRequest &request) {
    const PickerFocusReturn keysBack;
    const QString filter = filterOf(request.extensions);
    if (request.kind == FileDialogRequest::Kind::save)
        return nonEmpty(QFileDialog::getSaveFileName(m_parent, request.title, request.defaultFileName, filter));
    return nonEmpty(QFileDialog::getOpenFileName(m_parent, request.title, QString(), filter));
}

std::optional<QStringList> ScriptedFilePicker::next() {
    if (m_answers.isEmpty())
        return std::nullopt;
    return m_answers.takeFirst();
}

std::optional<QStringList> ScriptedFilePicker::pickFiles(const QString &title, bool multiple) {
    m_calls.append(Call{Call::Kind::files, title, multiple, {}});
    return next();
}

std::optional<QString> ScriptedFilePicker::pickFolder(const QString &title) {
    m_calls.append(Call{Call::Kind::folder, title, false, {}});
    const auto paths = next();
    // A scripted empty list counts as a cancel here, and paths after the first are dropped.
    if (!paths || paths->isEmpty())
        return std::nullopt;
    return paths->first();
}

std::optional<QString> ScriptedFilePicker::pickForRequest(const FileDialogRequest &request) {
    m_calls.append(Call{Call::Kind::request, request.title, false, request});
    const auto paths = next();
    if (!paths || paths->isEmpty())
        return std::nullopt;
    return paths->first();
}

} // namespace pelidorn
