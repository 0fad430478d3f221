/*
 * Asks for the login to a remote location and turns the answer into a credential. The widgets
 * write each edit and choice into m_state, and confirm builds the result from the location and
 * that state alone. addField makes the fields, addChoices places them under their radio buttons,
 * and syncVisibility shows those of the checked choice. promptForRemoteCredentials wraps the
 * dialog in a future, so its caller does not block; the host-key question, by contrast, holds the
 * asking thread until it is answered.
 */
#include "ui/shell/remote_dialogs/credentials_dialog.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/file_picker.h"
#include "ui/shell/settings/settings_controls.h"
#include "ui/shell/window/dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFutureInterface>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

namespace pelidorn {

namespace {

// True only for an HTTP location with the https scheme in any letter case; for another kind get_if
// gives null and the answer is false.
bool isHttps(const RemoteLocation &location) {
    const auto *http = std::get_if<HttpLocation>(&location);
    return http && http->uri.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Makes "left blank" an absent value instead of an empty string. It does not trim, so spaces alone
// count as text unless the caller trims first.
std::optional<QString> nonEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// Fills in the user name an FTP location already carries, so that only the password is left to
// type. The name "anonymous" is left out, and the choices keep the defaults of the state type.
CredentialsDialogState initCredentialsDialogState(const RemoteLocation &location) {
    CredentialsDialogState state;
    if (const auto *ftp = std::get_if<FtpLocation>(&location); ftp && ftp->user != QLatin1String("anonymous"))
        state.fields.insert(QStringLiteral("ftpUsername"), ftp->user);
    return state;
}

// Reads only the fields of the chosen method, so text left in a field that is now hidden does not
// reach the credential. It touches no widget and depends on its two arguments alone.
RemoteCredential dialogCredential(const RemoteLocation &location, const CredentialsDialogState &s) {
    // Two ways to read a field: typed keeps the text exactly, trimmed turns " abc " into "abc".
    // The HTTP and SSH branches keep all their fields as typed, the S3, Azure and last branches
    // trim all of theirs, and FTP trims the user name but not the password.
    auto typed = [&](const char *name) { return s.field(QLatin1String(name)); };
    auto trimmed = [&](const char *name) { return s.field(QLatin1String(name)).trimmed(); };
    return std::visit(
        [&](const auto &loc) -> RemoteCredential {
            using L = std::decay_t<decltype(loc)>;
            if constexpr (std::is_same_v<L, HttpLocation>) {
                switch (s.httpMethod) {
                case HttpAuthMethod::none: return NoCredential{};
                case HttpAuthMethod::bearer: return BearerCredential{typed("bearerToken")};
                case HttpAuthMethod::basic: return BasicCredential{typed("basicUsername"), typed("basicPassword")};
                case HttpAuthMethod::apiKey: return ApiKeyCredential{typed("apiKeyHeaderName"), typed("apiKeyValue")};
                }
                return NoCredential{};
            } else if constexpr (std::is_same_v<L, SshLocation>) {
                if (s.sshMethod == SshAuthMethod::password)
                    return SshPasswordCredential{typed("sshPassword")};
                // A blank passphrase is passed on as absent, not as an empty passphrase.
                return SshKeyCredential{typed("sshKeyPath"), nonEmpty(typed("sshPassphrase"))};
            } else if constexpr (std::is_same_v<L, FtpLocation>) {
                if (s.ftpMethod == FtpAuthMethod::anonymous)
                    return NoCredential{};
                return FtpCredential{trimmed("ftpUsername"), typed("ftpPassword")};
            } else if constexpr (std::is_same_v<L, S3Location>) {
                switch (s.s3Method) {
                case S3AuthMethod::keys:
                    // A blank region stays an empty string, while a blank endpoint becomes no
                    // value; the default chain below treats both in the same way.
                    return AwsKeysCredential{trimmed("s3AccessKeyId"), trimmed("s3SecretAccessKey"), trimmed("s3Region"),
                                             std::nullopt, nonEmpty(trimmed("s3Endpoint"))};
                case S3AuthMethod::defaultChain:
                    return AwsDefaultChainCredential{trimmed("s3Region"), nonEmpty(trimmed("s3Endpoint"))};
                case S3AuthMethod::public_: return NoCredential{};
                }
                return NoCredential{};
            } else if constexpr (std::is_same_v<L, AzureBlobLocation>) {
                // The account goes along with every method. At most one of key and token is set,
                // and with public access neither is.
                AzureCredential c{trimmed("azureAccount"), std::nullopt, std::nullopt};
                if (s.azureMethod == AzureAuthMethod::sharedKey)
                    c.sharedKey = trimmed("azureSharedKey");
                else if (s.azureMethod == AzureAuthMethod::sas)
                    c.sasToken = trimmed("azureSasToken");
                return c;
            } else {
                // Stops the build when a new kind of location is added without a branch here,
                // rather than treating it as this last one.
                static_assert(std::is_same_v<L, GcsLocation>);
                if (s.gcsMethod == GcsAuthMethod::public_)
                    return NoCredential{};
                return GcsTokenCredential{trimmed("gcsToken")};
            }
        },
        location);
}

// No entry means that the dialog asks for no special trust: the location is not https or has no
// host, the system default is chosen, or the pin or path of the choice is blank. The entry is tied
// to the host name alone, without the port.
std::optional<TlsTrustEntry> dialogTlsEntry(const RemoteLocation &location, const CredentialsDialogState &s) {
    if (!isHttps(location))
        return std::nullopt;
    TlsTrustEntry e;
    // std::get cannot throw here, since isHttps has already found an HttpLocation.
    e.host = std::get<HttpLocation>(location).uri.host();
    if (e.host.isEmpty())
        return std::nullopt;
    switch (s.tlsChoice) {
    case TlsChoice::systemDefault: return std::nullopt;
    case TlsChoice::pin: {
        const QString pin = s.field(QStringLiteral("pinSha256")).trimmed();
        if (pin.isEmpty())
            return std::nullopt;
        e.mode = TlsTrustMode::pinSha256;
        e.sha256 = pin;
        return e;
    }
    case TlsChoice::customCa: {
        const QString path = s.field(QStringLiteral("caPemPath")).trimmed();
        if (path.isEmpty())
            return std::nullopt;
        e.mode = TlsTrustMode::customCa;
        e.caPemPath = path;
        return e;
    }
    case TlsChoice::allowSelfSigned: e.mode = TlsTrustMode::allowSelfSigned; return e;
    }
    return std::nullopt;
}

// ---- The dialog ----

RemoteCredentialsDialog::RemoteCredentialsDialog(const RemoteLocation &location, bool isRetry, QWidget *parent)
    : QDialog(parent), m_location(location), m_state(initCredentialsDialogState(location)) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(parent);
    setObjectName(QStringLiteral("credentialsDialog"));
    setWindowTitle(t.authenticationRequired());
    setModal(true);
    // The background rule finds the dialog by its object name, so the name set above and the one
    // in the selector must change together.
    setStyleSheet(QStringLiteral("QDialog#credentialsDialog { background: %1; } QRadioButton { color: %2; }")
                      .arg(cssColour(pal.surface), cssColour(pal.textPrimary)));
    // The file question is a replaceable member, which lets another picker stand in for the system
    // dialog. Cancelling gives an empty path, passed on as no value.
    pickFile = [](QWidget *p) -> std::optional<QString> {
        const PickerFocusReturn keysBack;
        const QString path = QFileDialog::getOpenFileName(p);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(0);
    outer->addWidget(settingsLabel(t.authenticationRequired(), 15, 600, pal.textPrimary, this));
    QLabel *key = settingsLabel(credentialKey(location), 11, 400, pal.textMuted, this);
    key->setObjectName(QStringLiteral("credentialKey"));
    outer->addWidget(key);
    if (isRetry) {
        outer->addSpacing(8);
        QLabel *retry = settingsLabel(t.authenticationFailedCheckCredentials(), 12, 400, pal.removedText, this);
        retry->setObjectName(QStringLiteral("retryLine"));
        outer->addWidget(retry);
    }
    outer->addSpacing(12);

    auto *content = new QWidget(this);
    // The content keeps this width whichever fields are shown.
    content->setFixedWidth(420);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto heading = [&](const QString &text) {
        col->addSpacing(8);
        col->addWidget(settingsLabel(text, 12, 600, pal.textPrimary, content));
    };

    // Only the fields for this kind of location are created, so looking up the name of another
    // kind finds nothing. In each branch the fields come before addChoices, which looks their
    // boxes up by name.
    std::visit(
        [&](const auto &loc) {
            using L = std::decay_t<decltype(loc)>;
            if constexpr (std::is_same_v<L, HttpLocation>) {
                addField(col, QStringLiteral("bearerToken"), t.tokenLabel(), true);
                addField(col, QStringLiteral("basicUsername"), t.usernameLabel(), false);
                addField(col, QStringLiteral("basicPassword"), t.passwordLabel(), true);
                addField(col, QStringLiteral("apiKeyHeaderName"), t.headerNameLabel(), false);
                addField(col, QStringLiteral("apiKeyValue"), t.headerValue(), true);
                // Position i must mean the same method in the labels, in the field lists and in
                // the enum, because the index is converted both ways. Choosing index 2 here shows
                // the two basic fields and stores HttpAuthMethod(2).
                addChoices(col, QStringLiteral("http"), {t.authNone(), t.bearerTokenLabel(), t.basicAuth(), t.apiKeyHeader()},
                           int(m_state.httpMethod),
                           {{}, {QStringLiteral("bearerToken")}, {QStringLiteral("basicUsername"), QStringLiteral("basicPassword")},
                            {QStringLiteral("apiKeyHeaderName"), QStringLiteral("apiKeyValue")}});
            } else if constexpr (std::is_same_v<L, SshLocation>) {
                addField(col, QStringLiteral("sshPassword"), t.passwordLabel(), true);
                addField(col, QStringLiteral("sshKeyPath"), t.privateKeyPathHint(), false);
                addField(col, QStringLiteral("sshPassphrase"), t.keyPassphraseHint(), true);
                addChoices(col, QStringLiteral("ssh"), {t.passwordLabel(), t.privateKey()}, int(m_state.sshMethod),
                           {{QStringLiteral("sshPassword")}, {QStringLiteral("sshKeyPath"), QStringLiteral("sshPassphrase")}});
                col->addSpacing(4);
                col->addWidget(settingsLabel(t.hostKeyTrustedOnFirstUse(), 11, 400, pal.textMuted, content));
            } else if constexpr (std::is_same_v<L, FtpLocation>) {
                addField(col, QStringLiteral("ftpUsername"), t.usernameLabel(), false);
                addField(col, QStringLiteral("ftpPassword"), t.passwordLabel(), true);
                addChoices(col, QStringLiteral("ftp"), {t.usernameAndPassword(), t.anonymousAuth()}, int(m_state.ftpMethod),
                           {{QStringLiteral("ftpUsername"), QStringLiteral("ftpPassword")}, {}});
            } else if constexpr (std::is_same_v<L, S3Location>) {
                addField(col, QStringLiteral("s3AccessKeyId"), t.accessKeyIdLabel(), false);
                addField(col, QStringLiteral("s3SecretAccessKey"), t.secretAccessKeyLabel(), true);
                addChoices(col, QStringLiteral("s3"), {t.accessKeySecret(), t.useDefaultCredentialChain(), t.publicNoCredentials()},
                           int(m_state.s3Method),
                           {{QStringLiteral("s3AccessKeyId"), QStringLiteral("s3SecretAccessKey")}, {}, {}});
                // Region and endpoint serve both the access keys and the default chain, so they
                // sit in a box of their own instead of under one choice. m_s3Extra must be set
                // before the two addField calls below, which recognise the box by it and place
                // their fields at once.
                m_s3Extra = new QWidget(content);
                auto *extra = new QVBoxLayout(m_s3Extra);
                extra->setContentsMargins(0, 4, 0, 0);
                extra->setSpacing(4);
                addField(extra, QStringLiteral("s3Region"), t.regionHint(), false);
                addField(extra, QStringLiteral("s3Endpoint"), t.customEndpointHint(), false);
                col->addWidget(m_s3Extra);
            } else if constexpr (std::is_same_v<L, AzureBlobLocation>) {
                addField(col, QStringLiteral("azureAccount"), t.storageAccount(), false);
                // The account is needed with every choice, so it is placed here above the radio
                // buttons and left out of their lists; syncVisibility therefore does not hide it.
                col->addWidget(m_fieldBoxes.value(QStringLiteral("azureAccount")));
                addField(col, QStringLiteral("azureSharedKey"), t.accountKeyHint(), true);
                addField(col, QStringLiteral("azureSasToken"), t.sasTokenHint(), true);
                addChoices(col, QStringLiteral("azure"), {t.sharedKeyLabel(), t.sasToken(), t.publicNoCredentials()},
                           int(m_state.azureMethod),
                           {{QStringLiteral("azureSharedKey")}, {QStringLiteral("azureSasToken")}, {}});
            } else {
                addField(col, QStringLiteral("gcsToken"), t.oauthBearerToken(), true);
                addChoices(col, QStringLiteral("gcs"), {t.oauthBearerToken(), t.publicNoCredentials()}, int(m_state.gcsMethod),
                           {{QStringLiteral("gcsToken")}, {}});
            }
        },
        location);

    // The same test guards dialogTlsEntry, so these choices appear only where they can have an
    // effect.
    if (isHttps(location)) {
        heading(t.connectionSecurity());
        addField(col, QStringLiteral("pinSha256"), t.certificateFingerprintHint(), false);
        addField(col, QStringLiteral("caPemPath"), t.caBundlePathHint(), false);
        addChoices(col, QStringLiteral("tls"), {t.systemDefaultTrust(), t.pinCertificate(), t.trustCustomCa(), t.allowSelfSigned()},
                   int(m_state.tlsChoice), {{}, {QStringLiteral("pinSha256")}, {QStringLiteral("caPemPath")}, {}});
    }
    heading(t.rememberCredential());
    // These choices have no fields; the checked index becomes the RememberScope of the answer.
    addChoices(col, QStringLiteral("remember"), {t.dontRemember(), t.rememberForSession(), t.rememberOnDevice()},
               int(m_state.rememberScope), {{}, {}, {}});
    outer->addWidget(content);
    outer->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new AppTextButton(t.cancel(), [this] { reject(); }, pal.textMuted, 400, this);
    cancel->setObjectName(QStringLiteral("credentialsCancel"));
    auto *ok = new AppFilledButton(t.fetch(), [this] { confirm(); }, this);
    ok->setObjectName(QStringLiteral("credentialsConfirm"));
    buttons->addWidget(cancel);
    buttons->addSpacing(8);
    buttons->addWidget(ok);
    outer->addLayout(buttons);
    // Has to come before the search for the first field, which would otherwise stop at one that
    // belongs to an unchosen method. The search asks for visibility relative to the dialog,
    // because isVisible is false for every child until the dialog is shown.
    syncVisibility();
    // The first field the chosen way of logging in shows takes the keys at once.
    for (QLineEdit *field : content->findChildren<QLineEdit *>())
        if (field->isVisibleTo(this)) {
            field->setFocus();
            break;
        }
    // The dialog is closed by its buttons and Escape, never by a click outside it.
}

// Creates a field, ties it to m_state and registers it twice: m_fields holds the line edit itself,
// m_fieldBoxes the outermost widget that is to be placed, shown or hidden. Names must be unique in
// the dialog, as both maps and the state use them as keys.
QLineEdit *RemoteCredentialsDialog::addField(QVBoxLayout *col, const QString &name, const QString &label, bool secret) {
    // Fields are made first and placed under their choice when the choices are added.
    LabelledField f = outlinedField(label, secret, col->parentWidget());
    f.field->setObjectName(name);
    // Set before the connection below, so the starting text is not written back into the state.
    f.field->setText(m_state.field(name));
    // Keeps the state equal to the text after each change, typed or set by a Browse button, so
    // confirm need not read the widgets.
    connect(f.field, &QLineEdit::textChanged, this, [this, name](const QString &text) { m_state.fields[name] = text; });
    connect(f.field, &QLineEdit::returnPressed, this, &RemoteCredentialsDialog::confirm);
    m_fields.insert(name, f.field);
    m_fieldBoxes.insert(name, f.box);
    if (name == QLatin1String("sshKeyPath") || name == QLatin1String("caPemPath")) {
        // The path field gets its Browse button beside it.
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *holder = new QWidget(col->parentWidget());
        holder->setLayout(row);
        f.box->setParent(holder);
        row->addWidget(f.box, 1);
        auto *browse = new SettingsActionButton(icons::folderOpen, appLocalizationsOf().browseEllipsis(), [this, name] {
            if (name == QLatin1String("sshKeyPath"))
                browseKeyFile();
            else
                browseCaFile();
        }, false, holder);
        browse->setObjectName(name + QStringLiteral("Browse"));
        row->addWidget(browse, 0, Qt::AlignBottom);
        // From here on the name stands for the whole row, so the button moves and hides together
        // with its field.
        m_fieldBoxes.insert(name, holder);
    }
    // Only fields of the S3 extra box are placed right away; the others wait for addChoices or for
    // their caller.
    if (col->parentWidget() && m_s3Extra && col->parentWidget() == m_s3Extra)
        col->addWidget(m_fieldBoxes.value(name));
    return f.field;
}

// Adds one radio button per label and, under each, the fields that belong to it. Every field named
// must already have been through addField, since its box is used without a check.
void RemoteCredentialsDialog::addChoices(QVBoxLayout *col, const QString &group, const QStringList &labels, int selected,
                                         const QList<QStringList> &fieldsPerChoice) {
    QList<QRadioButton *> radios;
    for (int i = 0; i < labels.size(); ++i) {
        QRadioButton *r = settingsRadio(labels[i], col->parentWidget());
        r->setObjectName(group + QLatin1Char('_') + QString::number(i));
        // Radio buttons with the same parent would otherwise form a single group, and choosing a
        // login method would clear the choices for trust and remembering. The one-checked rule is
        // kept by choose instead.
        r->setAutoExclusive(false);
        r->setChecked(i == selected);
        // clicked is sent for the user's clicks but not for setChecked, so choose can set the
        // checks without being called again.
        connect(r, &QRadioButton::clicked, this, [this, group, i] { choose(group, i); });
        col->addWidget(r);
        radios << r;
        for (const QString &name : fieldsPerChoice.value(i)) {
            // Indented under the choice that shows it.
            QWidget *box = m_fieldBoxes.value(name);
            auto *indent = new QWidget(col->parentWidget());
            auto *h = new QHBoxLayout(indent);
            h->setContentsMargins(26, 0, 0, 4);
            box->setParent(indent);
            h->addWidget(box);
            // The indented wrapper takes the box's place in the map. Hiding only the inner box
            // would leave the wrapper's bottom margin as a gap.
            m_fieldBoxes.insert(name, indent);
            col->addWidget(indent);
        }
    }
    m_radios.insert(group, radios);
    m_choiceFields.insert(group, fieldsPerChoice);
}

// Null for an unknown group or an index out of range.
QRadioButton *RemoteCredentialsDialog::radio(const QString &group, int index) const {
    return m_radios.value(group).value(index);
}

// Stores the choice as an enum value made from the index, then brings the buttons and fields into
// line with it.
void RemoteCredentialsDialog::choose(const QString &group, int index) {
    if (group == QLatin1String("http")) m_state.httpMethod = HttpAuthMethod(index);
    else if (group == QLatin1String("ssh")) m_state.sshMethod = SshAuthMethod(index);
    else if (group == QLatin1String("ftp")) m_state.ftpMethod = FtpAuthMethod(index);
    else if (group == QLatin1String("s3")) m_state.s3Method = S3AuthMethod(index);
    else if (group == QLatin1String("azure")) m_state.azureMethod = AzureAuthMethod(index);
    else if (group == QLatin1String("gcs")) m_state.gcsMethod = GcsAuthMethod(index);
    else if (group == QLatin1String("tls")) m_state.tlsChoice = TlsChoice(index);
    else if (group == QLatin1String("remember")) m_state.rememberScope = RememberScope(index);
    const QList<QRadioButton *> radios = m_radios.value(group);
    // Also checks the chosen button again: with automatic exclusivity off, clicking a checked
    // radio button clears it, and the group would be left with no choice.
    for (int i = 0; i < radios.size(); ++i)
        radios[i]->setChecked(i == index);
    syncVisibility();
}

void RemoteCredentialsDialog::syncVisibility() {
    // Shows a field exactly when its choice is checked. A field should be listed under one choice
    // only, since a later unchecked one would hide it again.
    for (auto it = m_choiceFields.cbegin(); it != m_choiceFields.cend(); ++it) {
        const QList<QRadioButton *> radios = m_radios.value(it.key());
        for (int i = 0; i < it.value().size(); ++i)
            for (const QString &name : it.value()[i])
                if (QWidget *box = m_fieldBoxes.value(name))
                    box->setVisible(radios.value(i) && radios[i]->isChecked());
    }
    // Region and endpoint disappear only for public access, which uses neither.
    if (m_s3Extra)
        m_s3Extra->setVisible(m_state.s3Method != S3AuthMethod::public_);
    // Fits the dialog to the fields that remain, so it grows and shrinks with the choice.
    adjustSize();
}

// Asks relative to the dialog, so the answer also holds before the dialog is on screen; an unknown
// name gives false.
bool RemoteCredentialsDialog::isFieldShown(const QString &name) const {
    QLineEdit *f = m_fields.value(name);
    return f && f->isVisibleTo(const_cast<RemoteCredentialsDialog *>(this));
}

void RemoteCredentialsDialog::browseKeyFile() {
    if (!pickFile)
        return;
    const std::optional<QString> path = pickFile(this);
    // Cancelling keeps the path already there. A new one reaches m_state through the field's
    // textChanged signal.
    if (path && !path->isEmpty())
        m_fields.value(QStringLiteral("sshKeyPath"))->setText(*path);
}

// Works as browseKeyFile does, for the field that exists only with an https location.
void RemoteCredentialsDialog::browseCaFile() {
    if (!pickFile)
        return;
    const std::optional<QString> path = pickFile(this);
    if (path && !path->isEmpty())
        m_fields.value(QStringLiteral("caPemPath"))->setText(*path);
}

// The answer must be stored before accept, which sends finished and so makes the prompt read it.
// Cancelling does not pass through here.
void RemoteCredentialsDialog::confirm() {
    m_answer = CredentialPromptResult{dialogCredential(m_location, m_state), m_state.rememberScope,
                                      dialogTlsEntry(m_location, m_state)};
    accept();
}

// ---- The prompt and the host-key question ----

CredentialPrompt promptForRemoteCredentials(QPointer<QWidget> parent, CredentialsDialogFactory factory) {
    return [parent, factory](const RemoteLocation &location, bool isRetry) {
        // Shared with the finished handler, which keeps it alive after this call has returned and
        // until the user has answered.
        auto iface = std::make_shared<QFutureInterface<std::optional<CredentialPromptResult>>>();
        iface->reportStarted();
        QFuture<std::optional<CredentialPromptResult>> future = iface->future();
        // With the window gone there is nobody to ask, so the future is returned already finished
        // and without an answer, and its caller is not left waiting.
        if (!parent) {
            iface->reportResult(std::optional<CredentialPromptResult>());
            iface->reportFinished();
            return future;
        }
        RemoteCredentialsDialog *d =
            factory ? factory(location, isRetry, parent) : new RemoteCredentialsDialog(location, isRetry, parent);
        d->setAttribute(Qt::WA_DeleteOnClose);
        // finished is sent for confirming and cancelling alike, so both complete the future. The
        // answer is read within the signal, while the dialog still exists.
        QObject::connect(d, &QDialog::finished, d, [iface, d] {
            iface->reportResult(d->answer());
            iface->reportFinished();
        });
        // Returns at once, unlike exec; the result arrives later through the future.
        d->open();
        return future;
    };
}

ChoicePrompt hostKeyPrompt(const QString &host, int port, const QString &fingerprint) {
    const auto &t = appLocalizationsOf();
    ChoicePrompt prompt;
    prompt.title = t.hostKeyUnknownTitle();
    prompt.body = t.hostKeyUnknownBody(host, port, fingerprint);
    // The order matters: askHostKeyTrust takes index 1, the second button, as consent.
    prompt.buttons = {ChoiceButton{t.cancel(), ChoiceButton::Tone::muted},
                      ChoiceButton{t.hostKeyTrustAndConnect(), ChoiceButton::Tone::accent, true}};
    prompt.closeOnOutsideClick = true; // Escape cancels
    return prompt;
}

// Any result other than 1 counts as a refusal.
bool askHostKeyTrust(QWidget *parent, const QString &host, int port, const QString &fingerprint) {
    return ChoiceDialog::ask(parent, hostKeyPrompt(host, port, fingerprint)) == 1;
}

// Makes a confirmation that can be called from any thread and returns only once there is an
// answer. Without an application, a living parent or a question function the key is refused.
HostKeyConfirmation windowHostKeyConfirmation(QPointer<QWidget> parent, HostKeyQuestion question) {
    return [parent, question](const QString &host, int port, const QString &fingerprint) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return false;
        bool trusted = false;
        // The parent is checked inside the question, and so on the UI thread, where widgets are
        // destroyed. Capturing by reference works because both ways of calling finish before this
        // function returns.
        auto ask = [&] { trusted = parent && question && question(parent, host, port, fingerprint); };
        // A blocking queued call to the thread it is made from would deadlock, so on the UI thread
        // the question is asked directly.
        if (QThread::currentThread() == app->thread())
            ask();
        else
            // The fetch waits for the user; the UI thread asks and answers.
            QMetaObject::invokeMethod(app, ask, Qt::BlockingQueuedConnection);
        return trusted;
    };
}

} // namespace pelidorn
