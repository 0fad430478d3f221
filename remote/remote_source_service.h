#pragma once
// The application-wide remote service: the credentials known for remote locations (for this run
// and stored on this device) and the per-host TLS trust choices. Screens observe it through
// changed(); the fetch state, watching and the secure-store mirror build on these maps.

#include "remote/remote_location.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

namespace pelidorn {

class RemoteSourceService : public QObject {
    Q_OBJECT
public:
    explicit RemoteSourceService(QObject *parent = nullptr);

    // The credential remembered for this run under the key, else the one stored on the device,
    // else none (callers then use no credential or ask the user).
    std::optional<RemoteCredential> credentialFor(const QString &credentialKey) const;

    // The TLS entries sorted by host, and the keys of the device-stored credentials, sorted; each
    // call returns a new list.
    QList<TlsTrustEntry> tlsTrustEntries() const;
    QStringList storedCredentialHosts() const;

    std::optional<TlsTrustEntry> tlsTrustFor(const QString &host) const;

    // Plain map updates; each notifies.
    void setSessionCredential(const QString &credentialKey, const RemoteCredential &credential);
    void setDeviceCredential(const QString &credentialKey, const RemoteCredential &credential);
    void setTlsTrust(const TlsTrustEntry &entry);

Q_SIGNALS:
    void changed();

private:
    QHash<QString, RemoteCredential> m_session;
    QHash<QString, RemoteCredential> m_device;
    QHash<QString, TlsTrustEntry> m_tls;
};

} // namespace pelidorn
