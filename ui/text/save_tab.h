#pragma once
// Saving the edits of one tab: which of its paths are written, and in which order.

#include "engine/edited_documents.h"
#include "engine/text_decoding.h"

#include <QString>

namespace pelidorn {

// The parts of a tab that saving its edits looks at; the tab layer fills it in.
enum class SaveTabKind { file, threeWay, other };
struct SaveTabRequest {
    SaveTabKind kind = SaveTabKind::other;
    QString leftPath;
    QString rightPath;
    QString outputPath; // merge tabs
};

// Saves a file tab's local edited sides (left, then right) or a merge tab's output, one after the
// other; remote sides and the clipboard side are never written. Must run inside a save flow.
void saveTabEdits(EditedDocuments &documents, const SaveTabRequest &tab, const DocumentSaveHooks &hooks = {});

} // namespace pelidorn
