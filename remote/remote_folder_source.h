#pragma once
// Remote folders on a side of a folder comparison: an S3 prefix, an FTP(S) folder or an SSH
// folder. A source lists one level at a time through the protocol's client (dispatchList) and
// names each entry with the path text that lists or fetches it again (dispatchChildPath).

#include "engine/folder_compare.h"
#include "remote/remote_fetch.h"
#include "remote/remote_source_service.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace pelidorn {

struct RemoteFolderSource {
    QString rootPath; // the path text the source was opened for
    RemoteLocation location;
    RemoteCredential credential = NoCredential{};
    HostKeyCheck hostKeyCheck; // SSH
    int stepTimeoutMs = kRemoteStepTimeoutMs;
    bool prompted = false; // the credential is the user's answer to the prompt

    const QString &folderRootPath() const { return rootPath; }
    // The text as a location of the source's own kind, else the source's own location.
    RemoteLocation locationForChild(const QString &pathText) const;
    // The entries directly inside the folder the path text names, in listing order, each with
    // status same and no children. Fails with RemoteFetchException (cancelled once the token is).
    QFuture<FolderEntryList> list(const QString &pathText, std::shared_ptr<CancelToken> cancel = {}) const;
};

// A root listing and the source that made it (its credential may be a newer answer).
struct RemoteFolderListing {
    RemoteFolderSource source;
    FolderEntryList entries;
};

// Lists the source's root. When the server refuses the credential, the prompt is asked again (as
// a retry once the user has answered before), the answer remembered as chosen and the listing
// tried again, three tries in all; a declined prompt leaves the refusal as the failure.
QFuture<RemoteFolderListing> listRemoteRoot(RemoteSourceService &service, const RemoteFolderSource &source,
                                            const CredentialPrompt &prompt, std::shared_ptr<CancelToken> cancel);

// For an S3, FTP(S) or SSH folder path: the source with the location's credential; without one
// (and none chosen earlier in this run) the prompt is asked once, its answer remembered as chosen,
// and a declined prompt gives none. Other kinds give none.
QFuture<std::optional<RemoteFolderSource>> openRemoteFolderSource(RemoteSourceService &service, const QString &path,
                                                                  const CredentialPrompt &prompt);

// "scp://user@host[:port]" + the folder's path + "/" when missing + the name.
QString sshChildPath(const SshLocation &folder, const QString &name);

} // namespace pelidorn
