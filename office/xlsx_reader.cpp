#include "xlsx_reader.h"

#include "engine/cancel_token.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pelidorn {

namespace {

struct Relationship {
    QString type;
    QString target; // resolved part name
};

bool isMainNamespace(const QStringRef &ns) {
    return ns == QLatin1String("http://schemas.openxmlformats.org/spreadsheetml/2006/main") ||
           ns == QLatin1String("http://purl.oclc.org/ooxml/spreadsheetml/main");
}

bool isMain(const QXmlStreamReader &xml, const char *name) {
    return xml.name() == QLatin1String(name) && isMainNamespace(xml.namespaceUri());
}

[[noreturn]] void malformed(const QString &part, const QXmlStreamReader &xml) {
    throw OfficeFileError(QStringLiteral("%1: malformed XML at line %2, column %3: %4")
                              .arg(part)
                              .arg(xml.lineNumber())
                              .arg(xml.columnNumber())
                              .arg(xml.errorString()));
}

QString folderOf(const QString &part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target relative to its source part, as a part name.
QString resolveTarget(const QString &sourcePart, const QString &target) {
    QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : folderOf(sourcePart) + target;
    QStringList out;
    for (const QString &piece : joined.split(QLatin1Char('/'))) {
        if (piece.isEmpty() || piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(piece);
    }
    return out.join(QLatin1Char('/'));
}

QString relsPartOf(const QString &part) {
    const QString folder = folderOf(part);
    return folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
}

QHash<QString, Relationship> readRelationships(const OfficePackage &package, const QString &sourcePart) {
    QHash<QString, Relationship> rels;
    const QString relsPart = relsPartOf(sourcePart);
    if (!package.contains(relsPart))
        return rels;
    QXmlStreamReader xml(package.part(relsPart));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship"))
            continue;
        const auto a = xml.attributes();
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        rels.insert(a.value(QLatin1String("Id")).toString(),
                    {a.value(QLatin1String("Type")).toString(),
                     resolveTarget(sourcePart, a.value(QLatin1String("Target")).toString())});
    }
    if (xml.hasError())
        malformed(relsPart, xml);
    return rels;
}

QString targetOfType(const QHash<QString, Relationship> &rels, const QString &typeSuffix) {
    for (const Relationship &r : rels)
        if (r.type.endsWith(typeSuffix))
            return r.target;
    return QString();
}

// Excel's escapes of characters XML cannot hold: "_xHHHH_" is the code unit HHHH.
QString decodeXstring(const QString &text) {
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    int last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        out += QChar(ushort(m.capturedRef(1).toUInt(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    return out;
}

// The text of a string item (<si> or <is>): its plain <t> and the <t> of its runs, without the
// phonetic runs. The reader stands on the item's start; it ends on the item's end.
QString readStringItem(QXmlStreamReader &xml) {
    QString text;
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (isMain(xml, "rPh"))
                ++phonetic;
            if (isMain(xml, "t") && phonetic == 0) {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                continue; // readElementText consumed the end tag
            }
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            if (isMain(xml, "rPh"))
                --phonetic;
            --depth;
        }
    }
    return decodeXstring(text);
}

std::vector<QString> readSharedStrings(const OfficePackage &package, const QString &part) {
    std::vector<QString> strings;
    if (part.isEmpty() || !package.contains(part))
        return strings;
    QXmlStreamReader xml(package.part(part));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && isMain(xml, "si")) {
            strings.push_back(readStringItem(xml));
            if ((strings.size() & 4095) == 0)
                pollCancellation();
        }
    }
    if (xml.hasError())
        malformed(part, xml);
    return strings;
}

QString builtinFormat(int id) {
    static const QHash<int, QString> formats = {
        {0, QStringLiteral("General")}, {1, QStringLiteral("0")}, {2, QStringLiteral("0.00")},
        {3, QStringLiteral("#,##0")}, {4, QStringLiteral("#,##0.00")}, {9, QStringLiteral("0%")},
        {10, QStringLiteral("0.00%")}, {11, QStringLiteral("0.00E+00")}, {12, QStringLiteral("# ?/?")},
        {13, QStringLiteral("# ?\?/?\?")}, {14, QStringLiteral("mm-dd-yy")}, {15, QStringLiteral("d-mmm-yy")},
        {16, QStringLiteral("d-mmm")}, {17, QStringLiteral("mmm-yy")}, {18, QStringLiteral("h:mm AM/PM")},
        {19, QStringLiteral("h:mm:ss AM/PM")}, {20, QStringLiteral("h:mm")}, {21, QStringLiteral("h:mm:ss")},
        {22, QStringLiteral("m/d/yy h:mm")}, {45, QStringLiteral("mm:ss")}, {46, QStringLiteral("[h]:mm:ss")},
        {47, QStringLiteral("mmss.0")}, {48, QStringLiteral("##0.0E+0")}, {49, QStringLiteral("@")}};
    return formats.value(id);
}

struct CellStyles {
    std::vector<char> kind; // per cellXfs index: 0 plain, 1 date, 2 duration
};

CellStyles readStyles(const OfficePackage &package, const QString &part) {
    CellStyles styles;
    if (part.isEmpty() || !package.contains(part))
        return styles;
    QHash<int, QString> custom;
    QXmlStreamReader xml(package.part(part));
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (isMain(xml, "numFmt")) {
                const auto a = xml.attributes();
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
            } else if (isMain(xml, "cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && isMain(xml, "xf")) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                const QString code = custom.contains(id) ? custom.value(id) : builtinFormat(id);
                styles.kind.push_back(!isXlsxDateFormat(code) ? 0 : isXlsxDurationFormat(code) ? 2 : 1);
            }
        } else if (token == QXmlStreamReader::EndElement && isMain(xml, "cellXfs")) {
            inCellXfs = false;
        }
    }
    if (xml.hasError())
        malformed(part, xml);
    return styles;
}

