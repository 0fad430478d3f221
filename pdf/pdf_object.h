#pragma once
// The in-memory PDF object model and the error family every layer of the PDF engine raises.
// Objects are small immutable values: scalars live inline, names and strings share their bytes,
// containers share one immutable payload. Strings, arrays, dictionaries and streams compare by
// identity (the payload they share), the rest by value.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace pelidorn {

// ---- errors -------------------------------------------------------------------------------------

// The base of the engine's errors: one English message. Callers tell this family apart from every
// other error (the object store swallows only these while parsing one object).
class PdfException : public std::exception {
public:
    explicit PdfException(QString message);
    const QString &message() const { return m_message; }
    virtual const char *typeName() const { return "PdfException"; }
    // "PdfFormatException: Missing %PDF- header".
    QString toString() const;
    const char *what() const noexcept override;

private:
    QString m_message;
    mutable QByteArray m_what;
};

#define PELIDORN_PDF_EXCEPTION(Name)                                                                \
    class Name : public PdfException {                                                             \
    public:                                                                                        \
        using PdfException::PdfException;                                                          \
        const char *typeName() const override { return #Name; }                                    \
    };
PELIDORN_PDF_EXCEPTION(PdfFormatException)
PELIDORN_PDF_EXCEPTION(PdfUnsupportedFilterException)
PELIDORN_PDF_EXCEPTION(PdfEncryptedException)
PELIDORN_PDF_EXCEPTION(PdfUnsupportedFeatureException)
PELIDORN_PDF_EXCEPTION(PdfRenderException)
#undef PELIDORN_PDF_EXCEPTION

// ---- objects ------------------------------------------------------------------------------------

class PdfObject;
class PdfDictionary;
using PdfArray = std::vector<PdfObject>;

enum class PdfKind : std::uint8_t { null, boolean, number, name, string, array, dictionary, stream, reference };

class PdfObject {
public:
    PdfObject() = default; // PdfNull

    static PdfObject boolean(bool value);
    static PdfObject integer(qint64 value);
    static PdfObject real(double value);
    static PdfObject name(QByteArray text); // without the leading "/", escapes decoded
    static PdfObject string(QByteArray bytes);
    static PdfObject array(PdfArray items);
    static PdfObject dictionary(PdfDictionary dict);
    // The raw bytes are a range of `source` (usually the whole file), kept without copying.
    static PdfObject stream(PdfDictionary dict, QByteArray source, qint64 offset, qint64 length);
    static PdfObject stream(PdfDictionary dict, QByteArray bytes);
    static PdfObject reference(qint64 number, qint64 generation);

    PdfKind kind() const { return m_kind; }
    bool isNull() const { return m_kind == PdfKind::null; }
    bool isBoolean() const { return m_kind == PdfKind::boolean; }
    bool isNumber() const { return m_kind == PdfKind::number; }
    bool isName() const { return m_kind == PdfKind::name; }
    bool isName(std::string_view text) const;
    bool isString() const { return m_kind == PdfKind::string; }
    bool isArray() const { return m_kind == PdfKind::array; }
    bool isDictionary() const { return m_kind == PdfKind::dictionary; }
    bool isStream() const { return m_kind == PdfKind::stream; }
    bool isReference() const { return m_kind == PdfKind::reference; }

    bool boolValue() const { return m_kind == PdfKind::boolean && m_int != 0; }
    // True for numbers read from an integer token.
    bool isInteger() const { return m_kind == PdfKind::number && m_isInt; }
    // An integer unchanged; a real truncated toward zero, NaN as 0 and out-of-range values clamped
    // to the 64-bit limits (the plain conversion is undefined for them). 0 for non-numbers.
    qint64 intValue() const;
    double doubleValue() const; // 0 for non-numbers

    // Name text, string bytes; empty for other kinds.
    const QByteArray &text() const;
    const QByteArray &bytes() const { return text(); }
    // The items of an array; empty for other kinds.
    const PdfArray &items() const;
    // The dictionary of a dictionary or a stream; an empty one for other kinds.
    const PdfDictionary &dict() const;
    // The still-encoded bytes of a stream, borrowed from the source they were read from; they stay
    // valid while this object (or a copy of it) lives. Empty for other kinds.
    std::string_view streamData() const;

    qint64 refNumber() const { return m_kind == PdfKind::reference ? m_int : 0; }
    qint64 refGeneration() const { return m_kind == PdfKind::reference ? m_gen : 0; }

    QString toString() const;

    friend bool operator==(const PdfObject &a, const PdfObject &b);
    friend bool operator!=(const PdfObject &a, const PdfObject &b) { return !(a == b); }
    friend uint qHash(const PdfObject &o, uint seed);

private:
    struct Payload;
    PdfKind m_kind = PdfKind::null;
    bool m_isInt = false;
    qint64 m_int = 0;   // integer value, bool, reference number
    qint64 m_gen = 0;   // reference generation
    double m_real = 0;  // real value
    QByteArray m_text;  // name text or string bytes
    std::shared_ptr<const Payload> m_payload; // array, dictionary, stream; identity of strings
};

// Map from key text to value in insertion order; a repeated key keeps its first place and its
// last value. Large dictionaries get a hash index so that a hostile file with many keys stays
// linear.
class PdfDictionary {
public:
    bool contains(std::string_view key) const { return indexOf(key) >= 0; }
    // The stored value, or PdfNull when absent; references are not followed.
    PdfObject get(std::string_view key) const;
    const PdfObject *find(std::string_view key) const;
    void set(const QByteArray &key, PdfObject value);
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<std::pair<QByteArray, PdfObject>> &entries() const { return m_entries; }
    QString toString() const;

private:
    qsizetype indexOf(std::string_view key) const;
    std::vector<std::pair<QByteArray, PdfObject>> m_entries;
    QHash<QByteArray, int> m_index; // filled once the dictionary grows past a few keys
};

// `dictGet`: the stored value or none (PdfNull); references are not followed.
inline PdfObject dictGet(const PdfDictionary &d, std::string_view key) { return d.get(key); }

struct PdfIndirectObject {
    qint64 number = 0;
    qint64 generation = 0;
    PdfObject object;
    QString toString() const; // "5 0 obj 42 endobj"
};

// FE FF marks UTF-16BE text (a last odd byte is dropped); anything else is one character per byte.
QString decodeTextString(const QByteArray &bytes);

// Shortest decimal form that reads back to the same value.
QString pdfNumberText(double value);

} // namespace pelidorn
