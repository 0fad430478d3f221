#pragma once
// A PDF file opened from memory: the object store, the catalog, and the page tree flattened
// into pages with their inherited media box, rotation and resources.

#include "pdf/pdf_geometry.h"
#include "pdf/pdf_object_store.h"

#include <memory>
#include <optional>

namespace pelidorn {

class PdfPage {
public:
    PdfPage(std::shared_ptr<PdfObjectStore> store, PdfDictionary dict, std::optional<qint64> objectNumber,
            PdfRect mediaBox, int rotation, PdfDictionary resources);

    const PdfDictionary &dictionary() const { return m_dict; }
    std::optional<qint64> objectNumber() const { return m_objectNumber; }
    const PdfRect &mediaBox() const { return m_mediaBox; }
    int rotation() const { return m_rotation; } // 0, 90, 180 or 270
    const PdfDictionary &resources() const { return m_resources; }
    PdfObjectStore &store() const { return *m_store; }

    // All content streams decoded and joined (a stream of an array is followed by one LF); kept
    // after the first call. Raises what decoding raises; nothing is kept then.
    QByteArray contentBytes();
    // Forgets the decoded content: reading a whole document keeps no page's content after its turn.
    void releaseContent() { m_content.reset(); }

private:
    std::shared_ptr<PdfObjectStore> m_store;
    PdfDictionary m_dict;
    std::optional<qint64> m_objectNumber;
    PdfRect m_mediaBox;
    int m_rotation = 0;
    PdfDictionary m_resources;
    std::optional<QByteArray> m_content;
};

class PdfDocument {
public:
    // The page tree is read to this depth (the root being 0); deeper nodes are ignored.
    static constexpr int kMaxTreeDepth = 50;

    PdfObjectStore &store() const { return *m_store; }
    const std::shared_ptr<PdfObjectStore> &sharedStore() const { return m_store; }
    const PdfDictionary &catalog() const { return m_catalog; }
    std::vector<PdfPage> &pages() { return m_pages; }
    const std::vector<PdfPage> &pages() const { return m_pages; }

private:
    friend PdfDocument openPdfDocument(const QByteArray &bytes);
    std::shared_ptr<PdfObjectStore> m_store;
    PdfDictionary m_catalog;
    std::vector<PdfPage> m_pages;
};

// Raises PdfFormatException, PdfEncryptedException (and what the object store raises).
PdfDocument openPdfDocument(const QByteArray &bytes);
// "%PDF-" lies wholly within the first 1024 bytes.
bool hasPdfHeader(const QByteArray &bytes);
PdfRect pageRect(const std::optional<PdfArray> &mediaBox);
int normalizedRotation(qint64 rotation);

} // namespace pelidorn
