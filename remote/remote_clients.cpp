// The protocol clients the dispatch knows. A client is plugged in with one line here.

#include "remote/ftp_client.h"
#include "remote/remote_fetch.h"

namespace pelidorn {

void registerBuiltInRemoteClients() {
    registerRemoteClient(RemoteProtocol::ftp, ftpRemoteClient());
}

} // namespace pelidorn
