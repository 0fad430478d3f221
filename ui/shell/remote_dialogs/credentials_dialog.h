#pragma once
// The dialog that asks how to authenticate to a remote location (and, for HTTPS, how to trust its
// certificate, and in every case how long to remember the answer), and the window's answer to
// an SSH host key that known_hosts does not list. Both only collect the user's answer; the
// remote source service uses and stores it.

#include "remote/remote_source_service.h"
#include "remote/ssh/ssh_known_hosts.h"
#include "ui/shell/window/dialogs.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;
class QRadioButton;
class QVBoxLayout;
class QLabel;

namespace pelidorn {

enum class HttpAuthMethod { none, bearer, basic, apiKey };
enum class SshAuthMethod { password, key };
enum class FtpAuthMethod { credentials, anonymous };
enum class S3AuthMethod { keys, defaultChain, public_ };
enum class AzureAuthMethod { sharedKey, sas, public_ };
enum class GcsAuthMethod { token, public_ };
enum class TlsChoice { systemDefault, pin, customCa, allowSelfSigned };

// The dialog's choices and texts; every opening starts from these values.
struct CredentialsDialogState {
    HttpAuthMethod httpMethod = HttpAuthMethod::bearer;
    SshAuthMethod sshMethod = SshAuthMethod::password;
    FtpAuthMethod ftpMethod = FtpAuthMethod::credentials;
    S3AuthMethod s3Method = S3AuthMethod::keys;
    AzureAuthMethod azureMethod = AzureAuthMethod::sharedKey;
    GcsAuthMethod gcsMethod = GcsAuthMethod::token;
    TlsChoice tlsChoice = TlsChoice::systemDefault;
    RememberScope rememberScope = RememberScope::session;
    // The texts by field name ("bearerToken", "sshPassword", ...); absent means empty.
    QHash<QString, QString> fields;
    QString field(const QString &name) const { return fields.value(name); }
};

// The state a dialog opens with: the defaults, and for an FTP location the user it names
// (unless it is the parser's "anonymous").
CredentialsDialogState initCredentialsDialogState(const RemoteLocation &location);
// The credential the current choice of the location's kind gives.
RemoteCredential dialogCredential(const RemoteLocation &location, const CredentialsDialogState &state);
// The trust entry for an https location's host, or none.
std::optional<TlsTrustEntry> dialogTlsEntry(const RemoteLocation &location, const CredentialsDialogState &state);

class RemoteCredentialsDialog : public QDialog {
    Q_OBJECT
public:
    RemoteCredentialsDialog(const RemoteLocation &location, bool isRetry, QWidget *parent = nullptr);

    // The file picker of the two Browse buttons; none when cancelled.
    std::function<std::optional<QString>(QWidget *parent)> pickFile;

    const CredentialsDialogState &state() const { return m_state; }
    // The field of a name, for tests and the browse actions.
    QLineEdit *fieldNamed(const QString &name) const { return m_fields.value(name); }
    // Selects a choice by its group ("http", "ssh", "ftp", "s3", "azure", "gcs", "tls", "remember")
    // and index, as a tap on its radio or label does.
    void choose(const QString &group, int index);
    QRadioButton *radio(const QString &group, int index) const;
    bool isFieldShown(const QString &name) const;
    void browseKeyFile();
    void browseCaFile();
    // Confirm (the button, or Enter in any field): closes with the result.
    void confirm();
    std::optional<CredentialPromptResult> answer() const { return m_answer; }

private:
    void addChoices(QVBoxLayout *col, const QString &group, const QStringList &labels, int selected,
                    const QList<QStringList> &fieldsPerChoice);
    QLineEdit *addField(QVBoxLayout *col, const QString &name, const QString &label, bool secret);
    void syncVisibility();
    void readFields();

    RemoteLocation m_location;
    CredentialsDialogState m_state;
    QHash<QString, QLineEdit *> m_fields;
    QHash<QString, QWidget *> m_fieldBoxes;
    QHash<QString, QList<QRadioButton *>> m_radios;
    // Which fields show under which choice: group -> per choice index -> field names.
    QHash<QString, QList<QStringList>> m_choiceFields;
    QWidget *m_s3Extra = nullptr;
    std::optional<CredentialPromptResult> m_answer;
};

// The credential prompt the window hands to the remote source service: opens the dialog over the
// parent and yields its answer (none when cancelled). The factory lets tests answer instead.
using CredentialsDialogFactory = std::function<RemoteCredentialsDialog *(const RemoteLocation &, bool, QWidget *)>;
CredentialPrompt promptForRemoteCredentials(QPointer<QWidget> parent, CredentialsDialogFactory factory = {});

// The question about an unlisted SSH host key: true only for "Trust and connect".
using HostKeyQuestion = std::function<bool(QWidget *parent, const QString &host, int port, const QString &fingerprint)>;
// The question's texts: the host, its port and the key's fingerprint; "Trust and connect" is
// the second button.
ChoicePrompt hostKeyPrompt(const QString &host, int port, const QString &fingerprint);
bool askHostKeyTrust(QWidget *parent, const QString &host, int port, const QString &fingerprint);
// The confirmation SessionKnownHosts calls from a fetching thread: it asks on the UI thread of
// the parent and waits there for the answer. No parent (the window closed) answers no.
HostKeyConfirmation windowHostKeyConfirmation(QPointer<QWidget> parent, HostKeyQuestion question = askHostKeyTrust);

} // namespace pelidorn
