#include "app/headless.h"
#include "app/single_instance.h"
#include "engine/logging.h"
#include "semantic/install.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace pelidorn;

int main(int argc, char **argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    installSemanticDiff();

    if (args.contains(QStringLiteral("--headless"))) {
        // The console mode never needs a display.
        QCoreApplication app(argc, argv);
        setUpLogging(LoggingMode::headless);
        return runHeadless(args);
    }

    setUpLogging(LoggingMode::window);
    if (args.contains(QStringLiteral("--merge"))) {
        // A second start hands its merge to the window that already runs.
        QCoreApplication app(argc, argv);
        const auto request = parseMergeArguments(args);
        if (!request)
            return 2;
        if (forwardToRunningInstance(*request))
            return 0;
    }
    std::fputs("The window is not part of this build yet; use: pelidorn --headless compare <left> <right>\n", stderr);
    return 2;
}
