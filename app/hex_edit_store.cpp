#include "app/hex_edit_store.h"

namespace pelidorn {

HexEditStore &HexEditStore::of(QObject *controller) {
    if (auto *store = controller->findChild<HexEditStore *>(QString(), Qt::FindDirectChildrenOnly))
        return *store;
    return *new HexEditStore(controller);
}

void HexEditStore::setEdits(const QString &path, const ByteEdits &edits, const SaveBaseline &baseline) {
    const bool had = m_edits.contains(path);
    if (edits.empty())
        m_edits.remove(path);
    else
        m_edits.insert(path, Entry{edits, baseline});
    // Only the edited-or-not state matters to the listeners (the path headers, the tab marks).
    if (had != m_edits.contains(path))
        Q_EMIT changed(path);
}

void HexEditStore::saveEdits(const QString &path) {
    const auto it = m_edits.constFind(path);
    if (it == m_edits.constEnd())
        return;
    const ByteSource file = ByteSource::openFile(path);
    ByteEdits edits = it->edits;
    // Past the end of a file shortened meanwhile there is nothing to overwrite, as on the page.
    edits.erase(edits.lower_bound(file.size()), edits.end());
    writeByteSideOver(path, ByteSide(file, std::move(edits)), it->baseline);
    dropEdits(path);
}

} // namespace pelidorn
