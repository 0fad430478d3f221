#pragma once
// The paragraph text of a Word document: one line per w:p element of word/document.xml, the line
// being its w:t texts joined. Tabs, breaks, tables and formatting are not text.

#include "office/office_package.h"

#include <QStringList>

namespace pelidorn {

// The lines of the document XML. The text of a w:t element is taken as it stands in the file and
// only the five named entities are decoded (once: "&amp;lt;" gives "&lt;"); other character
// references pass through unchanged, so every document reads the same way whatever its producer
// escaped. Throws OfficeFileError on malformed XML.
QStringList extractParagraphTexts(const QByteArray &documentXml);

// The paragraphs of a .docx file. Throws OfficeFileError when the file is no ZIP archive, has no
// main document part, the part is not valid UTF-8 or malformed, or a read limit is hit.
QStringList extractDocxText(const QString &path, const OfficeReadLimits &limits = {});
QStringList extractDocxTextFromBytes(const QByteArray &bytes, const OfficeReadLimits &limits = {});

} // namespace pelidorn
