#pragma once
// The "Remote Sources" card of the settings page: the credentials stored on this device, the
// per-host TLS trust choices with the dialog that adds one, and the watch interval.

#include "remote/remote_location.h"

#include <QDialog>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QLabel;

namespace pelidorn {

class RemoteSourceService;
class SettingsModel;

// The label of a trust mode, English in every language.
QString tlsTrustModeLabel(TlsTrustMode mode);
// The row text of a trust entry: host, two spaces, "·", two spaces, the mode's label.
QString tlsTrustRowText(const TlsTrustEntry &entry);

// The five choices of the watch interval, in seconds.
const QList<int> &watchIntervalChoices();
// The choice shown for a stored interval: the nearest one, a tie going to the larger.
int nearestWatchIntervalChoice(int storedSeconds);
// The localized label of a choice ("15 seconds", "1 minute").
QString watchIntervalLabel(int seconds);

class TlsHostDialog : public QDialog {
    Q_OBJECT
public:
    explicit TlsHostDialog(QWidget *parent = nullptr);

    QLineEdit *hostField() const { return m_host; }
    QLineEdit *valueField() const { return m_value; }
    TlsTrustMode mode() const { return m_mode; }
    void selectMode(TlsTrustMode mode);
    // The entry "Add" would save, or none when the host (or the needed value) is blank.
    std::optional<TlsTrustEntry> buildTlsTrustEntry() const;
    // Runs "Add": with an entry, hands it over and closes; otherwise stays open.
    void add();
    std::optional<TlsTrustEntry> entry() const { return m_result; }

private:
    QLineEdit *m_host;
    QLineEdit *m_value;
    QLabel *m_valueLabel;
    QWidget *m_valueBox;
    QList<QPair<TlsTrustMode, QRadioButton *>> m_radios;
    TlsTrustMode m_mode = TlsTrustMode::allowSelfSigned;
    std::optional<TlsTrustEntry> m_result;
};

class RemoteSettingsSection : public QWidget {
    Q_OBJECT
public:
    RemoteSettingsSection(RemoteSourceService &service, SettingsModel &settings, QWidget *parent = nullptr);
    // Rebuilds the lists and the interval from the two models.
    void rebuild();
    QComboBox *intervalDropDown() const { return m_interval; }
    // Opens the dialog (not modal to tests); the entry is saved when "Add" succeeds.
    TlsHostDialog *openTlsHostDialog();

private:
    RemoteSourceService &m_service;
    SettingsModel &m_settings;
    QWidget *m_body = nullptr;
    QComboBox *m_interval = nullptr;
};

} // namespace pelidorn
