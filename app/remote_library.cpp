#include "app/remote_library.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>
#include <mutex>

namespace pelidorn {

namespace {

using FetchEntry = void (*)(const RemoteFetchRequest *, QFuture<RemoteFetchResult> *);

struct LoadedLibrary {
    FetchEntry fetch = nullptr;
    QString error;
};

// Loaded by its full path beside the executable (never through the library search path, so
// nothing in the environment can put another library in its place), once, and kept until the
// process ends: fetches still running and Qt's exit handlers may reach its code.
const LoadedLibrary &remoteLibrary() {
    static LoadedLibrary loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/libpelidorn_remote.so");
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loaded.error = QStringLiteral("cannot load the remote library: ") + QString::fromLocal8Bit(dlerror());
            return;
        }
        loaded.fetch = reinterpret_cast<FetchEntry>(dlsym(handle, "pelidorn_remote_dispatch_fetch"));
        if (!loaded.fetch)
            loaded.error = QStringLiteral("the remote library has no entry: ") + QString::fromLocal8Bit(dlerror());
    });
    return loaded;
}

} // namespace

QFuture<RemoteFetchResult> fetchThroughRemoteLibrary(const RemoteFetchRequest &request) {
    const LoadedLibrary &library = remoteLibrary();
    if (!library.fetch)
        return failedFuture<RemoteFetchResult>(RemoteFetchException(RemoteFetchErrorKind::unknown, library.error));
    QFuture<RemoteFetchResult> result;
    library.fetch(&request, &result);
    return result;
}

} // namespace pelidorn
