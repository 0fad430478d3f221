#include "docx_text.h"

#include <QTextCodec>
#include <QXmlStreamReader>

namespace pelidorn {

namespace {

bool isWordNamespace(const QStringRef &ns) {
    return ns == QLatin1String("http://schemas.openxmlformats.org/wordprocessingml/2006/main") ||
           ns == QLatin1String("http://purl.oclc.org/ooxml/wordprocessingml/main");
}

QString decodeNamedEntities(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

} // namespace

QStringList extractParagraphTexts(const QByteArray &documentXml) {
    // Strict UTF-8: a part that is not valid UTF-8 is refused rather than read with replacements.
    QTextCodec::ConverterState state;
    const QString source =
        QTextCodec::codecForName("UTF-8")->toUnicode(documentXml.constData(), documentXml.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw OfficeFileError(QStringLiteral("word/document.xml is not valid UTF-8"));
    QXmlStreamReader xml(source);
    QStringList lines;
    std::vector<int> open; // lines of the paragraphs open around the reader, innermost last
    qint64 textStart = -1;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && isWordNamespace(xml.namespaceUri())) {
            if (xml.name() == QLatin1String("p")) {
                open.push_back(lines.size());
                lines.append(QString());
            } else if (xml.name() == QLatin1String("t") && !open.empty()) {
                textStart = xml.characterOffset();
            }
        } else if (token == QXmlStreamReader::EndElement && isWordNamespace(xml.namespaceUri())) {
            if (xml.name() == QLatin1String("p") && !open.empty()) {
                open.pop_back();
            } else if (xml.name() == QLatin1String("t") && textStart >= 0) {
                // The raw text between the tags: the end offset is after "</w:t>", whose "<" is
                // the last one before it.
                const qint64 end = xml.characterOffset();
                const qint64 close = source.lastIndexOf(QLatin1Char('<'), end - 1);
                if (close >= textStart) {
                    const QString raw = source.mid(textStart, close - textStart);
                    // Text with markup inside (comments, CDATA) is no plain run text.
                    if (!raw.contains(QLatin1Char('<')))
                        lines[open.back()] += decodeNamedEntities(raw);
                }
                textStart = -1;
            }
        }
    }
    if (xml.hasError())
        throw OfficeFileError(QStringLiteral("word/document.xml: malformed XML at line %1, column %2: %3")
                                  .arg(xml.lineNumber())
                                  .arg(xml.columnNumber())
                                  .arg(xml.errorString()));
    return lines;
}

QStringList extractDocxTextFromBytes(const QByteArray &bytes, const OfficeReadLimits &limits) {
    const auto isMainPart = [](const QString &name) {
        return OfficePackage::normalisedPartName(name).endsWith(QLatin1String("word/document.xml"));
    };
    const OfficePackage package =
        OfficePackage::read(bytes, isMainPart, limits, QStringLiteral("Not a Word document (no ZIP archive)"));
    for (const QString &name : package.names())
        if (isMainPart(name))
            return extractParagraphTexts(package.part(name));
    throw OfficeFileError(QStringLiteral("word/document.xml not found"));
}

QStringList extractDocxText(const QString &path, const OfficeReadLimits &limits) {
    return extractDocxTextFromBytes(readOfficeFile(path, limits), limits);
}

} // namespace pelidorn
