#pragma once
// The state of one folder page: the two compared roots, their top-level entries and the counts
// shown above the tree. The background work of a comparison reports to this object (its watchers
// are its children), so a result that arrives after the page and its state are gone is dropped
// by Qt instead of being written anywhere.

#include "engine/folder_compare.h"

#include <QObject>
#include <QString>

namespace pelidorn {

class FolderPageState : public QObject {
    Q_OBJECT
public:
    explicit FolderPageState(QObject *parent = nullptr);

    QString leftPath;
    QString rightPath;
    FolderEntryList left;
    FolderEntryList right;
    FolderStats stats;
    bool loading = false;   // the roots are being listed and checked
    quint64 generation = 0; // of the newest comparison; older results are dropped

    // Lists both roots in the background, pairs them by name, then checks their contents; the
    // page is rebuilt when the listing arrives and again when every check has answered. A newer
    // start makes the results of this one be dropped. Returns the new generation.
    quint64 startComparison();

Q_SIGNALS:
    // The entries, statuses or counts changed: the page redraws.
    void rebuilt();
};

} // namespace pelidorn
