// The protocol clients the dispatch knows. A client is plugged in with one line here.

#include "remote/cloud_storage.h"
#include "remote/http_client.h"
#include "remote/remote_fetch.h"

namespace pelidorn {

void registerBuiltInRemoteClients() {
    registerRemoteClient(RemoteProtocol::http, RemoteProtocolClient{fetchHttpFile, statHttpFile, {}, {}});
    registerRemoteClient(RemoteProtocol::s3, s3RemoteClient());
    registerRemoteClient(RemoteProtocol::gcs, gcsRemoteClient());
    registerRemoteClient(RemoteProtocol::azureBlob, azureRemoteClient());
}

} // namespace pelidorn
