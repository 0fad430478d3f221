/*
 * Turns the bytes of a PDF into a lazy lookup of objects by number. Opening fills the entry table
 * and the trailer, either by following the cross-reference chain or, on a fresh store, by scanning
 * for object headers. After that getObject parses an object on demand and caches it, and
 * resolveObject follows references on top of it. Parsing and decoding call back into these lookups
 * through resolver and lengthResolver, so getObject can be re-entered, and the set of numbers in
 * progress is what stops such recursion.
 */
#include "pdf/pdf_object_store.h"

#include <charconv>
#include <cstring>

namespace pelidorn {

// The marker index is built from the member, not from the moved-out parameter, so m_bytes must
// stay declared before m_markers.
PdfObjectStore::PdfObjectStore(QByteArray bytes)
    : m_bytes(std::move(bytes)), m_markers(std::make_shared<PdfMarkerIndex>(m_bytes)) {}

// The first attempt gets a copy of the bytes because the fallback still needs them. Either way a
// returned store has a trailer, since both paths throw without one.
std::shared_ptr<PdfObjectStore> PdfObjectStore::open(QByteArray bytes) {
    QString error;
    try {
        std::shared_ptr<PdfObjectStore> store(new PdfObjectStore(bytes));
        store->readFromXref();
        return store;
    } catch (const PdfException &e) {
        // Kept so that the final exception can name the first failure if recovery fails too.
        error = e.toString();
    } catch (const std::bad_alloc &) {
        throw; // out of memory is no reason to try a second, bigger reading
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Whatever the first attempt read is dropped; the scan starts from a clean store.
    std::shared_ptr<PdfObjectStore> store(new PdfObjectStore(std::move(bytes)));
    store->recoverXref(error);
    return store;
}

// Resolving Root also tests the offsets: if the entry points at bytes that do not parse, the
// lookup gives PdfNull, this throws, and open falls back to the scan.
void PdfObjectStore::readFromXref() {
    readXrefChain(findStartXref());
    if (!resolveObject(trailer().get("Root")).isDictionary())
        throw PdfFormatException(QStringLiteral("Trailer has no /Root catalog"));
}

qint64 PdfObjectStore::findStartXref() const {
    // The last occurrence counts, because incremental updates are appended to the file. The offset
    // read here is range-checked by readXrefChain.
    const int at = m_bytes.lastIndexOf("startxref");
    if (at < 0)
        throw PdfFormatException(QStringLiteral("No startxref found"));
    PdfLexer lexer(m_bytes, at + 9);
    const PdfToken t = lexer.nextToken();
    if (t.type != TokenType::integer)
        throw PdfFormatException(QStringLiteral("startxref not followed by an offset"));
    return t.intValue;
}

// Walks from the newest section to the oldest. As addEntry keeps the first entry for a number,
// newer sections win. An offset outside the file or one already visited ends the walk quietly, so
// a Prev cycle such as 500, 100, 500 stops at the repeat.
void PdfObjectStore::readXrefChain(qint64 offset) {
    for (;;) {
        if (offset < 0 || offset >= m_bytes.size() || m_visitedSections.contains(offset))
            return;
        m_visitedSections.insert(offset);
        const PdfDictionary dict = readSection(offset);
        // Only the first section read, the newest, supplies the trailer.
        if (!m_trailer)
            m_trailer = dict;
        // In a hybrid file the extra stream is read after the table and before Prev, so it fills
        // numbers the table left out yet still beats older sections. The dictionary it returns is
        // dropped, so its own Prev is not followed.
        const PdfObject xrefStm = dict.get("XRefStm");
        if (xrefStm.isNumber()) {
            const qint64 at = xrefStm.intValue();
            if (!m_visitedSections.contains(at)) {
                m_visitedSections.insert(at);
                readSection(at);
            }
        }
        const PdfObject prev = dict.get("Prev");
        if (!prev.isNumber())
            return;
        offset = prev.intValue();
    }
}

PdfDictionary PdfObjectStore::readSection(qint64 offset) {
    PdfLexer lexer(m_bytes, offset);
    if (isKeyword(lexer.peekToken(), "xref"))
        return readXrefTable(offset);
    return readXrefStream(offset);
}

// The first entry for a number stays. m_order grows together with m_entries, which lets
// entriesFull count by the vector.
void PdfObjectStore::addEntry(qint64 number, PdfXrefEntry entry) {
    if (m_entries.contains(number) || entriesFull())
        return;
    m_entries.insert(number, entry);
    m_order.push_back(number);
}

// Reads subsections until the trailer keyword: a header "10 3" gives its rows the numbers 10, 11
// and 12. Malformed input returns an empty dictionary, but entries already added remain. In the
// newest section that leaves no Root, which sends open to recovery; in an older one the chain just
// ends.
PdfDictionary PdfObjectStore::readXrefTable(qint64 offset) {
    PdfLexer lexer(m_bytes, offset);
    lexer.nextToken(); // "xref"
    for (;;) {
        const PdfToken t = lexer.nextToken();
        if (isKeyword(t, "trailer")) {
            PdfObjectParser parser(lexer, {}, m_markers);
            const PdfObject trailer = parser.parseObject();
            return trailer.isDictionary() ? trailer.dict() : PdfDictionary();
        }
        if (t.type != TokenType::integer)
            return {};
        const PdfToken count = lexer.nextToken();
        if (count.type != TokenType::integer)
            return {};
        // Each entry reads three tokens, so the loop ends with the data however large the count.
        for (qint64 i = 0; i < count.intValue; ++i) {
            const PdfToken off = lexer.nextToken();
            const PdfToken gen = lexer.nextToken();
            const PdfToken type = lexer.nextToken();
            if (off.type != TokenType::integer || gen.type != TokenType::integer)
                return {};
            // Rows not marked "n" make no entry, so a hybrid stream or an older section may still
            // supply the number.
            if (!isKeyword(type, "n"))
                continue;
            qint64 number;
            if (__builtin_add_overflow(t.intValue, i, &number))
                break;
            addEntry(number, {PdfXrefEntry::atOffset, off.intValue, 0});
        }
    }
}

// Each row holds three big-endian fields whose byte widths come from W. With W [1 2 1], the row 01
// 01 2C 00 has type 1 and value 300, and the last byte is skipped. Exceptions are not caught here
// and make open start recovery.
PdfDictionary PdfObjectStore::readXrefStream(qint64 offset) {
    PdfLexer lexer(m_bytes);
    PdfObjectParser parser(lexer, {}, m_markers);
    const PdfIndirectObject io = parser.parseIndirectObject(offset);
    if (!io.object.isStream())
        throw PdfFormatException(QStringLiteral("Expected an xref stream"));
    const PdfDictionary &dict = io.object.dict();
    const QByteArray data = decodeStream(io.object, resolver()).bytes;

    const PdfObject w = dict.get("W");
    if (!w.isArray() || w.items().size() < 3)
        throw PdfFormatException(QStringLiteral("xref stream missing /W"));
    qint64 widths[3];
    for (int i = 0; i < 3; ++i) {
        if (!w.items()[size_t(i)].isNumber())
            throw PdfFormatException(QStringLiteral("xref stream missing /W"));
        // A negative width counts as 0, meaning the field is absent and takes its default.
        widths[i] = std::max<qint64>(w.items()[size_t(i)].intValue(), 0);
    }
    qint64 size = 0;
    const PdfObject sizeValue = dict.get("Size");
    // An absent Size gives 0, which describes no rows unless Index is present. A Size of another
    // kind, including an explicit null or a reference, is an error.
    if (sizeValue.isNumber())
        size = sizeValue.intValue();
    else if (!sizeValue.isNull() || dict.contains("Size"))
        throw PdfFormatException(QStringLiteral("xref stream has a bad /Size"));

    std::vector<qint64> index;
    const PdfObject indexValue = dict.get("Index");
    if (indexValue.isArray())
        for (const PdfObject &item : indexValue.items())
            if (item.isNumber())
                index.push_back(item.intValue());
    // Index holds pairs of first number and count. Without usable numbers, one range from 0 to
    // Size stands in; an unpaired last number is ignored by the loop below.
    if (index.empty())
        index = {0, size};

    const uchar *d = reinterpret_cast<const uchar *>(data.constData());
    const qint64 n = data.size();
    qint64 pos = 0;
    // Stops at the end of the data, so a cut-off field yields the bytes that were there. The
    // unsigned accumulator keeps the shift defined for wide fields, of which the low 64 bits
    // remain.
    auto field = [&](qint64 width) {
        quint64 v = 0;
        for (qint64 k = 0; k < width && pos < n; ++k)
            v = (v << 8) | d[pos++];
        return qint64(v);
    };
    // Rows of zero width would never move the read position; they describe nothing.
    if (widths[0] == 0 && widths[1] == 0 && widths[2] == 0)
        return dict;
    for (size_t j = 0; j + 1 < index.size(); j += 2) {
        const qint64 first = index[j];
        const qint64 count = index[j + 1];
        for (qint64 i = 0; i < count; ++i) {
            // Bounds the loop by the data, however large the count claims to be.
            if (pos >= n)
                return dict;
            // A missing type column means type 1, an object at a file offset.
            const qint64 type = widths[0] == 0 ? 1 : field(widths[0]);
            const qint64 value = widths[1] == 0 ? 0 : field(widths[1]);
            // The third field is not needed, since loadObjectStream finds objects by number.
            // Comparing with the bytes left avoids overflow in pos plus a huge width.
            pos = (widths[2] >= n - pos) ? n : pos + widths[2];
            qint64 number;
            if (__builtin_add_overflow(first, i, &number))
                break;
            if (type == 1)
                addEntry(number, {PdfXrefEntry::atOffset, value, 0});
            else if (type == 2)
                addEntry(number, {PdfXrefEntry::inObjectStream, 0, value});
        }
    }
    return dict;
}

std::optional<PdfXrefEntry> PdfObjectStore::entry(qint64 number) const {
    const auto it = m_entries.constFind(number);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

// Answers from the cache first, then parses by entry kind. A lookup refused because of nesting is
// not remembered as failed, so the same number can still succeed later from outside the cycle.
PdfObject PdfObjectStore::getObject(qint64 number) {
    const auto cached = m_cache.constFind(number);
    if (cached != m_cache.constEnd())
        return *cached;
    const auto it = m_entries.constFind(number);
    if (it == m_entries.constEnd() || m_failed.contains(number))
        return {};
    // A stream whose Length names its own object (directly or through others) would otherwise
    // parse itself forever; such a length counts as absent.
    if (m_inProgress.contains(number) || m_inProgress.size() >= kMaxLookupDepth)
        return {};
    const PdfXrefEntry e = *it;
    m_inProgress.insert(number);
    // Removes the number on every way out, including an exception from loadObjectStream; otherwise
    // later lookups would take it for a cycle.
    struct Done {
        QSet<qint64> &set;
        qint64 n;
        ~Done() { set.remove(n); }
    } done{m_inProgress, number};

    // Unpacking caches the stream's objects together. If this number is not among them, value
    // gives PdfNull, and m_expanded keeps later lookups from decoding again.
    if (e.kind == PdfXrefEntry::inObjectStream) {
        loadObjectStream(e.streamNumber);
        return m_cache.value(number);
    }
    try {
        PdfLexer lexer(m_bytes);
        PdfObjectParser parser(lexer, lengthResolver(), m_markers);
        const PdfObject object = parser.parseIndirectObject(e.offset).object;
        m_cache.insert(number, object);
        return object;
    } catch (const PdfException &) {
        m_failed.insert(number);
        return {};
    }
}

// The header lists pairs of object number and offset relative to First. With First 10, the header
// "11 0 12 20" puts object 11 at decoded byte 10 and object 12 at byte 30.
void PdfObjectStore::loadObjectStream(qint64 s) {
    if (m_expanded.contains(s))
        return;
    // Marked before any work, so a stream that needs one of its own objects to decode does not
    // start unpacking itself again.
    m_expanded.insert(s);
    const PdfObject stream = getObject(s);
    if (!stream.isStream())
        return;
    const QByteArray data = decodeStream(stream, resolver()).bytes;
    const PdfObject nValue = resolveObject(stream.dict().get("N"));
    const PdfObject firstValue = resolveObject(stream.dict().get("First"));
    if (!nValue.isNumber() || !firstValue.isNumber())
        throw PdfFormatException(QStringLiteral("Object stream %1 has no valid /N or /First").arg(s));
    const qint64 count = nValue.intValue();
    const qint64 first = firstValue.intValue();

    PdfLexer header(data);
    std::vector<std::pair<qint64, qint64>> pairs;
    for (qint64 i = 0; i < count; ++i) {
        const PdfToken num = header.nextToken();
        const PdfToken rel = header.nextToken();
        if (num.type != TokenType::integer || rel.type != TokenType::integer)
            break;
        pairs.emplace_back(num.intValue, rel.intValue);
    }
    // Offsets here refer to the decoded data, so the file's marker index does not apply. One index
    // serves all objects of the stream.
    auto markers = std::make_shared<PdfMarkerIndex>(data);
    for (const auto &[number, rel] : pairs) {
        // Takes an object only if its entry still names this stream; a copy replaced by a later
        // update must not enter the cache.
        const auto it = m_entries.constFind(number);
        if (it == m_entries.constEnd() || it->kind != PdfXrefEntry::inObjectStream || it->streamNumber != s)
            continue;
        if (m_cache.contains(number))
            continue;
        qint64 at;
        // Offsets come from the file: one outside the decoded bytes names no object.
        if (__builtin_add_overflow(first, rel, &at) || at < 0 || at > data.size())
            continue;
        // A broken object is left out while its neighbours still load.
        try {
            PdfLexer lexer(data, at);
            PdfObjectParser parser(lexer, lengthResolver(), markers);
            m_cache.insert(number, parser.parseObject());
        } catch (const PdfException &) {
        }
    }
}

// Loops instead of recursing. The visited set catches chains such as 5 to 6 to 5, which
// m_inProgress cannot see because each getObject has already returned.
PdfObject PdfObjectStore::resolveObject(const PdfObject &object) {
    if (!object.isReference())
        return object;
    QSet<qint64> visited;
    PdfObject current = object;
    while (current.isReference()) {
        const qint64 number = current.refNumber();
        if (visited.contains(number))
            return {};
        visited.insert(number);
        current = getObject(number);
    }
    return current;
}

// The callback holds a plain pointer to the store and must not outlive it.
PdfResolver PdfObjectStore::resolver() {
    return [this](const PdfObject &o) { return resolveObject(o); };
}

// Gives no value when the length does not resolve to a number, leaving the parser to treat it as
// absent.
PdfObjectParser::LengthResolver PdfObjectStore::lengthResolver() {
    return [this](qint64 number, qint64 generation) -> std::optional<qint64> {
        const PdfObject v = resolveObject(PdfObject::reference(number, generation));
        if (v.isNumber())
            return v.intValue();
        return std::nullopt;
    };
}

// ---- recovery -------------------------------------------------------------------------------

namespace {
inline bool isDigitByte(uchar c) { return c >= '0' && c <= '9'; }
// White space as the scan counts it: TAB to CR, SPACE, and the no-break space 160.
inline bool isScanSpace(uchar c) { return (c >= 9 && c <= 13) || c == 32 || c == 160; }
} // namespace

// Rebuilds the entries from object headers, then finds a trailer: the last one in the file that
// has Root, or else one made from the first catalog object found.
void PdfObjectStore::recoverXref(const QString &errorText) {
    const uchar *d = reinterpret_cast<const uchar *>(m_bytes.constData());
    const qint64 n = m_bytes.size();
    // Finds "digits space digits space obj" left to right without overlap. A failed try at the
    // start of a digit run fails the same way from every later digit of that run, so the scan
    // moves past the run.
    qint64 i = 0;
    // The start value n + 1 means no search has failed yet, as k + 6 never exceeds n.
    qint64 noEndStreamFrom = n + 1;
    while (i < n) {
        if (!isDigitByte(d[i])) {
            ++i;
            continue;
        }
        const qint64 numStart = i;
        qint64 p = i;
        while (p < n && isDigitByte(d[p]))
            ++p;
        const qint64 numEnd = p;
        // Skips only the first digit run, because the second may begin the real header: in "7 12 0
        // obj" the try at 7 fails and the next one finds object 12.
        auto skipRun = [&] { i = numEnd; };
        qint64 q = p;
        while (q < n && isScanSpace(d[q]))
            ++q;
        if (q == p || q >= n || !isDigitByte(d[q])) {
            skipRun();
            continue;
        }
        const qint64 genStart = q;
        while (q < n && isDigitByte(d[q]))
            ++q;
        const qint64 genEnd = q;
        qint64 r = q;
        while (r < n && isScanSpace(d[r]))
            ++r;
        if (r == q || r + 3 > n || d[r] != 'o' || d[r + 1] != 'b' || d[r + 2] != 'j') {
            skipRun();
            continue;
        }
        i = r + 3;
        qint64 number = 0, generation = 0;
        const char *c = m_bytes.constData();
        const auto a = std::from_chars(c + numStart, c + numEnd, number);
        const auto b = std::from_chars(c + genStart, c + genEnd, generation);
        // Digits beyond 64 bits name no real object: the match is skipped.
        if (a.ec != std::errc() || b.ec != std::errc())
            continue;
        const PdfXrefEntry e{PdfXrefEntry::atOffset, numStart, 0};
        // The last header in the file wins, as updates are appended. Replacing is allowed even
        // when the table is full, since it adds nothing.
        if (m_entries.contains(number))
            m_entries[number] = e; // keeps its place in the order
        else if (!entriesFull())
            addEntry(number, e);
        // Stream data is not searched: a "3 0 obj" inside a content stream or an image is no object. When
        // the object's body reaches a "stream" keyword before its "endobj", the scan goes on after the next
        // "endstream"; without one (a truncated file) it goes on inside the data as before.
        // One forward look to the first "stream" or "endobj" keeps the scan linear; a file without any
        // further "endstream" is noted once so that later objects do not search to its end again.
        for (qint64 k = i; k + 6 <= n; ++k) {
            if (d[k] == 'e' && std::memcmp(d + k, "endobj", 6) == 0)
                break;
            // Must come before the "stream" test, which would otherwise match inside "endstream".
            // The 8 here and the loop's own step pass all nine bytes.
            if (d[k] == 'e' && k + 9 <= n && std::memcmp(d + k, "endstream", 9) == 0) {
                k += 8;
                continue;
            }
            if (d[k] == 's' && std::memcmp(d + k, "stream", 6) == 0) {
                if (k + 6 < noEndStreamFrom) {
                    const qint64 end = m_bytes.indexOf("endstream", int(k + 6));
                    if (end >= 0)
                        i = end + 9;
                    else
                        noEndStreamFrom = k + 6;
                }
                break;
            }
        }
    }

    // A trailer that does not parse or lacks Root is passed over, leaving the catalog search below
    // to supply one.
    const int at = m_bytes.lastIndexOf("trailer");
    if (at >= 0) {
        try {
            PdfLexer lexer(m_bytes, at + 7);
            PdfObjectParser parser(lexer, {}, m_markers);
            const PdfObject t = parser.parseObject();
            if (t.isDictionary() && t.dict().contains("Root"))
                m_trailer = t.dict();
        } catch (const PdfException &) {
        }
    }
    if (!m_trailer) {
        // getObject fills the cache but does not touch m_order, so looking up objects inside this
        // loop does not disturb the iteration.
        for (const qint64 number : m_order) {
            const PdfObject o = getObject(number);
            if (o.isDictionary() && o.dict().get("Type").isName("Catalog")) {
                PdfDictionary t;
                t.set("Root", PdfObject::reference(number, 0));
                m_trailer = t;
                break;
            }
        }
    }
    if (!m_trailer)
        throw PdfFormatException(QStringLiteral("Unrecoverable PDF (no catalog found). Original error: ") + errorText);
}

} // namespace pelidorn
