#pragma once
// The console's way to the protocol clients: they live in libpelidorn_remote.so beside the
// executable, loaded on the first remote operand, so a comparison of local files starts without
// the network, TLS and key-store libraries.

#include "remote/remote_fetch.h"

#include <QFuture>

namespace pelidorn {

// dispatchFetch through the loaded library; a library that cannot be loaded fails the fetch with
// a message naming why.
QFuture<RemoteFetchResult> fetchThroughRemoteLibrary(const RemoteFetchRequest &request);

} // namespace pelidorn
