/*
 * Builds the default set of services out of Qt's native dialogs, the application clipboard, the
 * system's open facility and the wall clock. Each service is a lambda without captures, so copies
 * of the struct share no state. The pickers turn a cancelled dialog into an empty list or nullopt,
 * so callers need not test for empty paths.
 */
#include "ui/shell/window/window_services.h"

#include "app/external_programs.h"
#include "ui/shell/controls/file_picker.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>

namespace pelidorn {

WindowServices defaultWindowServices() {
    WindowServices s;
    s.pickFiles = [](QWidget *parent, bool multiple, const QString &start) {
        const PickerFocusReturn keysBack;
        if (multiple)
            return QFileDialog::getOpenFileNames(parent, QString(), start);
        const QString one = QFileDialog::getOpenFileName(parent, QString(), start);
        // A cancelled dialog gives an empty string; wrapping it would make a list of one empty
        // path, which callers would take for a choice.
        return one.isEmpty() ? QStringList() : QStringList{one};
    };
    s.pickFolder = [](QWidget *parent, const QString &start, const QString &title) -> std::optional<QString> {
        const PickerFocusReturn keysBack;
        const QString dir = QFileDialog::getExistingDirectory(parent, title, start);
        return dir.isEmpty() ? std::nullopt : std::optional<QString>(dir);
    };
    s.pickWorkspaceFile = [](const FileDialogRequest &r) -> std::optional<QString> {
        QStringList patterns;
        for (const QString &e : r.extensions)
            patterns << QStringLiteral("*.") + e;
        // Extensions come without their dot: "a" and "b" give "(*.a *.b)". With no extensions the
        // filter stays empty and Qt shows all files.
        const QString filter = patterns.isEmpty() ? QString() : QStringLiteral("(%1)").arg(patterns.join(' '));
        // May be null when no window of the application is active; the dialog then has no parent.
        QWidget *parent = QApplication::activeWindow();
        const PickerFocusReturn keysBack;
        const QString path = r.kind == FileDialogRequest::Kind::save
                                 ? QFileDialog::getSaveFileName(parent, r.title, r.defaultFileName, filter)
                                 : QFileDialog::getOpenFileName(parent, r.title, QString(), filter);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    s.ask = [](QWidget *parent, const ChoicePrompt &prompt) { return ChoiceDialog::ask(parent, prompt); };
    s.clipboardText = [] { return QApplication::clipboard()->text(); };
    s.setClipboardText = [](const QString &text) { QApplication::clipboard()->setText(text); };
    s.openExternally = [](const QString &target) { openWithSystemDefault(target); };
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}

} // namespace pelidorn
