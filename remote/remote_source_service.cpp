#include "remote/remote_source_service.h"

#include "engine/logging.h"
#include "engine/text_decoding.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>

namespace pelidorn {

QString enumName(RemoteFetchPhase phase) {
    switch (phase) {
    case RemoteFetchPhase::idle: return QStringLiteral("idle");
    case RemoteFetchPhase::fetching: return QStringLiteral("fetching");
    case RemoteFetchPhase::success: return QStringLiteral("success");
    case RemoteFetchPhase::error: return QStringLiteral("error");
    }
    return QStringLiteral("idle");
}

QString enumName(RemoteContentKind kind) {
    return kind == RemoteContentKind::text ? QStringLiteral("text") : QStringLiteral("binary");
}

RemoteContentTarget::~RemoteContentTarget() = default;

CredentialPrompt noCredentialPrompt() {
    return [](const RemoteLocation &, bool) { return finishedFuture(std::optional<CredentialPromptResult>()); };
}

RemoteContentKind classifyContentKind(const RemoteFetchResult &result) {
    if (result.contentType) {
        const QString type = result.contentType->toLower();
        for (const char *part : {"json", "xml", "javascript", "yaml", "x-www-form-urlencoded"})
            if (type.contains(QLatin1String(part)))
                return RemoteContentKind::text;
        if (type.startsWith(QLatin1String("text/")))
            return RemoteContentKind::text;
        if (type.startsWith(QLatin1String("image/")) || type.startsWith(QLatin1String("audio/")) ||
            type.startsWith(QLatin1String("video/")) || type == QLatin1String("application/pdf") ||
            type == QLatin1String("application/octet-stream") || type == QLatin1String("application/zip"))
            return RemoteContentKind::binary;
    }
    const QByteArray head = result.bytes.left(8192);
    return head.contains('\0') ? RemoteContentKind::binary : RemoteContentKind::text;
}

bool hasRemoteChanged(const RemoteStat &current, const RemoteStat &last) {
    if (current.etag && last.etag)
        return *current.etag != *last.etag;
    if (current.lastModified && last.lastModified)
        return *current.lastModified != *last.lastModified;
    if (!current.size)
        return true;
    return !(last.size && *last.size == *current.size);
}

bool denotesFolder(const RemoteLocation &location) {
    if (const auto *s3 = std::get_if<S3Location>(&location))
        return s3->key.isEmpty() || s3->key.endsWith(QLatin1Char('/'));
    if (const auto *ftp = std::get_if<FtpLocation>(&location))
        return ftp->path.isEmpty() || ftp->path.endsWith(QLatin1Char('/'));
    return false;
}

namespace {

template <typename T> QFuture<T> failedWith(const QException &e) {
    QFutureInterface<T> p;
    p.reportStarted();
    p.reportException(e);
    p.reportFinished();
    return p.future();
}

SecretStoreException storeUnavailable() {
    return SecretStoreException(QStringLiteral("No secure store is available on this device; the credential is kept "
                                               "for this session only."));
}

// The text of a store failure carried by a future.
template <typename T> std::optional<QString> storeFailure(QFuture<T> future) {
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>)
            (void)future.result();
    } catch (const SecretStoreError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

} // namespace

// ---- Construction and maps --------------------------------------------------------------------

RemoteSourceService::RemoteSourceService(RemoteContentTarget *target, std::unique_ptr<SecretStore> store,
                                         QObject *parent)
    : QObject(parent), m_target(target), m_store(std::move(store)) {}

RemoteSourceService::RemoteSourceService(QObject *parent) : QObject(parent) {}

RemoteSourceService::~RemoteSourceService() {
    for (const auto &token : std::as_const(m_tokens))
        cancelFetch(*token);
}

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

// ---- Secure store -----------------------------------------------------------------------------

QFuture<bool> RemoteSourceService::storeWrite(const QString &key, const QString &value) {
    if (!m_store)
        return failedWith<bool>(storeUnavailable());
    return m_store->write(key, value);
}

QFuture<bool> RemoteSourceService::storeRemove(const QString &key) {
    if (!m_store)
        return failedWith<bool>(storeUnavailable());
    return m_store->remove(key);
}

QFuture<bool> RemoteSourceService::loadStoredRemoteSecrets() {
    if (!m_store)
        return failedWith<bool>(storeUnavailable());
    QFutureInterface<bool> promise;
    promise.reportStarted();
    whenFinished(this, m_store->readAll(), [this, promise](QFuture<QMap<QString, QString>> f) mutable {
        QMap<QString, QString> entries;
        try {
            entries = f.result();
        } catch (const SecretStoreError &e) {
            promise.reportException(SecretStoreException(e.message()));
            promise.reportFinished();
            return;
        }
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("cred::"))) {
                if (const auto credential = credentialFromJsonText(it.value()))
                    m_device.insert(it.key().mid(6), *credential);
            } else if (it.key().startsWith(QLatin1String("tls::"))) {
                // Kept under the host the entry itself names.
                if (const auto entry = tlsTrustEntryFromJsonText(it.value()))
                    m_tls.insert(entry->host, *entry);
            }
        }
        Q_EMIT changed();
        promise.reportResult(true);
        promise.reportFinished();
    });
    return promise.future();
}

