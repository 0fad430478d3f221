#include "ui/compare/folder_page_state.h"

#include <QFutureWatcher>

namespace pelidorn {

FolderPageState::FolderPageState(QObject *parent) : QObject(parent) {}

quint64 FolderPageState::startComparison() {
    const quint64 started = ++generation;
    loading = true;
    auto *watcher = new QFutureWatcher<FolderListing>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, started] {
        watcher->deleteLater();
        if (generation != started)
            return;
        const FolderListing listing = watcher->result();
        left = listing.left;
        right = listing.right;
        compareEntryListsByName(left, right);
        markFolderPairsPending(left, right);
        recountFolderStats(stats, left, right);
        Q_EMIT rebuilt();
        compareEntriesByContent(left, right, this, [this, started] {
            if (generation != started)
                return;
            recountFolderStats(stats, left, right);
            loading = false;
            Q_EMIT rebuilt();
        });
    });
    watcher->setFuture(listFolderPairInBackground(leftPath, rightPath));
    return started;
}

} // namespace pelidorn
