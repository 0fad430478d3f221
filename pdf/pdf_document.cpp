/*
 * Opens a PDF held in memory and lists its pages in reading order. openPdfDocument checks the
 * header, opens the object store and refuses an encrypted file before TreeWalk descends from the
 * catalog's Pages node, settling inherited values on the way down. Each page shares ownership of
 * the store with the document, and its content streams are decoded only when contentBytes is first
 * called.
 */
#include "pdf/pdf_document.h"

#include <QSet>

namespace pelidorn {

PdfPage::PdfPage(std::shared_ptr<PdfObjectStore> store, PdfDictionary dict, std::optional<qint64> objectNumber,
                 PdfRect mediaBox, int rotation, PdfDictionary resources)
    : m_store(std::move(store)), m_dict(std::move(dict)), m_objectNumber(objectNumber), m_mediaBox(mediaBox),
      m_rotation(rotation), m_resources(std::move(resources)) {}

QByteArray PdfPage::contentBytes() {
    if (m_content)
        return *m_content;
    const PdfResolver resolver = m_store->resolver();
    const PdfObject contents = m_store->resolveObject(m_dict.get("Contents"));
    QByteArray out;
    if (contents.isStream()) {
        out = decodeStream(contents, resolver).bytes;
    } else if (contents.isArray()) {
        for (const PdfObject &item : contents.items()) {
            const PdfObject s = m_store->resolveObject(item);
            if (!s.isStream())
                continue;
            const QByteArray part = decodeStream(s, resolver).bytes;
            // Joined content is capped like a single decoded stream.
            if (qint64(out.size()) + part.size() + 1 > kMaxDecodedStreamBytes)
                throw PdfFormatException(QStringLiteral("Decoded stream exceeds the size limit"));
            // The line feed keeps the last token of one stream from running into the first of the
            // next: "1" and "0" would otherwise read as 10. It is the extra 1 in the size check.
            out += part;
            out += '\n';
        }
    }
    // An empty result is kept too, so a page without content is not resolved again.
    m_content = out;
    return out;
}

// The marker need not come first; other bytes may stand before it.
bool hasPdfHeader(const QByteArray &bytes) {
    const int limit = std::min(bytes.size(), 1024);
    return QByteArray::fromRawData(bytes.constData(), limit).indexOf("%PDF-") >= 0;
}

// Without four entries the page is US Letter, 612 by 792 points. An entry that is not a number
// counts as 0.
PdfRect pageRect(const std::optional<PdfArray> &mediaBox) {
    if (!mediaBox || mediaBox->size() < 4)
        return {0, 0, 612, 792};
    auto at = [&](size_t i) { return (*mediaBox)[i].isNumber() ? (*mediaBox)[i].doubleValue() : 0.0; };
    return {at(0), at(1), at(2), at(3)};
}

// The remainder keeps the sign of a negative angle, hence the correction; then it is rounded down
// to a quarter turn. So -90 gives 270, 450 gives 90 and 100 gives 90.
int normalizedRotation(qint64 rotation) {
    qint64 r = rotation % 360;
    if (r < 0)
        r += 360;
    return int(r - r % 90);
}

namespace {
// Walks the tree depth first. Two limits end a malformed tree: visited stops references that lead
// back, and the depth limit bounds the nesting.
struct TreeWalk {
    std::shared_ptr<PdfObjectStore> store;
    std::vector<PdfPage> &pages;
    QSet<qint64> visited;

    void read(int depth, const std::optional<PdfArray> &mediaBox, const std::optional<PdfDictionary> &resources,
              qint64 rotation, const PdfDictionary &node, std::optional<qint64> nodeNumber) {
        if (depth > PdfDocument::kMaxTreeDepth)
            return;
        // Inherited values are copied per node, so one branch cannot affect its siblings. A value
        // of the wrong type leaves the inherited one in force.
        std::optional<PdfArray> box = mediaBox;
        const PdfObject mb = store->resolveObject(node.get("MediaBox"));
        if (mb.isArray())
            box = mb.items();
        std::optional<PdfDictionary> res = resources;
        const PdfObject r = store->resolveObject(node.get("Resources"));
        // A node's own Resources replace the inherited dictionary whole; the two are not merged.
        if (r.isDictionary())
            res = r.dict();
        const PdfObject rot = store->resolveObject(node.get("Rotate"));
        if (rot.isNumber())
            rotation = rot.intValue();
        const PdfObject kids = store->resolveObject(node.get("Kids"));
        // The Kids array alone marks an inner node, whatever its Type says; an empty one adds no
        // page.
        if (kids.isArray()) {
            for (const PdfObject &kid : kids.items()) {
                std::optional<qint64> kidNumber;
                if (kid.isReference()) {
                    if (visited.contains(kid.refNumber()))
                        continue;
                    // Marked before descending, so a loop is cut at its second visit. A page
                    // listed twice appears only at its first place.
                    visited.insert(kid.refNumber());
                    kidNumber = kid.refNumber();
                }
                const PdfObject k = store->resolveObject(kid);
                if (k.isDictionary())
                    read(depth + 1, box, res, rotation, k.dict(), kidNumber);
            }
            return;
        }
        pages.emplace_back(store, node, nodeNumber, pageRect(box), normalizedRotation(rotation),
                           res.value_or(PdfDictionary()));
    }
};
} // namespace

PdfDocument openPdfDocument(const QByteArray &bytes) {
    if (!hasPdfHeader(bytes))
        throw PdfFormatException(QStringLiteral("Missing %PDF- header"));
    PdfDocument doc;
    doc.m_store = openObjectStore(bytes);
    PdfObjectStore &store = *doc.m_store;
    const PdfDictionary trailer = store.trailer();
    // An Encrypt entry that resolves to null counts as absent.
    if (trailer.contains("Encrypt") && !store.resolveObject(trailer.get("Encrypt")).isNull())
        throw PdfEncryptedException(QStringLiteral("The document is encrypted and cannot be opened."));
    const PdfObject catalog = store.resolveObject(trailer.get("Root"));
    if (!catalog.isDictionary())
        throw PdfFormatException(QStringLiteral("Document has no catalog (/Root)"));
    doc.m_catalog = catalog.dict();
    const PdfObject pagesRef = catalog.dict().get("Pages");
    const PdfObject pages = store.resolveObject(pagesRef);
    if (pages.isDictionary()) {
        // The walk appends straight into the document's own page list.
        TreeWalk walk{doc.m_store, doc.m_pages, {}};
        walk.read(0, std::nullopt, std::nullopt, 0, pages.dict(),
                  pagesRef.isReference() ? std::optional<qint64>(pagesRef.refNumber()) : std::nullopt);
    }
    // This also covers a Pages entry that is missing or not a dictionary.
    if (doc.m_pages.empty())
        throw PdfFormatException(QStringLiteral("Document has no pages"));
    return doc;
}

} // namespace pelidorn