QFuture<bool> RemoteSourceService::rememberCredential(const QString &credentialKey, const RemoteCredential &credential,
                                                      RememberScope scope) {
    if (scope == RememberScope::none)
        return finishedFuture(true);
    m_session.insert(credentialKey, credential);
    if (scope == RememberScope::session)
        return finishedFuture(true);
    m_device.insert(credentialKey, credential);
    const auto json = credentialToJson(credential);
    if (!json)
        return finishedFuture(true);
    return storeWrite(QStringLiteral("cred::") + credentialKey, QString::fromStdString(json->dump()));
}

QFuture<bool> RemoteSourceService::forgetStoredCredential(const QString &credentialKey) {
    m_device.remove(credentialKey);
    m_session.remove(credentialKey);
    QFutureInterface<bool> promise;
    promise.reportStarted();
    whenFinished(this, storeRemove(QStringLiteral("cred::") + credentialKey), [this, promise](QFuture<bool> f) mutable {
        Q_EMIT changed();
        try {
            promise.reportResult(f.result());
        } catch (const SecretStoreError &e) {
            promise.reportException(SecretStoreException(e.message()));
        }
        promise.reportFinished();
    });
    return promise.future();
}

QFuture<bool> RemoteSourceService::forgetAllStoredCredentials() {
    const QStringList keys = m_device.keys();
    QFutureInterface<bool> promise;
    promise.reportStarted();
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [this, keys, promise, step](int i) mutable {
        if (i >= keys.size()) {
            m_device.clear();
            Q_EMIT changed();
            promise.reportResult(true);
            promise.reportFinished();
            *step = nullptr; // breaks the cycle
            return;
        }
        m_session.remove(keys[i]);
        whenFinished(this, storeRemove(QStringLiteral("cred::") + keys[i]), [=](QFuture<bool> f) mutable {
            if (const auto failure = storeFailure(f)) {
                promise.reportException(SecretStoreException(*failure));
                promise.reportFinished();
                *step = nullptr;
                return;
            }
            (*step)(i + 1);
        });
    };
    (*step)(0);
    return promise.future();
}

QFuture<bool> RemoteSourceService::saveTlsTrust(const TlsTrustEntry &entry) {
    m_tls.insert(entry.host, entry);
    QFutureInterface<bool> promise;
    promise.reportStarted();
    whenFinished(this, storeWrite(QStringLiteral("tls::") + entry.host,
                                  QString::fromStdString(tlsTrustEntryToJson(entry).dump())),
                 [this, promise](QFuture<bool> f) mutable {
                     Q_EMIT changed();
                     const auto failure = storeFailure(f);
                     if (failure)
                         promise.reportException(SecretStoreException(*failure));
                     else
                         promise.reportResult(true);
                     promise.reportFinished();
                 });
    return promise.future();
}

QFuture<bool> RemoteSourceService::forgetTlsTrust(const QString &host) {
    m_tls.remove(host);
    QFutureInterface<bool> promise;
    promise.reportStarted();
    whenFinished(this, storeRemove(QStringLiteral("tls::") + host), [this, promise](QFuture<bool> f) mutable {
        Q_EMIT changed();
        if (const auto failure = storeFailure(f))
            promise.reportException(SecretStoreException(*failure));
        else
            promise.reportResult(true);
        promise.reportFinished();
    });
    return promise.future();
}

