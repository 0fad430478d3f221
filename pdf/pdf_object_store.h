#pragma once
// The objects of one PDF file by number: reads the cross-reference sections (tables, streams,
// hybrids, incremental updates through Prev), parses objects lazily and caches them, unpacks
// object streams, and follows references. When the cross-reference information is missing or
// broken it rebuilds it by scanning the file for "N G obj" headers.
//
// A store belongs to the thread that opened it: lookups fill its cache.

#include "pdf/pdf_filters.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_parser.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace pelidorn {

struct PdfXrefEntry {
    enum Kind : std::uint8_t { atOffset = 1, inObjectStream = 2 };
    Kind kind = atOffset;
    qint64 offset = 0;       // atOffset: where "N G obj" starts
    qint64 streamNumber = 0; // inObjectStream: the object stream that holds it
};

class PdfObjectStore {
public:
    // More entries than this describe no real file; the rest of a section is ignored, so a small
    // compressed xref stream cannot fill memory.
    static constexpr qint64 kMaxEntries = qint64(1) << 22;
    // Object lookups nest through indirect stream lengths, filters and object streams; past this
    // depth a lookup answers PdfNull instead of deepening the stack.
    static constexpr int kMaxLookupDepth = 64;

    // `openObjectStore`: reads the cross-reference chain; when that fails in any way, starts over
    // with the recovery scan. Throws PdfFormatException when not even recovery finds a catalog.
    static std::shared_ptr<PdfObjectStore> open(QByteArray bytes);

    const QByteArray &bytes() const { return m_bytes; }
    // The trailer, or an empty dictionary when there is none.
    PdfDictionary trailer() const { return m_trailer.value_or(PdfDictionary()); }
    bool hasTrailer() const { return m_trailer.has_value(); }

    std::optional<PdfXrefEntry> entry(qint64 number) const;
    // Object numbers in the order their entries were made.
    const std::vector<qint64> &entryOrder() const { return m_order; }

    // The object with that number, parsed on first use; PdfNull when the file has none or it does
    // not parse. Errors of a broken object stream reach the caller.
    PdfObject getObject(qint64 number);
    // Follows references; PdfNull for a missing object or a cycle.
    PdfObject resolveObject(const PdfObject &object);

    PdfResolver resolver();
    PdfObjectParser::LengthResolver lengthResolver();

private:
    explicit PdfObjectStore(QByteArray bytes);
    void readFromXref();
    qint64 findStartXref() const;
    void readXrefChain(qint64 offset);
    PdfDictionary readSection(qint64 offset);
    PdfDictionary readXrefTable(qint64 offset);
    PdfDictionary readXrefStream(qint64 offset);
    void recoverXref(const QString &errorText);
    void loadObjectStream(qint64 number);
    void addEntry(qint64 number, PdfXrefEntry entry); // only when the number has none yet
    bool entriesFull() const { return qint64(m_order.size()) >= kMaxEntries; }

    QByteArray m_bytes;
    std::shared_ptr<const PdfMarkerIndex> m_markers;
    QHash<qint64, PdfXrefEntry> m_entries;
    std::vector<qint64> m_order;
    QHash<qint64, PdfObject> m_cache;
    QSet<qint64> m_failed;     // parsed once and did not parse; the bytes will not change
    QSet<qint64> m_expanded;   // object streams already unpacked (or tried)
    QSet<qint64> m_inProgress; // a lookup that reaches its own number again answers PdfNull
    std::optional<PdfDictionary> m_trailer;
    QSet<qint64> m_visitedSections;
};

inline std::shared_ptr<PdfObjectStore> openObjectStore(QByteArray bytes) { return PdfObjectStore::open(std::move(bytes)); }

} // namespace pelidorn
