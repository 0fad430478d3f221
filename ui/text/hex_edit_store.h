#pragma once
// The bytes overwritten in the hex view and not saved yet, per path: one list per AppController
// (its child), so they outlive a switch of the file tab's viewer, and the tab's path headers mark
// such a side as edited.

#include "engine/byte_sides.h"

#include <QHash>
#include <QObject>

namespace pelidorn {

class HexEditStore : public QObject {
    Q_OBJECT
public:
    static HexEditStore &of(QObject *controller);
    ByteEdits editsOf(const QString &path) const { return m_edits.value(path); }
    // Empty edits remove the path.
    void setEdits(const QString &path, const ByteEdits &edits);
    bool hasEdits(const QString &path) const { return m_edits.contains(path); }

Q_SIGNALS:
    void changed(const QString &path);

private:
    using QObject::QObject;
    QHash<QString, ByteEdits> m_edits;
};

} // namespace pelidorn
