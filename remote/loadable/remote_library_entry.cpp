// The one entry of the remote library. The console links none of the protocol clients: it loads
// this library (and with it the network, TLS and key-store libraries) only when an operand is a
// remote location, so a comparison of local files never maps them.
#include "remote/remote_fetch.h"

extern "C" __attribute__((visibility("default"))) void
pelidorn_remote_dispatch_fetch(const pelidorn::RemoteFetchRequest *request,
                               QFuture<pelidorn::RemoteFetchResult> *result) {
    *result = pelidorn::dispatchFetch(*request);
}
