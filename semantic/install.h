#pragma once
namespace pelidorn {
// Installs the semantic diff as the line diff's semantic path (engine/semantic_hook.h).
void installSemanticDiff();
}
