#pragma once
// The window's messages: the transient notice bar, the small question dialogs, the identical-files
// notice, the update dialog, the agreement dialog and the keyboard shortcuts dialog.

#include "app/update_check.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QApplication;
class QLabel;

namespace pelidorn {

class SettingsModel;

// When a dialog closes, the window it stood over becomes the active one again, so the keys come
// back to it (and to the control that held the focus there). A window manager does this; without
// one (a bare X server) nothing would, and no key would reach the program any more. Installed once
// for the application.
void returnActivationAfterDialogs(QApplication &app);

// A bar at the bottom of the window with the text, on the surface colour, for the time given.
// Each call shows its own bar; a later bar lies over an earlier one.
QLabel *showNotice(QWidget *window, const QString &text, int durationMs);

// One question: a title, a body and text buttons; the answer is the chosen button's index, or
// none when the dialog was closed without one.
struct ChoiceButton {
    QString label;
    enum class Tone { muted, danger, accent, plain } tone = Tone::plain;
    bool bold = false;
};
struct ChoicePrompt {
    QString title;
    QString body;
    QList<ChoiceButton> buttons;
    bool closeOnOutsideClick = false; // Escape closes it without an answer
};
class ChoiceDialog : public QDialog {
    Q_OBJECT
public:
    ChoiceDialog(const ChoicePrompt &prompt, QWidget *parent);
    std::optional<int> answer() const { return m_answer; }
    // The modal loop; gives the answer.
    static std::optional<int> ask(QWidget *parent, const ChoicePrompt &prompt);

protected:
    void reject() override;

private:
    ChoicePrompt m_prompt;
    std::optional<int> m_answer;
};

// The fifteen rows of the shortcuts dialog, English in every language.
const QList<QPair<QString, QString>> &keyboardShortcutList();
class KeyboardShortcutsDialog : public QDialog {
    Q_OBJECT
public:
    explicit KeyboardShortcutsDialog(QWidget *parent);
};

// The newer release found by the update check. Download opens only an https address.
class UpdateAvailableDialog : public QDialog {
    Q_OBJECT
public:
    UpdateAvailableDialog(const ReleaseInfo &release, const QString &currentVersion, SettingsModel *settings,
                          std::function<void(const QString &url)> openUrl, QWidget *parent);
};

// The agreement shown until it is accepted. Accept stores it and closes; decline ends the process.
class EulaDialog : public QDialog {
    Q_OBJECT
public:
    EulaDialog(SettingsModel *settings, std::function<void()> declineAndQuit, QWidget *parent);
    bool textLoaded() const;
};

// After a comparison found both sides identical: a 2-second notice, or, for a start with
// --identical-popup, a modal dialog whose one button ends the process with code 0. Returns at once.
void showIdenticalNotice(QWidget *context, bool identicalPopup, std::function<void()> exitFromDialog = {});

// The agreement text compiled into the program; empty when the resource is missing.
QString agreementText();

// "Copy diagnostics": a line naming the program, its version, Qt and the system, then the newest
// log records. The text is put on the clipboard and read back; the notice says whether it got
// there ("Copy failed: …" when the clipboard kept something else).
QString diagnosticsText();
QString copyDiagnosticsNotice(const std::function<void(const QString &)> &setClipboardText,
                              const std::function<QString()> &clipboardText);

} // namespace pelidorn
