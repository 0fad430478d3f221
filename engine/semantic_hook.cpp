#include "engine/semantic_hook.h"

#include <QMutex>

namespace pelidorn {

namespace {
QMutex g_mutex;
SemanticDiffFunction g_fn;
} // namespace

void setSemanticDiffFunction(SemanticDiffFunction fn) {
    QMutexLocker lock(&g_mutex);
    g_fn = std::move(fn);
}

std::optional<DiffRows> trySemanticDiff(const QStringList &left, const QStringList &right, const QString &language,
                                        const DiffOptions &options) {
    SemanticDiffFunction fn;
    {
        QMutexLocker lock(&g_mutex);
        fn = g_fn;
    }
    if (!fn)
        return std::nullopt;
    return fn(left, right, language, options);
}

} // namespace pelidorn
