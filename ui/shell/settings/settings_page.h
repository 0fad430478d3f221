#pragma once
// The settings page: a full-window page over the main window with one card per group of
// preferences. Every control writes through at once to the settings model, the application
// controller or the remote source service; there is no Save or Apply.

#include "app/app_controller.h"
#include "ui/shell/product_links.h"
#include "ui/shell/settings/profiles_section.h"

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace pelidorn {

class RemoteSourceService;
class SettingsModel;
class SettingsActionButton;

// The languages of the drop-down, in its order: (item text, language code).
const QList<QPair<QString, QString>> &languageChoices();
// The code the drop-down shows: the stored locale's language, else the one the window uses.
QString shownLanguageCode(const std::optional<QString> &storedLocale, const QString &systemLocaleName);

// The open-source components the program ships or links, with their licence texts.
struct LicenceEntry {
    QString component;
    QString licence;
    QString text;
};
QList<LicenceEntry> licenceEntries();
class LicencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit LicencesDialog(QWidget *parent);
};

// What the page asks of the platform and of the rest of the window; tests replace each one.
struct SettingsPageServices {
    std::function<std::optional<QString>(QWidget *parent)> pickAnyFile; // the editor's Browse
    FilePicker pickProfileFile;
    std::function<std::optional<int>(QWidget *parent, const ChoicePrompt &prompt)> ask;
    std::function<void(const QString &text)> setClipboardText;
    std::function<QString()> clipboardText; // read back after a copy
    std::function<void(const QString &target)> openExternally;
    std::function<void(QWidget *parent)> showKeyboardShortcuts;
    std::function<void(QWidget *parent)> showLicences;
    // Runs the registration tool; done gets none on success, else the message to show.
    std::function<void(bool doRegister, QObject *context, std::function<void(const std::optional<QString> &)> done)>
        shellExtension;
    // The update check of the page; done runs when it ended (after any notice or dialog).
    std::function<void(QWidget *page, std::function<void()> done)> checkForUpdatesNow;
    std::function<QDate()> today;
};
SettingsPageServices defaultSettingsPageServices();

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // The remote service may be null (no remote card).
    SettingsPage(AppController &controller, SettingsModel &settings, RemoteSourceService *remote,
                 SettingsPageServices services, QWidget *parent = nullptr);

    // Runs when the back button is pressed (the owner closes the page).
    std::function<void()> onBack;

    QLineEdit *editorField() const { return m_editor; }
    QComboBox *languageDropDown() const { return m_language; }
    void pickExternalEditor();
    void copyDiagnostics();
    void runShellIntegration(bool doRegister);
    void checkForUpdates();
    // The whole page again (a new language or theme); the typed editor command is kept.
    void rebuild();

protected:
    void paintEvent(QPaintEvent *) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget *buildAppearance(QWidget *parent);
    QWidget *buildLanguage(QWidget *parent);
    QWidget *buildEditor(QWidget *parent);
    QWidget *buildShell(QWidget *parent);
    QWidget *buildUpdates(QWidget *parent);
    QWidget *buildMisc(QWidget *parent);
    QWidget *buildFooter(QWidget *parent);
    QString appearanceKey() const;

    AppController &m_controller;
    SettingsModel &m_settings;
    QPointer<RemoteSourceService> m_remote;
    SettingsPageServices m_services;
    QVBoxLayout *m_root;
    QWidget *m_frame = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_editor = nullptr;
    QComboBox *m_language = nullptr;
    QWidget *m_themeRow = nullptr;
    QWidget *m_shellMessage = nullptr;
    QList<SettingsActionButton *> m_shellButtons;
    SettingsActionButton *m_updateButton = nullptr;
    QString m_appearance;
    std::optional<QString> m_editorText; // the field's text, kept across rebuilds
    // The shell section's state: busy, and the message with its error flag.
    bool m_shellBusy = false;
    std::optional<QString> m_shellText;
    bool m_shellIsError = false;
    bool m_updateBusy = false;
};

} // namespace pelidorn
