// The protocol clients the dispatch knows. A client is plugged in with one line here.

#include "remote/remote_fetch.h"
#include "remote/ssh/sftp_client.h"

namespace pelidorn {

void registerBuiltInRemoteClients() {
    registerRemoteClient(RemoteProtocol::sftp, sftpRemoteClient());
}

} // namespace pelidorn
