#include "remote/remote_source_service.h"

#include <algorithm>

namespace pelidorn {

RemoteSourceService::RemoteSourceService(QObject *parent) : QObject(parent) {}

std::optional<RemoteCredential> RemoteSourceService::credentialFor(const QString &credentialKey) const {
    if (const auto it = m_session.constFind(credentialKey); it != m_session.constEnd())
        return *it;
    if (const auto it = m_device.constFind(credentialKey); it != m_device.constEnd())
        return *it;
    return std::nullopt;
}

QList<TlsTrustEntry> RemoteSourceService::tlsTrustEntries() const {
    QList<TlsTrustEntry> entries = m_tls.values();
    // Code-unit order, as the settings page lists them.
    std::sort(entries.begin(), entries.end(),
              [](const TlsTrustEntry &a, const TlsTrustEntry &b) { return a.host < b.host; });
    return entries;
}

QStringList RemoteSourceService::storedCredentialHosts() const {
    QStringList keys = m_device.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::optional<TlsTrustEntry> RemoteSourceService::tlsTrustFor(const QString &host) const {
    if (const auto it = m_tls.constFind(host); it != m_tls.constEnd())
        return *it;
    return std::nullopt;
}

void RemoteSourceService::setSessionCredential(const QString &credentialKey, const RemoteCredential &credential) {
    m_session.insert(credentialKey, credential);
    Q_EMIT changed();
}

void RemoteSourceService::setDeviceCredential(const QString &credentialKey, const RemoteCredential &credential) {
    m_device.insert(credentialKey, credential);
    Q_EMIT changed();
}

void RemoteSourceService::setTlsTrust(const TlsTrustEntry &entry) {
    m_tls.insert(entry.host, entry);
    Q_EMIT changed();
}

} // namespace pelidorn
