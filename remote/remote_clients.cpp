// The protocol clients the dispatch knows. A client is plugged in with one line here.

#include "remote/cloud_storage.h"
#include "remote/http_client.h"
#include "remote/ftp_client.h"
#include "remote/remote_fetch.h"
#include "remote/ssh/sftp_client.h"

namespace pelidorn {

void registerBuiltInRemoteClients() {
    registerRemoteClient(RemoteProtocol::http, RemoteProtocolClient{fetchHttpFile, statHttpFile, {}, {}});
    registerRemoteClient(RemoteProtocol::s3, s3RemoteClient());
    registerRemoteClient(RemoteProtocol::gcs, gcsRemoteClient());
    registerRemoteClient(RemoteProtocol::azureBlob, azureRemoteClient());
    registerRemoteClient(RemoteProtocol::sftp, sftpRemoteClient());
    registerRemoteClient(RemoteProtocol::ftp, ftpRemoteClient());
}

} // namespace pelidorn
