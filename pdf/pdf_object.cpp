/*
 * Holds the PDF value type, its dictionary, the text forms used in messages and the base of the
 * exceptions. Factory functions set the kind and the fields that go with it; arrays, dictionaries
 * and streams keep their content in a payload behind a shared pointer that is not changed
 * afterwards. Accessors asked for the wrong kind return zero or something empty instead of
 * failing, so callers can read first and check later. Equality and hashing treat simple values by
 * content but strings and containers by payload identity, and the two have to be changed together.
 */
#include "pdf/pdf_object.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace pelidorn {

namespace {
// Messages quote names and tokens read from the file; control characters in them (raw binary bytes read as
// Latin-1) are shown as \xNN so that a log line or a dialog never carries them.
QString escapeNonPrintable(QString message) {
    // A first scan, so that a message with nothing to escape is returned without being rebuilt.
    bool clean = true;
    for (const QChar c : message)
        clean = clean && !(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0));
    if (clean)
        return message;
    QString out;
    out.reserve(message.size() + 16);
    for (const QChar c : message) {
        const ushort u = c.unicode();
        // The range from 0x7F to 0x9F covers DEL and the upper control characters. A tab comes out
        // as \x09.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
} // namespace

// Escaping happens once, here, so that toString and what both show the escaped text.
PdfException::PdfException(QString message) : m_message(escapeNonPrintable(std::move(message))) {}

QString PdfException::toString() const {
    return QString::fromLatin1(typeName()) + QStringLiteral(": ") + m_message;
}

const char *PdfException::what() const noexcept {
    // Built on the first call and kept in the exception, because the returned pointer must stay
    // valid after this function ends.
    if (m_what.isEmpty())
        m_what = toString().toUtf8();
    return m_what.constData();
}

// One layout serves several kinds: arrays use items, dictionaries use dict, and streams use dict
// together with the byte range. Accessors must check the kind before they touch it, as simple
// values have no payload at all.
struct PdfObject::Payload {
    PdfArray items;
    PdfDictionary dict;
    QByteArray source; // stream bytes live in source[offset, offset + length)
    qint64 offset = 0;
    qint64 length = 0;
};

namespace {
// The accessors return references, so for a wrong kind they need an empty object that outlives the
// call. This one and the two below exist for that.
const QByteArray &emptyBytes() {
    static const QByteArray empty;
    return empty;
}
const PdfArray &emptyArray() {
    static const PdfArray empty;
    return empty;
}
const PdfDictionary &emptyDict() {
    static const PdfDictionary empty;
    return empty;
}
} // namespace

PdfObject PdfObject::boolean(bool value) {
    PdfObject o;
    o.m_kind = PdfKind::boolean;
    // Booleans share m_int with integers and reference numbers; m_kind tells them apart.
    o.m_int = value ? 1 : 0;
    return o;
}

PdfObject PdfObject::integer(qint64 value) {
    PdfObject o;
    o.m_kind = PdfKind::number;
    // m_isInt marks m_int as the exact value; the double beside it is rounded for large integers
    // beyond 2^53.
    o.m_isInt = true;
    o.m_int = value;
    o.m_real = double(value);
    return o;
}

PdfObject PdfObject::real(double value) {
    PdfObject o;
    o.m_kind = PdfKind::number;
    o.m_real = value;
    return o;
}

PdfObject PdfObject::name(QByteArray text) {
    PdfObject o;
    o.m_kind = PdfKind::name;
    o.m_text = std::move(text);
    return o;
}

// Two strings made by separate calls are unequal under == even if their bytes match, since that
// comparison looks at the payload pointers. Compare text() to compare contents.
PdfObject PdfObject::string(QByteArray bytes) {
    PdfObject o;
    o.m_kind = PdfKind::string;
    o.m_text = std::move(bytes);
    o.m_payload = std::make_shared<const Payload>(); // gives the string its identity
    return o;
}

PdfObject PdfObject::array(PdfArray items) {
    PdfObject o;
    o.m_kind = PdfKind::array;
    auto p = std::make_shared<Payload>();
    p->items = std::move(items);
    o.m_payload = std::move(p);
    return o;
}

PdfObject PdfObject::dictionary(PdfDictionary dict) {
    PdfObject o;
    o.m_kind = PdfKind::dictionary;
    auto p = std::make_shared<Payload>();
    p->dict = std::move(dict);
    o.m_payload = std::move(p);
    return o;
}

PdfObject PdfObject::stream(PdfDictionary dict, QByteArray source, qint64 offset, qint64 length) {
    PdfObject o;
    o.m_kind = PdfKind::stream;
    auto p = std::make_shared<Payload>();
    p->dict = std::move(dict);
    // Read before source is moved from further down.
    const qint64 size = source.size();
    // The offset is clamped first so that size - offset cannot be negative, which the second clamp
    // needs as its upper bound. With 100 source bytes, offset 90 and length 50 give a length of
    // 10; an offset of -5 becomes 0. streamData relies on this and checks nothing more.
    offset = std::clamp<qint64>(offset, 0, size);
    p->offset = offset;
    p->length = std::clamp<qint64>(length, 0, size - offset);
    p->source = std::move(source);
    o.m_payload = std::move(p);
    return o;
}

PdfObject PdfObject::stream(PdfDictionary dict, QByteArray bytes) {
    // Taken before the call, in which bytes is moved from.
    const qint64 n = bytes.size();
    return stream(std::move(dict), std::move(bytes), 0, n);
}

PdfObject PdfObject::reference(qint64 number, qint64 generation) {
    PdfObject o;
    o.m_kind = PdfKind::reference;
    o.m_int = number;
    o.m_gen = generation;
    return o;
}

// Compares by length and bytes without building a QByteArray, so a zero byte inside a name counts
// like any other.
bool PdfObject::isName(std::string_view text) const {
    return m_kind == PdfKind::name && std::string_view(m_text.constData(), size_t(m_text.size())) == text;
}

// Reals are cut toward zero, so -2.7 gives -2, and values out of range stop at the nearest limit.
// The checks come before the cast because converting NaN or an unrepresentable double to an
// integer is undefined in C++.
qint64 PdfObject::intValue() const {
    if (m_kind != PdfKind::number)
        return 0;
    if (m_isInt)
        return m_int;
    if (std::isnan(m_real))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (m_real >= limit)
        return std::numeric_limits<qint64>::max();
    // Strictly below, since -2^63 itself still fits.
    if (m_real < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(m_real);
}

double PdfObject::doubleValue() const {
    if (m_kind != PdfKind::number)
        return 0;
    return m_isInt ? double(m_int) : m_real;
}

const QByteArray &PdfObject::text() const {
    return (m_kind == PdfKind::name || m_kind == PdfKind::string) ? m_text : emptyBytes();
}

const PdfArray &PdfObject::items() const {
    return m_kind == PdfKind::array ? m_payload->items : emptyArray();
}

// Streams answer here too, with the dictionary that describes them.
const PdfDictionary &PdfObject::dict() const {
    return (m_kind == PdfKind::dictionary || m_kind == PdfKind::stream) ? m_payload->dict : emptyDict();
}

std::string_view PdfObject::streamData() const {
    if (m_kind != PdfKind::stream)
        return {};
    // The view points into the payload and copies nothing, so it must not outlive the last object
    // that holds this payload.
    return std::string_view(m_payload->source.constData() + m_payload->offset, size_t(m_payload->length));
}

QString pdfNumberText(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double, so 0.1 stays "0.1" and
    // 1.0 becomes "1". That fits easily into the buffer, so the result is not checked.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString PdfObject::toString() const {
    switch (m_kind) {
    case PdfKind::null:
        return QStringLiteral("null");
    case PdfKind::boolean:
        return m_int ? QStringLiteral("true") : QStringLiteral("false");
    case PdfKind::number:
        return m_isInt ? QString::number(m_int) : pdfNumberText(m_real);
    case PdfKind::name:
        return QLatin1Char('/') + QString::fromLatin1(m_text);
    case PdfKind::string:
        return QLatin1Char('(') + decodeTextString(m_text) + QLatin1Char(')');
    case PdfKind::array: {
        QStringList parts;
        // Nested values are printed recursively. References are printed as their two numbers and
        // not followed, so objects that refer to each other cannot make this endless.
        for (const auto &item : m_payload->items)
            parts << item.toString();
        return QLatin1Char('[') + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    case PdfKind::dictionary:
        return m_payload->dict.toString();
    case PdfKind::stream:
        // Gives the size of the stream data, not the data itself.
        return QStringLiteral("stream(%1 bytes) ").arg(m_payload->length) + m_payload->dict.toString();
    case PdfKind::reference:
        return QStringLiteral("%1 %2 R").arg(m_int).arg(m_gen);
    }
    return {};
}

bool operator==(const PdfObject &a, const PdfObject &b) {
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case PdfKind::null:
        return true;
    case PdfKind::boolean:
        return a.m_int == b.m_int;
    case PdfKind::number:
        if (a.m_isInt && b.m_isInt)
            return a.m_int == b.m_int;
        // An integer and a real are compared as doubles, so 1 equals 1.0. Two integers are
        // compared exactly above, where doubles could merge large neighbours.
        return a.doubleValue() == b.doubleValue();
    case PdfKind::name:
        return a.m_text == b.m_text;
    case PdfKind::reference:
        return a.m_int == b.m_int && a.m_gen == b.m_gen;
    default:
        // Strings, arrays, dictionaries and streams are equal only when they share one payload;
        // contents are not looked at.
        return a.m_payload == b.m_payload;
    }
}

uint qHash(const PdfObject &o, uint seed) {
    switch (o.m_kind) {
    case PdfKind::null:
        return seed;
    case PdfKind::boolean:
        return ::qHash(o.m_int, seed);
    case PdfKind::number: {
        // Equal numbers must hash alike: an integral real hashes as the integer.
        const double d = o.doubleValue();
        if (o.m_isInt)
            return ::qHash(o.m_int, seed);
        // 5.0 is hashed as the integer 5. The bound lies just under 2^63 and keeps the cast within
        // range; larger reals, fractions and infinities are hashed as doubles.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return ::qHash(qint64(d), seed);
        return ::qHash(d, seed);
    }
    case PdfKind::name:
        return ::qHash(o.m_text, seed);
    case PdfKind::reference:
        return ::qHash(qMakePair(o.m_int, o.m_gen), seed);
    default:
        // The address of the payload, to match the pointer comparison in operator==.
        return ::qHash(quintptr(o.m_payload.get()), seed);
    }
}

// ---- dictionary -------------------------------------------------------------------------------

namespace {
// Smaller dictionaries are searched entry by entry; from the twelfth entry on, set maintains a
// hash index.
constexpr qsizetype kIndexFrom = 12;
// Wraps the caller's characters without copying, so the result is fit for a lookup but must not be
// stored in m_index.
QByteArray keyBytes(std::string_view key) { return QByteArray::fromRawData(key.data(), int(key.size())); }
} // namespace

qsizetype PdfDictionary::indexOf(std::string_view key) const {
    // A filled index must cover all entries, because a key missing from it is reported as absent
    // without a scan. The result is a position in m_entries, or -1.
    if (!m_index.isEmpty()) {
        const auto it = m_index.constFind(keyBytes(key));
        return it == m_index.constEnd() ? -1 : *it;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const QByteArray &k = m_entries[i].first;
        if (std::string_view(k.constData(), size_t(k.size())) == key)
            return qsizetype(i);
    }
    return -1;
}

// A missing key gives a null object, so the caller cannot tell it from a stored null; find can.
PdfObject PdfDictionary::get(std::string_view key) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? PdfObject() : m_entries[size_t(i)].second;
}

// Returns nullptr for a missing key. The pointer refers to the entry itself and must not be kept
// across a set that adds a key, since the entries may move.
const PdfObject *PdfDictionary::find(std::string_view key) const {
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &m_entries[size_t(i)].second;
}

void PdfDictionary::set(const QByteArray &key, PdfObject value) {
    const qsizetype i = indexOf(std::string_view(key.constData(), size_t(key.size())));
    if (i >= 0) {
        // A repeated key replaces the value in place, so the last value wins, the entry keeps its
        // old position and the index stays right.
        m_entries[size_t(i)].second = std::move(value);
        return;
    }
    m_entries.emplace_back(key, std::move(value));
    if (!m_index.isEmpty()) {
        m_index.insert(key, int(m_entries.size() - 1));
    } else if (qsizetype(m_entries.size()) >= kIndexFrom) {
        // The entry that reaches the threshold brings all the earlier ones into the index with it;
        // later ones are added singly above.
        for (size_t j = 0; j < m_entries.size(); ++j)
            m_index.insert(m_entries[j].first, int(j));
    }
}

QString PdfDictionary::toString() const {
    QString s = QStringLiteral("<<");
    for (const auto &[key, value] : m_entries)
        s += QStringLiteral(" /") + QString::fromLatin1(key) + QLatin1Char(' ') + value.toString();
    return s + QStringLiteral(" >>");
}

QString PdfIndirectObject::toString() const {
    return QStringLiteral("%1 %2 obj ").arg(number).arg(generation) + object.toString() + QStringLiteral(" endobj");
}

// Text that starts with the bytes FE FF is read as big-endian UTF-16, anything else as Latin-1.
QString decodeTextString(const QByteArray &bytes) {
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) {
        // Division drops an odd last byte: 7 bytes give (7 - 2) / 2 = 2 units. The mark alone
        // gives an empty string.
        const int units = (bytes.size() - 2) / 2;
        QString s(units, Qt::Uninitialized);
        for (int i = 0; i < units; ++i)
            s[i] = QChar(ushort((uchar(bytes[2 + 2 * i]) << 8) | uchar(bytes[3 + 2 * i])));
        return s;
    }
    return QString::fromLatin1(bytes);
}

} // namespace pelidorn
