#pragma once
// Shared by the semantic benchmarks.

#include "engine/line_diff.h"

#include <QString>
#include <QStringList>

namespace pelidorn {

// A digest of every field of every row: equal digests before and after a speed change show
// that the rows the comparison gives did not change.
inline quint64 rowsDigest(const DiffRows &rows) {
    QString all;
    for (const DiffLine &x : rows) {
        all += QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|")
                   .arg(int(x.status))
                   .arg(x.leftLine.value_or(-1))
                   .arg(x.rightLine.value_or(-1))
                   .arg(x.groupId.value_or(-1))
                   .arg(int(x.isGroupStart))
                   .arg(int(x.isEntityHeader))
                   .arg(x.entityName.value_or(QStringLiteral("-")))
                   .arg(x.entityKind ? int(*x.entityKind) : -1)
                   .arg(x.moveId.value_or(-1));
        all += x.normRules.value_or(QStringList()).join(QLatin1Char(',')) + QLatin1Char('|');
        all += x.leftText.value_or(QStringLiteral("<>")) + QLatin1Char('|') + x.rightText.value_or(QStringLiteral("<>")) +
               QLatin1Char('\n');
    }
    quint64 h = 1469598103934665603ULL;
    for (QChar c : all) {
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    return h;
}

} // namespace pelidorn