// ---- Fetch state ------------------------------------------------------------------------------

RemoteFetchState RemoteSourceService::fetchStateOf(const QString &path) const {
    return m_states.value(path, RemoteFetchState::idle());
}

bool RemoteSourceService::isRemoteFetched(const QString &path) const {
    return fetchStateOf(path).phase == RemoteFetchPhase::success;
}

void RemoteSourceService::setFetchState(const QString &path, const RemoteFetchState &state) {
    m_states.insert(path, state);
    Q_EMIT changed();
}

std::optional<RemoteStat> RemoteSourceService::lastStatOf(const QString &path) const {
    if (const auto it = m_lastStats.constFind(path); it != m_lastStats.constEnd())
        return *it;
    return std::nullopt;
}

void RemoteSourceService::addRemoteFolder(const QString &path) {
    m_remoteFolders.insert(path);
}

void RemoteSourceService::cancelRemoteFetch(const QString &path) {
    // A newer generation makes every pending step of the old fetch drop its writes.
    ++m_generations[path];
    if (const auto token = m_tokens.take(path))
        cancelFetch(*token);
    setFetchState(path, RemoteFetchState::idle());
}

RemoteFetchRequest RemoteSourceService::requestFor(const RemoteLocation &location) const {
    RemoteFetchRequest request{location};
    request.credential = credentialFor(credentialKey(location)).value_or(RemoteCredential(NoCredential{}));
    if (const auto *http = std::get_if<HttpLocation>(&location))
        request.tlsTrust = tlsTrustFor(http->uri.host());
    request.hostKeyCheck = m_hostKeyCheck;
    request.stepTimeoutMs = m_stepTimeoutMs;
    return request;
}

void RemoteSourceService::classifyAndStore(const QString &path, const RemoteFetchResult &result,
                                           RemoteContentKind kind) {
    if (!m_target)
        return;
    m_target->setSideBytes(path, result.bytes);
    if (kind == RemoteContentKind::text)
        m_target->setDocumentLines(path, detectAndDecodeText(result.bytes).lines);
    else
        m_target->discardDocumentEdits(path);
}

// ---- fetchRemote ------------------------------------------------------------------------------

struct RemoteSourceService::FetchRun {
    QString path;
    RemoteLocation location;
    QString key;
    RemoteCredential credential = NoCredential{};
    CredentialPrompt prompt;
    bool prompted = false;
    bool lastTls = false; // the last answer carried a TLS choice
    int attempt = 0;
    quint64 generation = 0;
    std::shared_ptr<CancelToken> token;
    QFutureInterface<bool> promise;
};

bool RemoteSourceService::isCurrent(const FetchRun &run) const {
    return m_generations.value(run.path) == run.generation;
}

void RemoteSourceService::finishRun(const std::shared_ptr<FetchRun> &run) {
    run->promise.reportResult(true);
    run->promise.reportFinished();
}

QFuture<bool> RemoteSourceService::fetchRemote(const QString &path, const CredentialPrompt &prompt) {
    auto run = std::make_shared<FetchRun>();
    run->path = path;
    run->prompt = prompt;
    run->promise.reportStarted();
    const QFuture<bool> future = run->promise.future();

    const auto location = parseRemoteLocation(path);
    if (!location) {
        RemoteFetchState state;
        state.phase = RemoteFetchPhase::error;
        state.errorKind = RemoteFetchErrorKind::unknown;
        state.message = QStringLiteral("Not a recognised remote path");
        setFetchState(path, state);
        finishRun(run);
        return future;
    }
    run->location = *location;
    if (denotesFolder(*location)) {
        m_remoteFolders.insert(path);
        setFetchState(path, RemoteFetchState::idle());
        finishRun(run);
        return future;
    }
    // A running fetch of the path is superseded: its token is cancelled and its late steps
    // see a newer generation and write nothing.
    run->generation = ++m_generations[path];
    if (const auto token = m_tokens.take(path))
        cancelFetch(*token);
    run->key = credentialKey(*location);
    run->credential = credentialFor(run->key).value_or(RemoteCredential(NoCredential{}));

    if (std::holds_alternative<NoCredential>(run->credential) && !std::holds_alternative<HttpLocation>(*location)) {
        askPrompt(run, false, [this, run](bool answered) {
            if (answered)
                startAttempt(run);
        });
        return future;
    }
    startAttempt(run);
    return future;
}

