#pragma once
// Writes small PDF files for tests, with real byte offsets, so that each test states only the
// structure it is about.

#include <QByteArray>
#include <QMap>

#include <zlib.h>

namespace pdftest {

inline QByteArray deflate(const QByteArray &in) {
    uLongf size = compressBound(uLong(in.size()));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(in.constData()),
              uLong(in.size()), 9);
    out.resize(int(size));
    return out;
}

struct PdfBuilder {
    QByteArray data = "%PDF-1.7\n";
    QMap<qint64, qint64> offsets; // object number -> offset of its latest definition

    qint64 obj(qint64 number, const QByteArray &body) {
        const qint64 at = data.size();
        offsets[number] = at;
        data += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
        return at;
    }
    qint64 stream(qint64 number, QByteArray dict, const QByteArray &bytes) {
        // dict without the closing ">>"; the length is added here.
        return obj(number, dict + " /Length " + QByteArray::number(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream");
    }
    // A classic table over the given numbers (all "n" entries), then the trailer and startxref.
    qint64 xrefTable(const QList<qint64> &numbers, const QByteArray &trailerBody, bool withStartxref = true) {
        const qint64 at = data.size();
        data += "xref\n";
        for (qint64 n : numbers)
            data += QByteArray::number(n) + " 1\n" + QByteArray::number(offsets.value(n)).rightJustified(10, '0') +
                    " 00000 n \n";
        data += "trailer\n<< " + trailerBody + " >>\n";
        if (withStartxref)
            startxref(at);
        return at;
    }
    void startxref(qint64 at) { data += "startxref\n" + QByteArray::number(at) + "\n%%EOF\n"; }

    // Pages root 2 with the given kids text; catalog 1.
    void catalog(const QByteArray &pagesBody) {
        obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        obj(2, pagesBody);
    }
};

} // namespace pdftest
