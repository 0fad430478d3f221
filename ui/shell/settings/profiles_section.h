#pragma once
// The "Ignore Profiles" card of the settings page, the profile editor dialog and the options
// panel it edits a profile's comparison options with.

#include "app/app_controller.h"
#include "engine/diff_types.h"
#include "ui/shell/window/dialogs.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace pelidorn {

DiffOptions optionsFromProfile(const DiffProfile &profile);
DiffProfile profileFromOptions(const QString &id, const QString &name, const DiffOptions &options);

// Five check rows, the algorithm segments and the patterns field over one options record; every
// change reports a copy with one field replaced. It keeps no state of its own.
class DiffOptionsPanel : public QWidget {
    Q_OBJECT
public:
    DiffOptionsPanel(const DiffOptions &options, std::function<void(const DiffOptions &)> onChanged,
                     QWidget *parent = nullptr);
    void setOptions(const DiffOptions &options);
    const DiffOptions &options() const { return m_options; }
    // The highlighted segment: the options' algorithm, histogram for semantic.
    DiffAlgorithm shownAlgorithm() const;
    QPlainTextEdit *patternsField() const { return m_patterns; }

private:
    void refresh();
    DiffOptions m_options;
    std::function<void(const DiffOptions &)> m_onChanged;
    QList<QWidget *> m_checks;
    QList<QWidget *> m_segments;
    QPlainTextEdit *m_patterns;
};

class ProfileEditorDialog : public QDialog {
    Q_OBJECT
public:
    ProfileEditorDialog(AppController &controller, std::optional<DiffProfile> profile, QWidget *parent = nullptr);
    QLineEdit *nameField() const { return m_name; }
    DiffOptionsPanel *optionsPanel() const { return m_panel; }
    std::optional<QString> errorText() const { return m_error; }
    // "Save": a blank name sets the error and keeps the dialog open.
    void save();

private:
    AppController &m_controller;
    std::optional<DiffProfile> m_profile;
    QLineEdit *m_name;
    QLabel *m_errorLabel;
    DiffOptionsPanel *m_panel;
    DiffOptions m_options;
    std::optional<QString> m_error;
};

// What the card asks of the platform; tests answer from scripts.
struct ProfilesSectionServices {
    FilePicker pickFile;
    std::function<std::optional<int>(QWidget *parent, const ChoicePrompt &prompt)> ask;
    std::function<void(const QString &text, int ms)> notice;
};

class IgnoreProfilesSection : public QWidget {
    Q_OBJECT
public:
    IgnoreProfilesSection(AppController &controller, ProfilesSectionServices services, QWidget *parent = nullptr);
    void rebuild();
    ProfileEditorDialog *openEditor(const std::optional<DiffProfile> &profile);
    void deleteProfileWithConfirmation(const DiffProfile &profile);
    void importProfiles();
    void exportProfiles();

private:
    // One of the row's actions (default toggle, edit, delete) on the profile shown at that row.
    void runProfileAction(int row, int action);
    AppController &m_controller;
    ProfilesSectionServices m_services;
    QWidget *m_body = nullptr;
    QList<DiffProfile> m_shownProfiles;
    std::optional<QString> m_shownDefault;
    bool m_built = false;
};

} // namespace pelidorn
