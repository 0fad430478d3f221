#include "ui/text/save_tab.h"

#include "engine/remote_path.h"

namespace pelidorn {

void saveTabEdits(EditedDocuments &documents, const SaveTabRequest &tab, const DocumentSaveHooks &hooks) {
    auto saveSide = [&](const QString &path) {
        // The clipboard side is held text, not a file: writing it would create a stray file.
        if (path.isEmpty() || path == kClipboardPath || isRemotePath(path) || !documents.hasDocumentLines(path))
            return;
        saveDocumentLines(documents, path, hooks);
    };
    switch (tab.kind) {
    case SaveTabKind::file:
        saveSide(tab.leftPath);
        saveSide(tab.rightPath);
        break;
    case SaveTabKind::threeWay:
        if (!tab.outputPath.isEmpty())
            saveDocumentLines(documents, tab.outputPath, hooks);
        break;
    case SaveTabKind::other:
        break;
    }
}

} // namespace pelidorn