// Asks the prompt and remembers its answer; next(false) after the run ended (declined, superseded
// or a store failure).
void RemoteSourceService::askPrompt(const std::shared_ptr<FetchRun> &run, bool isRetry,
                                    std::function<void(bool)> next) {
    whenFinished(this, run->prompt(run->location, isRetry),
                 [this, run, next](QFuture<std::optional<CredentialPromptResult>> f) {
                     if (!isCurrent(*run)) {
                         finishRun(run);
                         return;
                     }
                     std::optional<CredentialPromptResult> answer;
                     try {
                         answer = f.result();
                     } catch (const std::exception &e) {
                         // A prompt that failed counts as no answer; the reason goes to the log.
                         logWarning(QStringLiteral("Credential prompt failed"), QString::fromUtf8(e.what()));
                         answer.reset();
                     }
                     if (!answer) {
                         setFetchState(run->path, RemoteFetchState::idle());
                         finishRun(run);
                         return;
                     }
                     run->credential = answer->credential;
                     run->prompted = true;
                     auto afterTls = [this, run, next, answer](std::optional<QString> storeError) {
                         if (!isCurrent(*run)) {
                             finishRun(run);
                             return;
                         }
                         if (storeError) {
                             // The credential is in the session map and works for this run; the
                             // store's message is what the user sees.
                             RemoteFetchState state;
                             state.phase = RemoteFetchPhase::error;
                             state.errorKind = RemoteFetchErrorKind::unknown;
                             state.message = *storeError;
                             setFetchState(run->path, state);
                             run->promise.reportException(SecretStoreException(*storeError));
                             run->promise.reportFinished();
                             return;
                         }
                         run->lastTls = answer->tls.has_value();
                         next(true);
                     };
                     whenFinished(this, rememberCredential(run->key, answer->credential, answer->scope),
                                  [this, run, answer, afterTls](QFuture<bool> remembered) {
                                      if (const auto error = storeFailure(remembered)) {
                                          afterTls(error);
                                          return;
                                      }
                                      if (!answer->tls) {
                                          afterTls(std::nullopt);
                                          return;
                                      }
                                      whenFinished(this, saveTlsTrust(*answer->tls),
                                                   [afterTls](QFuture<bool> saved) { afterTls(storeFailure(saved)); });
                                  });
                 });
}

void RemoteSourceService::startAttempt(const std::shared_ptr<FetchRun> &run) {
    ++run->attempt;
    auto token = std::make_shared<CancelToken>();
    run->token = token;
    m_tokens.insert(run->path, token);
    m_states.insert(run->path, RemoteFetchState::fetching(0.0));
    Q_EMIT changed();

    RemoteFetchRequest request = requestFor(run->location);
    request.credential = run->credential;
    request.cancel = token;
    QPointer<RemoteSourceService> self(this);
    const QString path = run->path;
    request.progress = [self, path, token](double fraction) {
        // Clients may report from their worker thread; the state is written on the service's.
        QMetaObject::invokeMethod(
            self.data(),
            [self, path, token, fraction] {
                if (self && self->m_tokens.value(path) == token && !token->cancelled.load())
                    self->setFetchState(path, RemoteFetchState::fetching(fraction));
            },
            Qt::AutoConnection);
    };
    if (!self)
        return;

    whenFinished(this, dispatchFetch(request), [this, run, token](QFuture<RemoteFetchResult> f) {
        // Only the fetch whose token is still the path's may write: a superseded fetch that
        // completes late leaves the newer fetch's token and state alone.
        if (!isCurrent(*run) || m_tokens.value(run->path) != token) {
            finishRun(run);
            return;
        }
        m_tokens.remove(run->path);
        RemoteFetchResult result;
        try {
            result = f.result();
        } catch (const RemoteFetchException &e) {
            attemptFailed(run, e);
            return;
        } catch (const std::exception &e) {
            RemoteFetchState state;
            state.phase = RemoteFetchPhase::error;
            state.errorKind = RemoteFetchErrorKind::unknown;
            state.message = QString::fromUtf8(e.what());
            setFetchState(run->path, state);
            finishRun(run);
            return;
        }
        if (token->cancelled.load()) {
            setFetchState(run->path, RemoteFetchState::idle());
            finishRun(run);
            return;
        }
        const RemoteContentKind kind = classifyContentKind(result);
        classifyAndStore(run->path, result, kind);
        m_lastStats.insert(run->path, remoteStatOf(result));
        RemoteFetchState state;
        state.phase = RemoteFetchPhase::success;
        state.progress = 1.0;
        state.contentType = result.contentType;
        state.contentKind = kind;
        setFetchState(run->path, state);
        finishRun(run);
    });
}

