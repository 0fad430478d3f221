#pragma once
#include <QStringList>

namespace pelidorn {
// Runs the console command line (the arguments after the program name, "--headless" included)
// and returns the process exit code.
int runHeadless(const QStringList &arguments);
}