// "B12" as 0-based (row, column); false for anything else or outside the sheet.
bool parseCellReference(const QStringRef &ref, int &row, int &column) {
    int i = 0, col = 0;
    while (i < ref.size() && ref.at(i).isLetter() && i < 4) {
        const ushort c = ref.at(i).toUpper().unicode();
        if (c < 'A' || c > 'Z')
            return false;
        col = col * 26 + (c - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (int j = i; j < ref.size(); ++j) {
        const ushort c = ref.at(j).unicode();
        if (c < '0' || c > '9' || r > kXlsxMaxRows)
            return false;
        r = r * 10 + (c - '0');
    }
    if (col < 1 || col > kXlsxMaxColumns || r < 1 || r > kXlsxMaxRows)
        return false;
    row = int(r - 1);
    column = col - 1;
    return true;
}

QString isoDateText(const QString &iso) {
    // Cells of type "d" hold ISO 8601 text; they show like the serial dates.
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(iso, Qt::ISODate);
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy-MM-dd"));
        const QTime t = QTime::fromString(iso, Qt::ISODateWithMs);
        if (t.isValid())
            return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
        return iso;
    }
    const QTime t = dt.time();
    if (t == QTime(0, 0))
        return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
    return dt.toString(t.msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

struct SheetContext {
    const std::vector<QString> *sharedStrings;
    const CellStyles *styles;
    bool date1904;
};

WorkbookSheet readSheet(const OfficePackage &package, const QString &part, const QString &name, const SheetContext &ctx) {
    WorkbookSheet sheet;
    sheet.name = name;
    const QByteArray bytes = package.part(part);
    // About one cell per 40 bytes of sheet XML; a guess that saves the vector's regrowth.
    sheet.cells.reserve(size_t(bytes.size() / 40));
    QXmlStreamReader xml(bytes);
    int rowNumber = -1; // 0-based row of the current <row>
    int columnNumber = -1;
    const auto fail = [&](const QString &what) { throw OfficeFileError(part + QStringLiteral(": ") + what); };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (isMain(xml, "row")) {
            const QStringRef r = xml.attributes().value(QLatin1String("r"));
            if (r.isEmpty()) {
                ++rowNumber;
            } else {
                bool ok = false;
                const int n = r.toInt(&ok);
                if (!ok || n < 1 || n > kXlsxMaxRows)
                    fail(QStringLiteral("row number %1 outside the sheet").arg(r.toString()));
                rowNumber = n - 1;
            }
            columnNumber = -1;
            continue;
        }
        if (!isMain(xml, "c"))
            continue;
        const auto a = xml.attributes();
        const QStringRef ref = a.value(QLatin1String("r"));
        int row = 0, column = 0;
        if (!ref.isEmpty()) {
            if (!parseCellReference(ref, row, column))
                fail(QStringLiteral("cell reference \"%1\" outside the sheet").arg(ref.toString()));
        } else {
            row = std::max(rowNumber, 0);
            column = columnNumber + 1;
            if (column >= kXlsxMaxColumns)
                fail(QStringLiteral("more than %1 cells in row %2").arg(kXlsxMaxColumns).arg(row + 1));
        }
        columnNumber = column;
        const QStringRef typeRef = a.value(QLatin1String("t"));
        const QString type = typeRef.isEmpty() ? QStringLiteral("n") : typeRef.toString();
        const int style = a.value(QLatin1String("s")).toInt();
        std::optional<QString> value, inlineText;
        // The cell's children: the value, an inline string; formulas and extensions are skipped.
        while (!xml.atEnd()) {
            const auto t = xml.readNext();
            if (t == QXmlStreamReader::EndElement && isMain(xml, "c"))
                break;
            if (t != QXmlStreamReader::StartElement)
                continue;
            if (isMain(xml, "v"))
                value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (isMain(xml, "is"))
                inlineText = readStringItem(xml);
            else
                xml.skipCurrentElement();
        }
        if (xml.hasError())
            break;
        std::optional<QString> text;
        const auto here = [&] { return cellName(row, column); };
        if (type == QLatin1String("inlineStr")) {
            text = inlineText;
        } else if (value && !value->isEmpty()) {
            if (type == QLatin1String("n")) {
                bool ok = false;
                const double v = value->trimmed().toDouble(&ok);
                if (!ok)
                    fail(QStringLiteral("cell %1 holds the number \"%2\", which cannot be read").arg(here(), *value));
                const char kind = style >= 0 && size_t(style) < ctx.styles->kind.size() ? ctx.styles->kind[size_t(style)] : 0;
                text = kind ? xlsxDateText(v, ctx.date1904, kind == 2) : xlsxNumberText(v);
            } else if (type == QLatin1String("s")) {
                bool ok = false;
                const qint64 index = value->trimmed().toLongLong(&ok);
                if (!ok || index < 0 || size_t(index) >= ctx.sharedStrings->size())
                    fail(QStringLiteral("cell %1 refers to shared string %2 of %3")
                             .arg(here(), *value)
                             .arg(ctx.sharedStrings->size()));
                text = (*ctx.sharedStrings)[size_t(index)];
            } else if (type == QLatin1String("b")) {
                text = value->trimmed().toLongLong() != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type == QLatin1String("d")) {
                text = isoDateText(value->trimmed());
            } else {
                text = decodeXstring(*value); // "str" (a formula's text), "e" (an error value)
            }
        }
        if (text) {
            sheet.cells.push_back({row, column, std::move(*text)});
            if ((sheet.cells.size() & 4095) == 0)
                pollCancellation();
        }
    }
    if (xml.hasError())
        malformed(part, xml);
    auto before = [](const SheetCell &x, const SheetCell &y) {
        return x.row != y.row ? x.row < y.row : x.column < y.column;
    };
    if (!std::is_sorted(sheet.cells.begin(), sheet.cells.end(), before))
        std::stable_sort(sheet.cells.begin(), sheet.cells.end(), before);
    // A position written twice keeps its last value.
    const auto samePlace = [](const SheetCell &x, const SheetCell &y) { return x.row == y.row && x.column == y.column; };
    if (std::adjacent_find(sheet.cells.begin(), sheet.cells.end(), samePlace) != sheet.cells.end()) {
        std::vector<SheetCell> unique;
        unique.reserve(sheet.cells.size());
        for (SheetCell &c : sheet.cells) {
            if (!unique.empty() && samePlace(unique.back(), c))
                unique.back() = std::move(c);
            else
                unique.push_back(std::move(c));
        }
        sheet.cells = std::move(unique);
    }
    for (const SheetCell &c : sheet.cells) {
        sheet.rowCount = std::max(sheet.rowCount, c.row + 1);
        sheet.columnCount = std::max(sheet.columnCount, c.column + 1);
    }
    return sheet;
}

} // namespace

const SheetCell *WorkbookSheet::cellAt(int row, int column) const {
    auto it = std::lower_bound(cells.begin(), cells.end(), std::pair(row, column), [](const SheetCell &c, std::pair<int, int> key) {
        return c.row != key.first ? c.row < key.first : c.column < key.second;
    });
    if (it == cells.end() || it->row != row || it->column != column)
        return nullptr;
    return &*it;
}

std::optional<QString> WorkbookSheet::textAt(int row, int column) const {
    if (const SheetCell *c = cellAt(row, column))
        return c->text;
    return std::nullopt;
}

const WorkbookSheet *Workbook::sheet(const QString &name) const {
    for (const WorkbookSheet &s : sheets)
        if (s.name == name)
            return &s;
    return nullptr;
}

Workbook readXlsxWorkbook(const QByteArray &bytes, const OfficeReadLimits &limits) {
    const auto wanted = [](const QString &name) {
        // The parts a comparison reads; drawings, charts, pivot caches and the like are skipped
        // without inflating them, so they count against no limit.
        static const QRegularExpression unused(QStringLiteral(
            "(^|/)(drawings|charts|media|theme|docprops|customxml|printersettings|pivotcache|pivottables|"
            "externallinks|threadedcomments|persons|richdata|slicers|slicercaches|timelines|ctrlprops|"
            "activex|embeddings|webextensions)/|(^|/)(comments\\d*|calcchain|vbaproject)\\.[a-z]+$"));
        const QString n = OfficePackage::normalisedPartName(name);
        return (n.endsWith(QLatin1String(".xml")) || n.endsWith(QLatin1String(".rels"))) && !unused.match(n).hasMatch();
    };
    const OfficePackage package = OfficePackage::read(bytes, wanted, limits, xlsxUnsupportedText());
    QString workbookPart = targetOfType(readRelationships(package, QString()), QStringLiteral("/officeDocument"));
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    if (!package.contains(workbookPart))
        throw OfficeFileError(xlsxUnsupportedText());

    const QHash<QString, Relationship> rels = readRelationships(package, workbookPart);
    struct SheetEntry {
        QString name, part;
    };
    std::vector<SheetEntry> entries;
    bool date1904 = false;
    {
        QXmlStreamReader xml(package.part(workbookPart));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (isMain(xml, "workbookPr")) {
                const QStringRef v = xml.attributes().value(QLatin1String("date1904"));
                date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (isMain(xml, "sheet")) {
                QString name, id;
                for (const QXmlStreamAttribute &at : xml.attributes()) {
                    if (at.name() == QLatin1String("name") && at.namespaceUri().isEmpty())
                        name = at.value().toString();
                    else if (at.name() == QLatin1String("id") && at.namespaceUri().endsWith(QLatin1String("relationships")))
                        id = at.value().toString();
                }
                const auto rel = rels.constFind(id);
                if (rel == rels.constEnd())
                    throw OfficeFileError(QStringLiteral("%1: sheet \"%2\" has no part").arg(workbookPart, name));
                entries.push_back({name, rel->target});
            }
        }
        if (xml.hasError())
            malformed(workbookPart, xml);
    }
    const std::vector<QString> shared = readSharedStrings(package, targetOfType(rels, QStringLiteral("/sharedStrings")));
    const CellStyles styles = readStyles(package, targetOfType(rels, QStringLiteral("/styles")));
    const SheetContext ctx{&shared, &styles, date1904};
    Workbook workbook;
    for (const SheetEntry &e : entries) {
        if (!package.contains(e.part))
            throw OfficeFileError(QStringLiteral("Missing part %1 of sheet \"%2\"").arg(e.part, e.name));
        workbook.sheets.push_back(readSheet(package, e.part, e.name, ctx));
    }
    return workbook;
}

Workbook readXlsxWorkbookFile(const QString &path, const OfficeReadLimits &limits) {
    return readXlsxWorkbook(readOfficeFile(path, limits), limits);
}

QString columnLetters(int column) {
    QString out;
    for (int n = column; n >= 1; n = (n - 1) / 26)
        out.prepend(QChar(char16_t(u'A' + (n - 1) % 26)));
    return out;
}

QString cellName(int row, int column) { return columnLetters(column + 1) + QString::number(row + 1); }

QString xlsxNumberText(double value) {
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == std::trunc(value) && std::fabs(value) < 1e16)
        return QString::number(qint64(value));
    // The shortest digits that read back the same value, laid out as Python's repr does: fixed
    // notation for exponents from -4 to 15, else "d.ddde+XX".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::stoi(sci.substr(e + 1));
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    std::string out;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        } else if (size_t(exponent) + 1 >= digits.size()) {
            out = digits + std::string(size_t(exponent) + 1 - digits.size(), '0');
        } else {
            out = digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

bool isXlsxDateFormat(const QString &formatCode) {
    if (formatCode.isEmpty())
        return false;
    static const QRegularExpression strip(QStringLiteral("\".*?\"|\\[(?!hh?\\]|mm?\\]|ss?\\])[^\\]]*\\]"));
    static const QRegularExpression dateLetter(QStringLiteral("[^\\\\][dmhysDMHYS]"));
    QString first = formatCode.section(QLatin1Char(';'), 0, 0);
    first.remove(strip);
    return dateLetter.match(first).hasMatch();
}

bool isXlsxDurationFormat(const QString &formatCode) {
    static const QRegularExpression duration(
        QStringLiteral("\\[hh?\\](:mm(:ss(\\.0*)?)?)?|\\[mm?\\](:ss(\\.0*)?)?|\\[ss?\\](\\.0*)?"),
        QRegularExpression::CaseInsensitiveOption);
    return duration.match(formatCode.section(QLatin1Char(';'), 0, 0)).hasMatch();
}

QString xlsxDateText(double serial, bool date1904, bool duration) {
    const auto clock = [](qint64 ms, bool hoursUnbounded) {
        const qint64 h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, rest = ms % 1000;
        QString t = QStringLiteral("%1:%2:%3")
                        .arg(hoursUnbounded ? QString::number(h) : QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')))
                        .arg(m, 2, 10, QLatin1Char('0'))
                        .arg(s, 2, 10, QLatin1Char('0'));
        if (rest)
            t += QStringLiteral(".%1").arg(rest, 3, 10, QLatin1Char('0'));
        return t;
    };
    if (!std::isfinite(serial) || std::fabs(serial) > 1e7)
        return QStringLiteral("#VALUE!");
    if (duration) {
        const qint64 ms = qint64(std::nearbyint(serial * 86400000.0));
        return (ms < 0 ? QStringLiteral("-") : QString()) + clock(std::llabs(ms), true);
    }
    double day = std::floor(serial);
    qint64 ms = qint64(std::nearbyint((serial - day) * 86400000.0));
    if (serial >= 0 && serial < 1 && ms < 86400000)
        return clock(ms, false);
    if (ms >= 86400000) {
        day += 1;
        ms -= 86400000;
    }
    // The 1900 system counts a 29 February 1900 that never was: serials before it are one day off.
    if (!date1904 && serial > 0 && serial < 60)
        day += 1;
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QDate date = epoch.addDays(qint64(day));
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return QStringLiteral("#VALUE!");
    const QString d = date.toString(QStringLiteral("yyyy-MM-dd"));
    return ms == 0 ? d : d + QLatin1Char(' ') + clock(ms, false);
}

} // namespace pelidorn
