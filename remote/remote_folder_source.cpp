/*
 * Lists remote folders through the protocol dispatch and obtains the credential this needs.
 * openRemoteFolderSource turns a path into a source, prompting when no credential is known;
 * listRemoteRoot then lists that source's root and prompts again when the server refuses. Both
 * pass an answer to the service to be remembered before going on, so the source handed back
 * carries the credential in use. The work is a chain of future callbacks, and the service is held
 * by QPointer because it may be destroyed between two of them.
 */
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
    // The root folder "/" already ends in a slash and must not get a second one.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return path + dir + name;
}

// Accepts the text only when it parses to the same kind of location as the source. Anything else,
// such as a bare name from a client without childPath, falls back to the source's own location.
RemoteLocation RemoteFolderSource::locationForChild(const QString &pathText) const {
    const auto parsed = parseRemoteLocation(pathText);
    if (parsed && parsed->index() == location.index())
        return *parsed;
    return location;
}

QFuture<FolderEntryList> RemoteFolderSource::list(const QString &pathText, std::shared_ptr<CancelToken> cancel) const {
    const RemoteLocation folder = locationForChild(pathText);
    RemoteFetchRequest request{folder};
    request.credential = credential;
    request.hostKeyCheck = hostKeyCheck;
    request.stepTimeoutMs = stepTimeoutMs;
    request.cancel = std::move(cancel);
    QFutureInterface<FolderEntryList> promise;
    promise.reportStarted();
    const QFuture<QList<RemoteListEntry>> listing = dispatchList(request);
    // The watcher has no parent and frees itself once finished. Its signal is delivered through
    // the event loop of the calling thread, so that thread must run one.
    auto *watcher = new QFutureWatcher<QList<RemoteListEntry>>;
    // The folder and the promise are captured by value, so the callback does not depend on this
    // source still existing. Copies of the promise share one state, so the future returned below
    // sees the result.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, folder, promise]() mutable {
        watcher->deleteLater();
        try {
            FolderEntryList out;
            // result() rethrows the failure stored in the listing, which leads to the handlers
            // below.
            for (const RemoteListEntry &e : watcher->future().result()) {
                FolderEntry entry;
                entry.name = e.name;
                entry.path = dispatchChildPath(folder, e).value_or(e.name);
                entry.isDirectory = e.isDirectory;
                // Nothing is compared while listing, so entries start out as the same.
                entry.status = DiffStatus::same;
                entry.size = e.size;
                if (e.modified)
                    entry.modified = *e.modified;
                out.append(FolderEntry::make(std::move(entry)));
            }
            promise.reportResult(out);
        } catch (const RemoteFetchException &e) {
            promise.reportException(e);
        } catch (const std::exception &e) {
            // Other exceptions are wrapped, so callers of list need to handle just one failure
            // type.
            promise.reportException(RemoteFetchException(RemoteFetchErrorKind::unknown, QString::fromUtf8(e.what())));
        }
        promise.reportFinished();
    });
    // Set after the connection, so a listing that has already finished still triggers the
    // callback.
    watcher->setFuture(listing);
    return promise.future();
}

namespace {

// One root listing with its tries.
struct RootRun {
    QPointer<RemoteSourceService> service;
    RemoteFolderSource source;
    CredentialPrompt prompt;
    std::shared_ptr<CancelToken> cancel;
    // Shared by the tries; it must be finished exactly once, by a successful listing or by fail.
    QFutureInterface<RemoteFolderListing> promise;
    int attempt = 0;

