/*
 * Builds the settings section for remote access: saved credentials, hosts with their own TLS trust
 * rule, and the polling interval for watched sources, plus the dialog that adds a trusted host.
 * The section holds no copy of the hosts; it reads them from the service and redraws everything
 * when the service reports a change. Forgetting or adding a host therefore goes to the service
 * first and returns as a rebuild. The dialog only gathers and checks input, and its opener saves
 * the entry after it is accepted. The interval goes to the settings model instead.
 */
#include "ui/shell/settings/remote_settings.h"

#include "app/settings_model.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/settings/settings_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace pelidorn {

QString tlsTrustModeLabel(TlsTrustMode mode) {
    switch (mode) {
    case TlsTrustMode::systemDefault: return QStringLiteral("System default");
    case TlsTrustMode::pinSha256: return QStringLiteral("Pinned certificate");
    case TlsTrustMode::customCa: return QStringLiteral("Custom CA");
    case TlsTrustMode::allowSelfSigned: return QStringLiteral("Allow self-signed");
    }
    // Reached only for a value that no case names; the label is then empty.
    return QString();
}

// Shows the host and mode only, such as "nas  ·  Pinned certificate"; the fingerprint or CA path
// is left out.
QString tlsTrustRowText(const TlsTrustEntry &entry) {
    return entry.host + QStringLiteral("  \u00B7  ") + tlsTrustModeLabel(entry.mode);
}

// Seconds, in ascending order. The order matters because nearestWatchIntervalChoice lets later
// entries win ties, so a tie goes to the longer interval. The list must not be empty, since that
// function starts from first().
const QList<int> &watchIntervalChoices() {
    static const QList<int> choices{15, 30, 60, 120, 300};
    return choices;
}

