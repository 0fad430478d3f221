/*
 * Keeps one page builder per tab type in a process-wide table; registering a type again replaces
 * its builder, and a looked-up pointer holds only until the table changes.
 */
#include "ui/shell/window/page_registry.h"

#include <QHash>

namespace pelidorn {

namespace {
QHash<int, TabPageBuilder> &registry() {
    static QHash<int, TabPageBuilder> r;
    return r;
}
} // namespace

void registerTabPage(ComparisonType type, TabPageBuilder builder) { registry().insert(int(type), std::move(builder)); }

const TabPageBuilder *tabPageBuilder(ComparisonType type) {
    const auto it = registry().constFind(int(type));
    return it == registry().constEnd() ? nullptr : &it.value();
}

void unregisterTabPage(ComparisonType type) { registry().remove(int(type)); }

} // namespace pelidorn
