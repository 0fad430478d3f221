#pragma once
// The application-wide remote service: the credentials known for remote locations (for this run
// and stored on this device), the per-host TLS trust choices, and per path text of a comparison
// side the fetch state, the running fetch's cancel token, the watch timer and the stat of the
// last successful fetch. Screens observe it through changed(); the console feeds it with session
// credentials from its options.
//
// Everything runs on the thread that owns the service; protocol clients may report progress
// from other threads, which the service hands back to its own.

#include "engine/background_job.h"
#include "remote/remote_fetch.h"
#include "remote/remote_location.h"
#include "remote/secret_store.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

enum class RemoteFetchPhase { idle, fetching, success, error };
enum class RemoteContentKind { text, binary };
QString enumName(RemoteFetchPhase phase);
QString enumName(RemoteContentKind kind);

struct RemoteFetchState {
    RemoteFetchPhase phase = RemoteFetchPhase::idle;
    double progress = 0.0;
    std::optional<RemoteFetchErrorKind> errorKind;
    std::optional<QString> message;
    std::optional<int> httpStatus;
    std::optional<QString> contentType;
    std::optional<RemoteContentKind> contentKind;
    bool operator==(const RemoteFetchState &) const = default;

    static RemoteFetchState idle() { return {}; }
    static RemoteFetchState fetching(double progress) { return {RemoteFetchPhase::fetching, progress}; }
};

// The user's answer to a credential request.
struct CredentialPromptResult {
    RemoteCredential credential;
    RememberScope scope = RememberScope::session;
    std::optional<TlsTrustEntry> tls; // HTTPS only
};

// Asks for a credential for a location; isRetry is true once the user answered during this
// request and that answer failed. Nothing means the user declined.
using CredentialPrompt =
    std::function<QFuture<std::optional<CredentialPromptResult>>(const RemoteLocation &location, bool isRetry)>;
// Asks nobody (the watch's re-fetch).
CredentialPrompt noCredentialPrompt();

// Where fetched content goes (the application controller): the bytes by path text, and for text
// the decoded lines; binary content drops any edited lines of the path.
class RemoteContentTarget {
public:
    virtual ~RemoteContentTarget();
    virtual void setSideBytes(const QString &path, const QByteArray &bytes) = 0;
    virtual void setDocumentLines(const QString &path, const QStringList &lines) = 0;
    virtual void discardDocumentEdits(const QString &path) = 0;
};

// Text or binary by the content type first, else by a zero byte in the first 8192 bytes.
RemoteContentKind classifyContentKind(const RemoteFetchResult &result);
// Entity tags decide when both have one, then times, then sizes; no size at all counts as changed.
bool hasRemoteChanged(const RemoteStat &current, const RemoteStat &last);
// An S3 key or FTP path that is empty or ends with "/".
bool denotesFolder(const RemoteLocation &location);

class RemoteSourceService : public QObject {
    Q_OBJECT
public:
    // The store may be null (no device store: remembering on the device fails). The target may be
    // null (nothing receives content; the console uses dispatchFetch itself).
    RemoteSourceService(RemoteContentTarget *target, std::unique_ptr<SecretStore> store, QObject *parent = nullptr);
    explicit RemoteSourceService(QObject *parent = nullptr);
    ~RemoteSourceService() override;

    // ---- Credentials and TLS trust ----

    // The credential remembered for this run under the key, else the one stored on the device,
    // else none (callers then use no credential or ask the user).
    std::optional<RemoteCredential> credentialFor(const QString &credentialKey) const;
    bool hasSessionCredential(const QString &credentialKey) const { return m_session.contains(credentialKey); }

    // The TLS entries sorted by host, and the keys of the device-stored credentials, sorted.
    QList<TlsTrustEntry> tlsTrustEntries() const;
    QStringList storedCredentialHosts() const;
    std::optional<TlsTrustEntry> tlsTrustFor(const QString &host) const;

    // Plain map updates; each notifies (the console's options go in as session credentials).
    void setSessionCredential(const QString &credentialKey, const RemoteCredential &credential);
    void setDeviceCredential(const QString &credentialKey, const RemoteCredential &credential);
    void setTlsTrust(const TlsTrustEntry &entry);

