#include "remote/remote_folder_source.h"

#include "engine/logging.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QPointer>

namespace pelidorn {

QString sshChildPath(const SshLocation &folder, const QString &name) {
    QString host = folder.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + folder.host + QLatin1Char(']') : folder.host;
    QString path = QStringLiteral("scp://") + folder.user + QLatin1Char('@') + host;
    if (folder.port != 22)
        path += QLatin1Char(':') + QString::number(folder.port);
    QString dir = folder.path;
    if (!dir.startsWith(QLatin1Char('/')))
        dir.prepend(QLatin1Char('/'));
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return path + dir + name;
}

RemoteLocation RemoteFolderSource::locationForChild(const QString &pathText) const {
    const auto parsed = parseRemoteLocation(pathText);
    if (parsed && parsed->index() == location.index())
        return *parsed;
    return location;
}

QFuture<FolderEntryList> RemoteFolderSource::list(const QString &pathText) const {
    const RemoteLocation folder = locationForChild(pathText);
    RemoteFetchRequest request{folder};
    request.credential = credential;
    request.hostKeyCheck = hostKeyCheck;
    request.stepTimeoutMs = stepTimeoutMs;
    QFutureInterface<FolderEntryList> promise;
    promise.reportStarted();
    const QFuture<QList<RemoteListEntry>> listing = dispatchList(request);
    auto *watcher = new QFutureWatcher<QList<RemoteListEntry>>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, folder, promise]() mutable {
        watcher->deleteLater();
        try {
            FolderEntryList out;
            for (const RemoteListEntry &e : watcher->future().result()) {
                FolderEntry entry;
                entry.name = e.name;
                entry.path = dispatchChildPath(folder, e).value_or(e.name);
                entry.isDirectory = e.isDirectory;
                entry.status = DiffStatus::same;
                entry.size = e.size;
                if (e.modified)
                    entry.modified = *e.modified;
                out.append(FolderEntry::make(std::move(entry)));
            }
            promise.reportResult(out);
        } catch (const RemoteFetchException &e) {
            promise.reportException(e);
        }
        promise.reportFinished();
    });
    watcher->setFuture(listing);
    return promise.future();
}

QFuture<std::optional<RemoteFolderSource>> openRemoteFolderSource(RemoteSourceService &service, const QString &path,
                                                                  const CredentialPrompt &prompt) {
    const auto location = parseRemoteLocation(path);
    if (!location || !(std::holds_alternative<S3Location>(*location) || std::holds_alternative<FtpLocation>(*location) ||
                       std::holds_alternative<SshLocation>(*location)))
        return finishedFuture(std::optional<RemoteFolderSource>());
    RemoteFolderSource source;
    source.rootPath = path;
    source.location = *location;
    source.hostKeyCheck = service.hostKeyCheck();
    const RemoteFetchRequest defaults = service.requestFor(*location);
    source.credential = defaults.credential;
    source.stepTimeoutMs = defaults.stepTimeoutMs;
    const QString key = credentialKey(*location);
    // A NoCredential chosen earlier in this run (public or anonymous access) is taken as it is.
    if (!std::holds_alternative<NoCredential>(source.credential) || service.hasSessionCredential(key))
        return finishedFuture(std::optional<RemoteFolderSource>(source));

    QFutureInterface<std::optional<RemoteFolderSource>> promise;
    promise.reportStarted();
    auto *watcher = new QFutureWatcher<std::optional<CredentialPromptResult>>(&service);
    QPointer<RemoteSourceService> guard(&service);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &service, [=]() mutable {
        watcher->deleteLater();
        std::optional<CredentialPromptResult> answer;
        try {
            answer = watcher->future().result();
        } catch (const std::exception &e) {
            // A prompt that failed counts as no answer; the reason goes to the log.
            logWarning(QStringLiteral("Credential prompt failed"), QString::fromUtf8(e.what()));
        }
        if (!answer || !guard) {
            promise.reportResult(std::nullopt);
            promise.reportFinished();
            return;
        }
        source.credential = answer->credential;
        auto remembered = guard->rememberCredential(key, answer->credential, answer->scope);
        auto *w2 = new QFutureWatcher<bool>(guard.data());
        QObject::connect(w2, &QFutureWatcherBase::finished, guard.data(), [=]() mutable {
            w2->deleteLater();
            try {
                (void)w2->future().result();
                promise.reportResult(source);
            } catch (const SecretStoreError &e) {
                promise.reportException(SecretStoreException(e.message()));
            }
            promise.reportFinished();
        });
        w2->setFuture(remembered);
    });
    watcher->setFuture(prompt(*location, false));
    return promise.future();
}

} // namespace pelidorn
