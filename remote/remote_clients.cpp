// The protocol clients the dispatch knows. A client is plugged in with one line here.

#include "remote/remote_fetch.h"

namespace pelidorn {

void registerBuiltInRemoteClients() {
}

} // namespace pelidorn
