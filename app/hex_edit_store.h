#pragma once
// The bytes overwritten in the hex view and not saved yet, per path, with the file they were made
// over: one list per AppController (its child), so they outlive a switch of the file tab's viewer,
// the tab's path headers mark such a side as edited, and the window's close and exit questions
// can save or drop them without the hex page.

#include "engine/byte_sides.h"
#include "engine/write_guard.h"

#include <QHash>
#include <QObject>
#include <QStringList>

namespace pelidorn {

class HexEditStore : public QObject {
    Q_OBJECT
public:
    static HexEditStore &of(QObject *controller);
    ByteEdits editsOf(const QString &path) const { return m_edits.value(path).edits; }
    // Empty edits remove the path. The baseline is the file the edits are made over (taken when
    // the side was read); a save writes only while the path is still that file.
    void setEdits(const QString &path, const ByteEdits &edits, const SaveBaseline &baseline);
    void dropEdits(const QString &path) { setEdits(path, {}, {}); }
    bool hasEdits(const QString &path) const { return m_edits.contains(path); }
    QStringList paths() const { return m_edits.keys(); }
    // Writes the path's edits over its file, read again from disk; runs inside a save flow
    // (WriteGuard::run). A failed write throws and keeps the edits; a written file drops them.
    void saveEdits(const QString &path);

Q_SIGNALS:
    void changed(const QString &path);

private:
    using QObject::QObject;
    struct Entry {
        ByteEdits edits;
        SaveBaseline baseline;
    };
    QHash<QString, Entry> m_edits;
};

} // namespace pelidorn
