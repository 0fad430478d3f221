#include "app/cli_options.h"
#include "app/headless.h"
#include "app/single_instance.h"
#include "engine/local_names.h"
#include "engine/logging.h"
#include "engine/remote_path.h"
#include "semantic/install.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <malloc.h>
#include <optional>
#include <string>
#include <unistd.h>

using namespace pelidorn;

namespace {

// The folder of the running executable, where the build and the install put the window library.
std::string executableDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Loads the window library by its full path (never through the library search path, so nothing
// in the environment can put another library in its place) and runs its one entry.
int runWindow(int argc, char **argv) {
    const std::string library = executableDir() + "/libpelidorn_window.so";
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "Error: cannot load the window: %s\n", dlerror());
        return 2;
    }
    using Entry = int (*)(int, char **);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "pelidorn_window_main"));
    if (!entry) {
        std::fprintf(stderr, "Error: the window library has no entry: %s\n", dlerror());
        return 2;
    }
    // The library stays loaded until the process ends: Qt's own exit handlers may still reach it.
    return entry(argc, argv);
}

} // namespace

int main(int argc, char **argv) {
    installLocalNameCodec();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << fromLocalBytes(argv[i]);
    // The secrets now live in args only; other users can read the argument memory.
    if (args.contains(QStringLiteral("--headless")))
        wipeSecretArguments(argc, argv, defineCliOptions());

    if (args.contains(QStringLiteral("--headless"))) {
        // The console mode never needs a display. A comparison is one short run whose steps each
        // take and give back large blocks: kept by the allocator, a freed block serves the next
        // step instead of fresh pages, each of which costs a fault on first touch.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        installSemanticDiff();
        // Only a remote operand needs an application object: its download runs on the event loop
        // and the protocol library is found beside the executable. Local comparisons and the help
        // do without one (making it reads the locale's files and starts an event dispatcher,
        // a good share of a start).
        std::optional<QCoreApplication> app;
        if (std::any_of(args.begin(), args.end(), [](const QString &arg) { return isRemotePath(arg); }))
            app.emplace(argc, argv);
        setUpLogging(LoggingMode::headless);
        return runHeadless(args);
    }

    if (args.contains(QStringLiteral("--merge"))) {
        // A second start hands its merge to the window that already runs, without loading the
        // window at all, and ends with the outcome of the merge's tab there; when no window
        // answers, this process opens the merge itself.
        setUpLogging(LoggingMode::window);
        QCoreApplication app(argc, argv);
        const auto request = parseMergeArguments(args);
        if (!request)
            return 2;
        if (const auto exitCode = forwardToRunningInstance(*request))
            return *exitCode;
    }
    return runWindow(argc, argv);
}
