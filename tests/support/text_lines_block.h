#pragma once
// Lines as a comparison reads them from a file: one block of units, each line followed by one
// separating unit, so that tests can check the block form against lines held as strings.

#include "engine/text_lines.h"

#include <QStringList>

#include <vector>

namespace pelidorn::test {

inline TextLines blockOf(const QStringList &lines) {
    QString units;
    std::vector<qsizetype> starts;
    for (const QString &line : lines) {
        starts.push_back(units.size());
        units += line + QLatin1Char('\n');
    }
    starts.push_back(units.size());
    return TextLines(units, starts);
}

} // namespace pelidorn::test