    void fail(const QException &e) {
        promise.reportException(e);
        promise.reportFinished();
    }
};

// Declared ahead because tryRoot and askAgain call each other.
void tryRoot(const std::shared_ptr<RootRun> &run);

// The server refused the credential: ask again, remember the answer and try once more.
void askAgain(const std::shared_ptr<RootRun> &run, const RemoteFetchException &refusal) {
    // The prompted flag tells the prompt whether the refused credential was itself typed in by the
    // user.
    whenFinished(run->service.data(), run->prompt(run->source.location, run->source.prompted),
             [run, refusal](QFuture<std::optional<CredentialPromptResult>> f) {
                 std::optional<CredentialPromptResult> answer;
                 try {
                     answer = f.result();
                 } catch (const std::exception &e) {
                     logWarning(QStringLiteral("Credential prompt failed"), QString::fromUtf8(e.what()));
                 }
                 // A dismissed or failed prompt, a destroyed service or a cancelled run ends with
                 // the server's original refusal, which explains more than a missing answer would.
                 if (!answer || !run->service || (run->cancel && run->cancel->cancelled.load())) {
                     run->fail(refusal);
                     return;
                 }
                 // Stored in the source before the retry, because list takes its credential from
                 // there and a successful run returns this same source.
                 run->source.credential = answer->credential;
                 run->source.prompted = true;
                 whenFinished(run->service.data(),
                          run->service->rememberCredential(credentialKey(run->source.location), answer->credential,
                                                           answer->scope),
                          [run](QFuture<bool> remembered) {
                              try {
                                  (void)remembered.result();
                              } catch (const SecretStoreError &e) {
                                  // The answer still holds for this run; the store's failure is
                                  // what the user is told.
                                  run->fail(RemoteFetchException(RemoteFetchErrorKind::unknown, e.message()));
                                  // Without this return the promise would be finished here and the
                                  // run would still try again.
                                  return;
                              }
                              tryRoot(run);
                          });
             });
}

// Lists the root once. A refusal on attempt 1 or 2 leads to a prompt and another try, while one on
// attempt 3 is final, so a run makes at most three listings and two prompts. Failures other than
// unauthorized end it at once.
void tryRoot(const std::shared_ptr<RootRun> &run) {
    ++run->attempt;
    whenFinished(run->service.data(), run->source.list(run->source.rootPath, run->cancel),
             [run](QFuture<FolderEntryList> f) {
                 try {
                     // The source is copied as it now stands, with the credential that worked, so
                     // later listings of subfolders need no new prompt.
                     run->promise.reportResult(RemoteFolderListing{run->source, f.result()});
                     run->promise.reportFinished();
                 } catch (const RemoteFetchException &e) {
                     if (e.kind() == RemoteFetchErrorKind::unauthorized && run->attempt < 3 && run->service)
                         askAgain(run, e);
                     else
                         run->fail(e);
                 }
             });
}

} // namespace

QFuture<RemoteFolderListing> listRemoteRoot(RemoteSourceService &service, const RemoteFolderSource &source,
                                            const CredentialPrompt &prompt, std::shared_ptr<CancelToken> cancel) {
    auto run = std::make_shared<RootRun>();
    run->service = &service;
    run->source = source;
    run->prompt = prompt ? prompt : noCredentialPrompt();
    run->cancel = std::move(cancel);
    run->promise.reportStarted();
    const QFuture<RemoteFolderListing> future = run->promise.future();
    // The callbacks hold the shared run, which keeps it alive after this function returns.
    tryRoot(run);
    return future;
}

QFuture<std::optional<RemoteFolderSource>> openRemoteFolderSource(RemoteSourceService &service, const QString &path,
                                                                  const CredentialPrompt &prompt) {
    const auto location = parseRemoteLocation(path);
    // Text that is no remote location, or one of another protocol, gives an empty result instead
    // of a failure.
    if (!location || !(std::holds_alternative<S3Location>(*location) || std::holds_alternative<FtpLocation>(*location) ||
                       std::holds_alternative<SshLocation>(*location)))
        return finishedFuture(std::optional<RemoteFolderSource>());
    RemoteFolderSource source;
    source.rootPath = path;
    source.location = *location;
    source.hostKeyCheck = service.hostKeyCheck();
    // The service's defaults for this location supply any known credential and the step time-out.
    const RemoteFetchRequest defaults = service.requestFor(*location);
    source.credential = defaults.credential;
    source.stepTimeoutMs = defaults.stepTimeoutMs;
    const QString key = credentialKey(*location);
    // A NoCredential chosen earlier in this run (public or anonymous access) is taken as it is.
    if (!std::holds_alternative<NoCredential>(source.credential) || service.hasSessionCredential(key))
        return finishedFuture(std::optional<RemoteFolderSource>(source));

    QFutureInterface<std::optional<RemoteFolderSource>> promise;
    promise.reportStarted();
    // The service is both the watcher's parent and the connection's context, so the callback
    // cannot run after the service is gone.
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
        // Without an answer there is no source to open, which is reported as an empty result and
        // not as a failure.
        if (!answer || !guard) {
            promise.reportResult(std::nullopt);
            promise.reportFinished();
            return;
        }
        // The source must be complete before the inner callback is created, since that one
        // captures its own copy.
        source.credential = answer->credential;
        source.prompted = true;
        auto remembered = guard->rememberCredential(key, answer->credential, answer->scope);
        auto *w2 = new QFutureWatcher<bool>(guard.data());
        QObject::connect(w2, &QFutureWatcherBase::finished, guard.data(), [=]() mutable {
            w2->deleteLater();
            try {
                (void)w2->future().result();
                // Reported only once the credential has been remembered, so a caller never gets
                // the source while the store is still at work.
                promise.reportResult(source);
            } catch (const SecretStoreError &e) {
                promise.reportException(SecretStoreException(e.message()));
            }
            promise.reportFinished();
        });
        w2->setFuture(remembered);
    });
    // False because no credential has been refused yet. The prompt is called as given, so it must
    // not be empty when this point is reached.
    watcher->setFuture(prompt(*location, false));
    return promise.future();
}

} // namespace pelidorn