void RemoteSourceService::attemptFailed(const std::shared_ptr<FetchRun> &run, const RemoteFetchException &error) {
    if (error.kind() == RemoteFetchErrorKind::cancelled) {
        setFetchState(run->path, RemoteFetchState::idle());
        finishRun(run);
        return;
    }
    if (error.kind() == RemoteFetchErrorKind::isDirectory) {
        m_remoteFolders.insert(run->path);
        setFetchState(run->path, RemoteFetchState::idle());
        finishRun(run);
        return;
    }
    auto errorState = [](const RemoteFetchException &e, bool withStatus) {
        RemoteFetchState state;
        state.phase = RemoteFetchPhase::error;
        state.errorKind = e.kind();
        state.message = e.message();
        if (withStatus)
            state.httpStatus = e.httpStatus();
        return state;
    };
    const bool retryable =
        error.kind() == RemoteFetchErrorKind::unauthorized || error.kind() == RemoteFetchErrorKind::tlsUntrusted;
    if (!retryable || run->attempt >= 3) {
        setFetchState(run->path, errorState(error, true));
        finishRun(run);
        return;
    }
    askPrompt(run, run->prompted, [this, run, error, errorState](bool answered) {
        if (!answered)
            return;
        if (error.kind() == RemoteFetchErrorKind::tlsUntrusted && !run->lastTls) {
            setFetchState(run->path, errorState(error, false));
            finishRun(run);
            return;
        }
        startAttempt(run);
    });
}

// ---- Watching ---------------------------------------------------------------------------------

void RemoteSourceService::startWatchingRemote(const QString &path, int intervalMs) {
    if (QTimer *old = m_watchTimers.take(path)) {
        old->stop();
        old->deleteLater();
    }
    auto *timer = new QTimer(this);
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, [this, path] { pollRemoteForChange(path); });
    timer->start();
    m_watchTimers.insert(path, timer);
    Q_EMIT changed();
}

void RemoteSourceService::stopWatchingRemote(const QString &path) {
    QTimer *timer = m_watchTimers.take(path);
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    Q_EMIT changed();
}

QFuture<bool> RemoteSourceService::pollRemoteForChange(const QString &path) {
    if (m_tokens.contains(path))
        return finishedFuture(false);
    const auto location = parseRemoteLocation(path);
    if (!location)
        return finishedFuture(false);
    QFutureInterface<bool> promise;
    promise.reportStarted();
    whenFinished(this, dispatchStat(requestFor(*location)), [this, path, promise](QFuture<RemoteStat> f) mutable {
        RemoteStat current;
        try {
            current = f.result();
        } catch (const std::exception &e) {
            // An offline server or a refused credential waits for the next tick.
            logRecord(LogLevel::all, QStringLiteral("Remote file watch: %1").arg(path), QString::fromUtf8(e.what()));
            promise.reportResult(false);
            promise.reportFinished();
            return;
        }
        const auto last = lastStatOf(path);
        if (last && !hasRemoteChanged(current, *last)) {
            promise.reportResult(false);
            promise.reportFinished();
            return;
        }
        whenFinished(this, fetchRemote(path, noCredentialPrompt()), [promise](QFuture<bool>) mutable {
            promise.reportResult(true);
            promise.reportFinished();
        });
    });
    return promise.future();
}

} // namespace pelidorn
