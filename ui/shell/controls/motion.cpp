/*
 * Holds one process-wide scale, floored at zero, and multiplies designed animation lengths by it,
 * rounding to whole milliseconds; a nominal 150 at 0.5 gives 75.
 */
#include "ui/shell/controls/motion.h"

#include <QtGlobal>

#include <atomic>
#include <cmath>

namespace pelidorn::motion {

namespace {
std::atomic<double> g_scale{1.0};
}

int durationMs(int nominalMs) {
    const double scale = g_scale.load();
    if (scale <= 0 || nominalMs <= 0)
        return 0;
    return int(std::lround(nominalMs * scale));
}

double animationScale() { return g_scale.load(); }

void setAnimationScale(double scale) { g_scale.store(qMax(0.0, scale)); }

} // namespace pelidorn::motion