// Maps any stored interval to one the drop-down can show. For 45 the distances are 30, 15, 15, 75
// and 255, so 60 replaces 30 on the tie. Values outside the range land on an end: 0 gives 15 and
// 1000 gives 300.
int nearestWatchIntervalChoice(int storedSeconds) {
    int best = watchIntervalChoices().first();
    int bestDistance = std::abs(best - storedSeconds);
    for (int c : watchIntervalChoices()) {
        // A later choice wins ties: the earlier one stays only when strictly nearer.
        const int d = std::abs(c - storedSeconds);
        if (d <= bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

// Minutes come from integer division, so a choice of 60 or more should be a multiple of 60: 120
// reads as 2 minutes, but 90 would read as 1.
QString watchIntervalLabel(int seconds) {
    const auto &t = appLocalizationsOf();
    return seconds < 60 ? t.secondsCount(seconds) : t.minutesCount(seconds / 60);
}

// ---- TlsHostDialog ----

TlsHostDialog::TlsHostDialog(QWidget *parent) : QDialog(parent) {
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(parent);
    setObjectName(QStringLiteral("tlsHostDialog"));
    setWindowTitle(t.addTrustedHost());
    setStyleSheet(QStringLiteral("QDialog#tlsHostDialog { background: %1; } QRadioButton { color: %2; }")
                      .arg(cssColour(pal.surface), cssColour(pal.textPrimary)));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(0);
    col->addWidget(settingsLabel(t.addTrustedHost(), 15, 400, pal.textPrimary, this));
    col->addSpacing(16);

    auto *content = new QWidget(this);
    content->setFixedWidth(380);
    auto *c = new QVBoxLayout(content);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    LabelledField host = outlinedField(t.hostLabel(), false, content);
    m_host = host.field;
    m_host->setObjectName(QStringLiteral("tlsHost"));
    c->addWidget(host.box);
    c->addSpacing(12);
    c->addWidget(settingsLabel(t.trustMode(), 12, 400, pal.textSecondary, content));
    // The system default is not offered here, so an entry made through these radios always carries
    // one of the three other modes.
    const QList<TlsTrustMode> modes{TlsTrustMode::allowSelfSigned, TlsTrustMode::pinSha256, TlsTrustMode::customCa};
    for (TlsTrustMode m : modes) {
        QRadioButton *r = settingsRadio(tlsTrustModeLabel(m), content);
        // clicked fires for user action but not for setChecked, so selectMode can update the
        // radios without calling itself again.
        connect(r, &QRadioButton::clicked, this, [this, m] { selectMode(m); });
        c->addWidget(r);
        m_radios << qMakePair(m, r);
    }
    m_valueBox = new QWidget(content);
    auto *vb = new QVBoxLayout(m_valueBox);
    vb->setContentsMargins(0, 4, 0, 0);
    vb->setSpacing(4);
    m_valueLabel = settingsLabel(QString(), 11, 400, pal.textMuted, m_valueBox);
    vb->addWidget(m_valueLabel);
    // One field serves both the fingerprint and the CA path, so switching keeps the typed text.
    m_value = settingsTextField(QString(), false, m_valueBox);
    m_value->setObjectName(QStringLiteral("tlsValue"));
    vb->addWidget(m_value);
    c->addWidget(m_valueBox);
    col->addWidget(content);
    col->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new AppTextButton(t.cancel(), [this] { reject(); }, pal.textMuted, 400, this);
    cancel->setObjectName(QStringLiteral("tlsCancel"));
    auto *addButton = new AppFilledButton(t.add(), [this] { add(); }, this);
    addButton->setObjectName(QStringLiteral("tlsAdd"));
    buttons->addWidget(cancel);
    buttons->addSpacing(8);
    buttons->addWidget(addButton);
    col->addLayout(buttons);
    // Must come last: selectMode touches the radios, the value box, its label and its field, which
    // all have to exist by then.
    selectMode(TlsTrustMode::allowSelfSigned);
}

void TlsHostDialog::selectMode(TlsTrustMode mode) {
    m_mode = mode;
    for (const auto &[m, r] : m_radios)
        r->setChecked(m == mode);
    const auto &t = appLocalizationsOf();
    const bool needsValue = mode == TlsTrustMode::pinSha256 || mode == TlsTrustMode::customCa;
    m_valueBox->setVisible(needsValue);
    // Self-signed mode also gets the CA hint, but its value box is hidden, so the text is never
    // seen.
    m_valueLabel->setText(mode == TlsTrustMode::pinSha256 ? t.certificateFingerprintHint() : t.caBundlePathHint());
    // The field changes meaning with the mode, so its accessible name has to follow the visible
    // label.
    m_value->setAccessibleName(m_valueLabel->text());
    // Showing or hiding the value box changes the height needed, so the dialog is fitted again
    // after each switch.
    adjustSize();
}

// Returns nothing when the host, or a value the mode requires, is blank after trimming. The format
// of a fingerprint and the existence of a CA file are not checked here.
std::optional<TlsTrustEntry> TlsHostDialog::buildTlsTrustEntry() const {
    TlsTrustEntry entry;
    entry.host = m_host->text().trimmed();
    if (entry.host.isEmpty())
        return std::nullopt;
    entry.mode = m_mode;
    const QString value = m_value->text().trimmed();
    switch (m_mode) {
    // Text left in the hidden field from another mode is ignored, so it does not reach the entry.
    case TlsTrustMode::allowSelfSigned: break;
    case TlsTrustMode::pinSha256:
        if (value.isEmpty())
            return std::nullopt;
        entry.sha256 = value;
        break;
    case TlsTrustMode::customCa:
        if (value.isEmpty())
            return std::nullopt;
        entry.caPemPath = value;
        break;
    case TlsTrustMode::systemDefault: break;
    }
    return entry;
}

void TlsHostDialog::add() {
    // The result is stored before accept() because the accepted handler reads the entry at once.
    // With incomplete input it is empty and the dialog stays open.
    m_result = buildTlsTrustEntry();
    if (m_result)
        accept();
}

// ---- RemoteSettingsSection ----

namespace {

constexpr int kForget = 0;

// One row a host, its delete button forgetting it at once, as Delete on the row does.
RowListView *hostList(const QString &name, const QString &accessibleName, const QStringList &keys,
                      const QStringList &texts, std::function<void(const QString &key)> forget, QWidget *parent) {
    QVector<SettingsListRow> rows;
    // keys and texts run in parallel, so texts needs at least as many items as keys. The key is
    // what gets forgotten; the text is only shown.
    for (int i = 0; i < keys.size(); ++i)
        rows.append(SettingsListRow{keys[i], texts[i], false, QString(), {{kForget, icons::deleteOutline}}});
    RowListView *list = settingsList(accessibleName, rows, 4, parent);
    list->setObjectName(name);
    auto forgetRow = [list, forget](int row) {
        // The key is looked up when the action happens, and a missing model or a row outside the
        // model is ignored.
        if (SettingsListModel *model = settingsListModel(list); model && row >= 0 && row < model->rowCount())
            forget(model->row(row).key);
    };
    // Each row has a single button, so the action number can be dropped.
    QObject::connect(list, &RowListView::buttonClicked, list, [forgetRow](int row, int) { forgetRow(row); });
    QObject::connect(list, &RowListView::removeRequested, list, forgetRow);
    return list;
}

} // namespace

RemoteSettingsSection::RemoteSettingsSection(RemoteSourceService &service, SettingsModel &settings, QWidget *parent)
    : QWidget(parent), m_service(service), m_settings(settings) {
    setObjectName(QStringLiteral("remoteSettingsSection"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    connect(&m_service, &RemoteSourceService::changed, this, &RemoteSettingsSection::rebuild);
    rebuild();
}

void RemoteSettingsSection::rebuild() {
    std::optional<ListFocus> focus;
    // Has to run first: everything below is parented to m_body and added to the layout returned
    // here. The focus it records is handed back at the end, once the new lists exist.
    QVBoxLayout *c = replaceSectionBody(this, m_body, focus);
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    auto heading = [&](const QString &text) { c->addWidget(settingsLabel(text, 12, 600, pal.textPrimary, m_body)); };
    auto plain = [&](const QString &text) { return settingsLabel(text, 12, 400, pal.textSecondary, m_body); };

    heading(t.savedCredentials());
    c->addSpacing(8);
    const QStringList hosts = m_service.storedCredentialHosts();
    if (hosts.isEmpty()) {
        QLabel *none = plain(t.noSavedCredentials());
        none->setObjectName(QStringLiteral("noCredentials"));
        c->addWidget(none);
    }
    if (!hosts.isEmpty())
        c->addWidget(hostList(QStringLiteral("credentialsList"), t.savedCredentials(), hosts, hosts,
                              [this](const QString &host) { m_service.forgetStoredCredential(host); }, m_body));
    if (!hosts.isEmpty()) {
        c->addSpacing(8);
        auto *clear = new SettingsActionButton(
            icons::clearAll, t.clearAll(), [this] { m_service.forgetAllStoredCredentials(); }, true, m_body);
        clear->setObjectName(QStringLiteral("clearAllCredentials"));
        c->addWidget(clear, 0, Qt::AlignLeft);
    }

    c->addSpacing(20);
    heading(t.trustedHostsHttps());
    c->addSpacing(8);
    const QList<TlsTrustEntry> entries = m_service.tlsTrustEntries();
    if (entries.isEmpty()) {
        QLabel *none = plain(t.noTrustedHosts());
        none->setObjectName(QStringLiteral("noTrustedHosts"));
        c->addWidget(none);
    }
    if (!entries.isEmpty()) {
        QStringList entryHosts, entryTexts;
        for (const TlsTrustEntry &e : entries) {
            entryHosts << e.host;
            entryTexts << tlsTrustRowText(e);
        }
        c->addWidget(hostList(QStringLiteral("trustedHostsList"), t.trustedHostsHttps(), entryHosts, entryTexts,
                              [this](const QString &host) { m_service.forgetTlsTrust(host); }, m_body));
    }
    c->addSpacing(8);
    auto *addHost = new SettingsActionButton(icons::addCircle, t.addTrustedHost(), [this] { openTlsHostDialog(); },
                                             false, m_body);
    addHost->setObjectName(QStringLiteral("addTrustedHost"));
    c->addWidget(addHost, 0, Qt::AlignLeft);

    c->addSpacing(20);
    heading(t.watchMode());
    c->addSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(plain(t.watchIntervalHelp()), 1);
    m_interval = settingsDropDown(false, m_body);
    m_interval->setObjectName(QStringLiteral("watchInterval"));
    const int shown = nearestWatchIntervalChoice(m_settings.remoteWatchIntervalSeconds());
    for (int s : watchIntervalChoices()) {
        // The seconds travel as item data, so the handler never has to parse the translated label.
        m_interval->addItem(watchIntervalLabel(s), s);
        if (s == shown)
            m_interval->setCurrentIndex(m_interval->count() - 1);
    }
    // activated fires only when the user picks an item, so preselecting one above writes nothing.
    // A stored 45 shows as 60 yet stays 45 until a choice is made.
    connect(m_interval, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        m_settings.setRemoteWatchInterval(m_interval->itemData(index).toInt());
    });
    row->addWidget(m_interval);
    c->addLayout(row);
    restoreListFocus(m_body, focus);
}

// Returns without waiting for the user. The dialog deletes itself on closing, so the returned
// pointer must not be kept beyond that.
TlsHostDialog *RemoteSettingsSection::openTlsHostDialog() {
    auto *d = new TlsHostDialog(window());
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setModal(true);
    // The dialog belongs to the window, not to this section, so the handler holds a guarded
    // pointer to the service and skips the save if the service has gone.
    QPointer<RemoteSourceService> service(&m_service);
    connect(d, &QDialog::accepted, d, [d, service] {
        // The dialog closes before the save completes; the section follows the service.
        if (service && d->entry())
            service->saveTlsTrust(*d->entry());
    });
    d->open();
    return d;
}

} // namespace pelidorn
