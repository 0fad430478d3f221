/*
 * Builds the bytes of a workbook in memory from a list of sheets. Each pass of the loop writes one
 * worksheet part and adds matching entries to the workbook part and to its relationships, all tied
 * together by one running number. Those two parts cover all sheets, so they are closed and stored
 * only after the loop. makeZip() then packs the collected members.
 */
#pragma once
// Small .xlsx workbooks for tests: sheets in order, cells given by reference and text (numbers
// as numbers, everything else as inline strings).
#include "zip_writer.h"

#include <QRegularExpression>

namespace pelidorn::test {

// The texts are given unescaped. Each cell's type follows from its text, so "42" becomes a number
// and "42 a" a string.
struct TestSheet {
    QString name;
    std::vector<std::pair<QString, QString>> cells; // ("B3", "text")
};

inline QByteArray makeXlsx(const std::vector<TestSheet> &sheets) {
    QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    ZipMembers members;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // One-based number that links the three places: the first sheet gets sheetId 1 and rId1,
        // and rId1 leads to worksheets/sheet1.xml. That target is relative to the folder of
        // xl/workbook.xml.
        const QByteArray n = QByteArray::number(qulonglong(i + 1));
        workbook += "<sheet name=\"" + sheets[i].name.toHtmlEscaped().toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" + n + ".xml\"/>";
        QByteArray data = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        // Accepts an optional minus sign, digits and an optional decimal part. "-3.5" and "007"
        // are stored as numbers, while "1e5", "+1", ".5" and "1,5" stay strings, as does an empty
        // text.
        static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
        // Only the string branch needs escaping for the text, since one that matches the number
        // pattern holds no markup characters.
        for (const auto &[ref, text] : sheets[i].cells) {
            if (number.match(text).hasMatch())
                data += "<c r=\"" + ref.toUtf8() + "\"><v>" + text.toUtf8() + "</v></c>";
            else
                data += "<c r=\"" + ref.toUtf8() + "\" t=\"inlineStr\"><is><t>" + text.toHtmlEscaped().toUtf8() + "</t></is></c>";
        }
        data += "</sheetData></worksheet>";
        members.push_back({"xl/worksheets/sheet" + QString::number(i + 1) + ".xml", data});
    }
    workbook += "</sheets></workbook>";
    rels += "</Relationships>";
    // The order of the members carries no meaning; they are found by name, so these two may follow
    // the sheets.
    members.push_back({"xl/workbook.xml", workbook});
    members.push_back({"xl/_rels/workbook.xml.rels", rels});
    return makeZip(members);
}

} // namespace pelidorn::test
