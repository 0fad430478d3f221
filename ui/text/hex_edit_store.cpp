#include "ui/text/hex_edit_store.h"

namespace pelidorn {

HexEditStore &HexEditStore::of(QObject *controller) {
    if (auto *store = controller->findChild<HexEditStore *>(QString(), Qt::FindDirectChildrenOnly))
        return *store;
    return *new HexEditStore(controller);
}

void HexEditStore::setEdits(const QString &path, const ByteEdits &edits) {
    const bool had = m_edits.contains(path);
    if (edits.empty())
        m_edits.remove(path);
    else
        m_edits.insert(path, edits);
    // Only the edited-or-not state matters to the listeners (the path headers).
    if (had != m_edits.contains(path))
        Q_EMIT changed(path);
}

} // namespace pelidorn
