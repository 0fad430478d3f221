#include "app/headless.h"

#include <cstdio>

namespace pelidorn {
int runHeadless(const QStringList &) {
    std::fputs("Error: the headless command line is not built yet\n", stderr);
    return 2;
}
} // namespace pelidorn