    // Reads every stored entry ("cred::" + key, "tls::" + host) once; undecodable entries are
    // skipped; notifies once. A store that cannot be read leaves the maps empty (the future then
    // carries SecretStoreError).
    QFuture<bool> loadStoredRemoteSecrets();
    // none: nothing; session: the session map; device: both maps and the store. A store failure
    // reaches the caller as SecretStoreError after the maps were changed, so the credential still
    // works for this run. Does not notify.
    QFuture<bool> rememberCredential(const QString &credentialKey, const RemoteCredential &credential,
                                     RememberScope scope);
    QFuture<bool> forgetStoredCredential(const QString &credentialKey);
    QFuture<bool> forgetAllStoredCredentials();
    QFuture<bool> saveTlsTrust(const TlsTrustEntry &entry);
    QFuture<bool> forgetTlsTrust(const QString &host);

    // ---- Fetching ----

    // Fetches the path into the content target, asking the prompt for credentials when needed and
    // again after a refused credential or an untrusted certificate (at most three attempts).
    // Ends when the path's state is final; fetch failures become states. Fails only when
    // remembering in the secure store fails (the state then shows the store's message).
    QFuture<bool> fetchRemote(const QString &path, const CredentialPrompt &prompt);
    void cancelRemoteFetch(const QString &path);
    bool isFetchRunning(const QString &path) const { return m_tokens.contains(path); }

    RemoteFetchState fetchStateOf(const QString &path) const;
    bool isRemoteFetched(const QString &path) const;
    void setFetchState(const QString &path, const RemoteFetchState &state);
    std::optional<RemoteStat> lastStatOf(const QString &path) const;
    bool isRemoteFolder(const QString &path) const { return m_remoteFolders.contains(path); }
    void addRemoteFolder(const QString &path);

    // The SSH host-key step handed to every SSH request (the SSH client installs the real one).
    void setHostKeyCheck(HostKeyCheck check) { m_hostKeyCheck = std::move(check); }
    HostKeyCheck hostKeyCheck() const { return m_hostKeyCheck; }

    // The per-step time-out handed to every request (tests shorten it).
    void setStepTimeoutMs(int ms) { m_stepTimeoutMs = ms; }

    // The request for a location with its credential (none known: NoCredential), the host's TLS
    // entry for HTTP, the host-key step and the step time-out.
    RemoteFetchRequest requestFor(const RemoteLocation &location) const;

    // ---- Watching ----

    // A periodic check of the path's metadata that fetches again when it changed.
    void startWatchingRemote(const QString &path, int intervalMs);
    void stopWatchingRemote(const QString &path);
    bool isWatchingRemote(const QString &path) const { return m_watchTimers.contains(path); }
    // One watch tick; ends when its probe (and re-fetch, if any) ended.
    QFuture<bool> pollRemoteForChange(const QString &path);

Q_SIGNALS:
    void changed();

private:
    struct FetchRun;
    void startAttempt(const std::shared_ptr<FetchRun> &run);
    void attemptFailed(const std::shared_ptr<FetchRun> &run, const RemoteFetchException &error);
    void askPrompt(const std::shared_ptr<FetchRun> &run, bool isRetry, std::function<void(bool answered)> next);
    bool isCurrent(const FetchRun &run) const;
    void finishRun(const std::shared_ptr<FetchRun> &run);
    void classifyAndStore(const QString &path, const RemoteFetchResult &result, RemoteContentKind kind);
    QFuture<bool> storeWrite(const QString &key, const QString &value);
    QFuture<bool> storeRemove(const QString &key);

    RemoteContentTarget *m_target = nullptr;
    std::unique_ptr<SecretStore> m_store;
    QHash<QString, RemoteCredential> m_session;
    QHash<QString, RemoteCredential> m_device;
    QHash<QString, TlsTrustEntry> m_tls;
    QSet<QString> m_remoteFolders;
    QHash<QString, RemoteFetchState> m_states;
    QHash<QString, std::shared_ptr<CancelToken>> m_tokens;
    QHash<QString, quint64> m_generations;
    QHash<QString, QTimer *> m_watchTimers;
    QHash<QString, RemoteStat> m_lastStats;
    HostKeyCheck m_hostKeyCheck;
    int m_stepTimeoutMs = kRemoteStepTimeoutMs;
};

} // namespace pelidorn
