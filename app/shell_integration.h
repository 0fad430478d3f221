#pragma once
// The file manager's context-menu entries. The companion program pelidorn_shell, installed
// beside pelidorn, adds them ("register") and removes them ("unregister"): a KDE service menu and
// two Nautilus scripts in the user's data folder. Their two actions run pelidorn_shell again to
// select a file or folder as the left side, and to compare another one with it through the
// running window.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelidorn {

// XDG_DATA_HOME when set to an absolute path, else ~/.local/share.
QString userDataDir();
// The files register writes below the data folder, relative to it.
QStringList fileManagerEntryPaths();
// Writes the entries that run the given companion program. None on success, else the reason.
std::optional<QString> writeFileManagerEntries(const QString &dataDir, const QString &shellProgram);
// Removes the entries; missing ones are fine. None on success, else the reason.
std::optional<QString> removeFileManagerEntries(const QString &dataDir);

// The companion program beside the executable.
QString shellExtensionPath(const QString &executablePath);

// Runs the companion program with "register" or "unregister" (no shell) and reports none on
// success or the message to show. A missing program is reported by register and ignored by
// unregister.
using ShellResult = std::function<void(const std::optional<QString> &message)>;
void registerShellExtension(const QString &executablePath, QObject *context, ShellResult done);
void unregisterShellExtension(const QString &executablePath, QObject *context, ShellResult done);

// The state of the settings page's shell-integration section around the two operations.
class ShellIntegrationSection : public QObject {
    Q_OBJECT
public:
    // What the section shows: nothing yet, a success (its text comes from the message tables),
    // or the error message of the operation.
    enum class Outcome { none, registered, removed, failed };

    explicit ShellIntegrationSection(QString executablePath, QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    Outcome outcome() const { return m_outcome; }
    bool isError() const { return m_outcome == Outcome::failed; }
    QString errorMessage() const { return m_error; }

    void onRegisterShellExtension();
    void onUnregisterShellExtension();

Q_SIGNALS:
    void changed();

private:
    void run(bool doRegister);

    QString m_executablePath;
    bool m_busy = false;
    Outcome m_outcome = Outcome::none;
    QString m_error;
};

} // namespace pelidorn
