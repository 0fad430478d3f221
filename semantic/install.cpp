/*
 * Passes the address of semantic::trySemanticDiff to the engine's setSemanticDiffFunction.
 */
#include "semantic/install.h"

#include "engine/semantic_hook.h"
#include "semantic/matcher.h"

namespace pelidorn {
void installSemanticDiff() { setSemanticDiffFunction(&semantic::trySemanticDiff); }
} // namespace pelidorn
