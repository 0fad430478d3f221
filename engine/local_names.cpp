#include "engine/local_names.h"

#include <QFile>

#include <cstring>

namespace pelidorn {

QByteArray localPath(const QString &path) {
    const QChar *c = path.constData();
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i)
        if (c[i].unicode() >= 0x80)
            return QFile::encodeName(path);
    return path.toLatin1();
}

QString fromLocalBytes(const char *bytes, qsizetype size) {
    if (!bytes)
        return {};
    if (size < 0)
        size = qsizetype(std::strlen(bytes));
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return QString::fromLocal8Bit(bytes, int(size));
    return QString::fromLatin1(bytes, int(size));
}

} // namespace pelidorn
