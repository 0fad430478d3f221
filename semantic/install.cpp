#include "semantic/install.h"

namespace pelidorn {
void installSemanticDiff() {}
} // namespace pelidorn
