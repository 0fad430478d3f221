#include "engine/text_decoding.h"

#include "engine/cancel_token.h"
#include "engine/edited_documents.h"
#include "engine/free_in_parallel.h"
#include "engine/memory_pages.h"
#include "engine/remote_path.h"
#include "engine/write_guard.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <emmintrin.h>

namespace pelidorn {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr int kSniffBytes = 8192;
constexpr int kSeparatorBytes = 4096;
// Reading and decoding look at a cancelled job between chunks of this many bytes (or units), a few
// milliseconds of work each: a closed page's read of a large file stops at once, and the loops
// inside a chunk stay as fast as they were.
constexpr int kPollChunk = 1 << 22;
constexpr int kPollLines = 1 << 16;
constexpr int kPollStrings = 1 << 12;

// Reads a whole regular file; none on any failure or when it is too large to hold as text.
std::optional<QByteArray> readFileBytes(const QString &path) {
    QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt; // also refuses folders and FIFOs, whose read would block or fail
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    if (file.size() > kMaxTextFileBytes)
        return std::nullopt;
    // Read chunk by chunk straight into one buffer of the file's size: a buffer per chunk would
    // copy every byte once more and map and unmap fresh memory for each chunk.
    QByteArray bytes(int(file.size()), Qt::Uninitialized);
    populatePages(bytes.data(), size_t(bytes.size()));
    qint64 got = 0;
    for (;;) {
        pollCancellation();
        if (got == bytes.size()) {
            // Full: the end, unless the file has grown since its size was looked at.
            char next = 0;
            const qint64 more = file.read(&next, 1);
            if (more < 0)
                return std::nullopt;
            if (more == 0)
                break;
            bytes.resize(int(got + kPollChunk));
            bytes[int(got++)] = next;
        }
        const qint64 n = file.read(bytes.data() + got, std::min<qint64>(kPollChunk, bytes.size() - got));
        if (n < 0)
            return std::nullopt;
        got += n;
        if (got > kMaxTextFileBytes)
            return std::nullopt;
        if (n == 0)
            break;
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    bytes.resize(int(got));
    return bytes;
}

// Windows-1252 for bytes 0x80..0x9F; the five unassigned bytes map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Sixteen bytes at s widened to sixteen UTF-16 units at d when they are all ASCII (the common
// case in source text); false, with nothing written, when one of them is not.
inline bool widenAscii16(const unsigned char *s, QChar *d) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    if (_mm_movemask_epi8(v) != 0)
        return false;
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 8), _mm_unpackhi_epi8(v, zero));
    return true;
}

inline bool widenAscii8(const unsigned char *s, QChar *d) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
    if ((_mm_movemask_epi8(v) & 0xFF) != 0)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    return true;
}

// How many bytes of [s, s + n) equal c, sixteen at a time: each of sixteen byte counters takes
// its lane's matches (a match compares as -1) for up to 255 blocks, then they are summed.
qsizetype countByte(const unsigned char *s, qsizetype n, unsigned char c) {
    qsizetype count = 0, i = 0;
    const __m128i needle = _mm_set1_epi8(char(c));
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        __m128i counters = zero;
        for (int blocks = 0; blocks < 255 && i + 16 <= n; ++blocks, i += 16)
            counters = _mm_sub_epi8(
                counters, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)), needle));
        const __m128i sums = _mm_sad_epu8(counters, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    for (; i < n; ++i)
        count += s[i] == c;
    return count;
}

// Writes one code point at d and returns the position after it (one or two UTF-16 units).
QChar *putCodePoint(QChar *d, char32_t cp) {
    if (cp < 0x10000) {
        *d++ = QChar(char16_t(cp));
    } else {
        cp -= 0x10000;
        *d++ = QChar(char16_t(0xD800 + (cp >> 10)));
        *d++ = QChar(char16_t(0xDC00 + (cp & 0x3FF)));
    }
    return d;
}

// One decoder for both modes. Well-formed UTF-8 as the Unicode standard's table of valid byte
// sequences defines it (no overlongs, no surrogates, nothing above U+10FFFF). In lenient mode each
// maximal ill-formed subpart becomes one U+FFFD and decoding resumes at the offending byte.
std::optional<QString> decodeUtf8(const QByteArray &bytes, bool strict) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    // Never more UTF-16 units than bytes: 1 byte -> 1 unit, 2 -> 1, 3 -> 1, 4 -> 2, bad byte -> 1.
    QString out(n, Qt::Uninitialized);
    QChar *const begin = out.data();
    QChar *d = begin;
    int i = 0;
    int nextPoll = 0;
    while (i < n) {
        if (i >= nextPoll) {
            pollCancellation();
            nextPoll = i + kPollChunk;
        }
        if (i + 16 <= n && widenAscii16(s + i, d)) {
            i += 16;
            d += 16;
            continue;
        }
        const unsigned char b = s[i];
        if (b < 0x80) {
            *d++ = QChar(char16_t(b));
            ++i;
            continue;
        }
        const Utf8Lead lead = utf8Lead(b);
        const int need = lead.need;
        char32_t cp = lead.bits;
        if (need == 0) {
            if (strict)
                return std::nullopt;
            *d++ = QChar(kReplacement);
            ++i;
            continue;
        }
        int j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const unsigned char c = s[j];
            const unsigned char lo = k == 0 ? lead.lower : 0x80;
            const unsigned char hi = k == 0 ? lead.upper : 0xBF;
            if (c < lo || c > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            if (strict)
                return std::nullopt;
            *d++ = QChar(kReplacement);
            i = j; // j > i always: the lead byte and the valid continuations so far are consumed
            continue;
        }
        d = putCodePoint(d, cp);
        i = j;
    }
    out.truncate(int(d - begin));
    return out;
}

} // namespace

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes) { return decodeUtf8(bytes, true); }

QString decodeUtf8Lenient(const QByteArray &bytes) { return *decodeUtf8(bytes, false); }

QString decodeUtf16(const QByteArray &bytes, bool littleEndian, int from) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    from = qBound(0, from, n);
    const int units = (n - from) / 2;
    QString out(units, Qt::Uninitialized);
    QChar *d = out.data();
    for (int chunk = 0; chunk < units; chunk += kPollChunk) {
        pollCancellation();
        for (int j = chunk, end = std::min(units, chunk + kPollChunk); j < end; ++j) {
            const unsigned char a = s[from + 2 * j], b = s[from + 2 * j + 1];
            // Each unit is kept as it is, unpaired surrogates included.
            d[j] = QChar(char16_t(littleEndian ? (a | (b << 8)) : ((a << 8) | b)));
        }
    }
    return out;
}

QString decodeWindows1252(const QByteArray &bytes) {
    const int n = bytes.size();
    QString out(n, Qt::Uninitialized);
    QChar *d = out.data();
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    int i = 0;
    while (i < n) {
        if ((i & (kPollChunk - 1)) == 0)
            pollCancellation();
        if (i + 16 <= n && widenAscii16(s + i, d + i)) {
            i += 16;
            continue;
        }
        for (const int end = std::min(n, i + 16); i < end; ++i) {
            const unsigned char b = s[i];
            d[i] = QChar(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b));
        }
    }
    return out;
}

QString decodeIso88591(const QByteArray &bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int chunk = 0; chunk < bytes.size(); chunk += kPollChunk) {
        pollCancellation();
        for (int i = chunk, end = std::min(int(bytes.size()), chunk + kPollChunk); i < end; ++i)
            d[i] = QChar(char16_t(s[i]));
    }
    return out;
}

namespace {
// The UTF-8 bytes of n UTF-16 units written at d (at most three bytes a unit); returns the end.
unsigned char *encodeUtf8Into(const QChar *s, int n, unsigned char *d) {
    int i = 0;
    while (i < n) {
        // Eight ASCII units at a time: narrowed when none is above 0x7F.
        if (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFF80))),
                                                  _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(v, v));
                d += 8;
                i += 8;
                continue;
            }
        }
        char32_t cp = s[i].unicode();
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1].unicode() >= 0xDC00 && s[i + 1].unicode() <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1].unicode() - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        ++i;
        if (cp < 0x80) {
            *d++ = (unsigned char)cp;
        } else if (cp < 0x800) {
            *d++ = (unsigned char)(0xC0 | (cp >> 6));
            *d++ = (unsigned char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *d++ = (unsigned char)(0xE0 | (cp >> 12));
            *d++ = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            *d++ = (unsigned char)(0x80 | (cp & 0x3F));
        } else {
            *d++ = (unsigned char)(0xF0 | (cp >> 18));
            *d++ = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            *d++ = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            *d++ = (unsigned char)(0x80 | (cp & 0x3F));
        }
    }
    return d;
}
} // namespace

QByteArray encodeUtf8(const QString &text) {
    // At most three bytes per UTF-16 unit (a surrogate pair is four bytes for two units).
    QByteArray out(qsizetype(text.size()) * 3, Qt::Uninitialized);
    auto *d = reinterpret_cast<unsigned char *>(out.data());
    d = encodeUtf8Into(text.constData(), int(text.size()), d);
    out.truncate(qsizetype(d - reinterpret_cast<unsigned char *>(out.data())));
    return out;
}

namespace {
QString lineEndingName(size_t pairs, size_t returns, size_t feeds);
} // namespace

QString lineEndingKind(const QString &text) {
    const QChar *s = text.constData();
    const int n = text.size();
    // Counted eight units at a time: carriage returns, line feeds and the pairs of the two (a
    // pair cannot overlap another, so the counts say whether any break stands alone).
    size_t returns = 0, feeds = 0, pairs = 0;
    int i = 0;
    if (text.indexOf(QLatin1Char('\r')) < 0) // most texts: one quick search settles them
        i = n, feeds = text.indexOf(QLatin1Char('\n')) >= 0 ? 1 : 0;
    const __m128i crs = _mm_set1_epi16(short('\r')), lfs = _mm_set1_epi16(short('\n'));
    for (; i + 9 <= n; i += 8) {
        if ((i & (kPollChunk - 1)) == 0)
            pollCancellation();
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 1));
        const __m128i isCr = _mm_cmpeq_epi16(a, crs);
        returns += size_t(__builtin_popcount(unsigned(_mm_movemask_epi8(isCr)))) / 2;
        feeds += size_t(__builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(a, lfs))))) / 2;
        pairs += size_t(__builtin_popcount(
                     unsigned(_mm_movemask_epi8(_mm_and_si128(isCr, _mm_cmpeq_epi16(next, lfs)))))) / 2;
    }
    for (; i < n; ++i) {
        returns += s[i] == QLatin1Char('\r');
        feeds += s[i] == QLatin1Char('\n');
        pairs += s[i] == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n');
    }
    return lineEndingName(pairs, returns, feeds);
}

namespace {
QString lineEndingName(size_t pairs, size_t returns, size_t feeds) {
    const bool crlf = pairs > 0, cr = returns > pairs, lf = feeds > pairs;
    if (crlf && (lf || cr))
        return QStringLiteral("Mixed");
    if (crlf)
        return QStringLiteral("CRLF");
    if (cr)
        return QStringLiteral("CR");
    if (lf)
        return QStringLiteral("LF");
    return kLineEndingNone;
}
} // namespace

namespace {
// The text cut at every line feed: the feeds found eight units at a time first, then each line
// made once, into a list of the right size.
QStringList splitAtLineFeeds(const QString &text) {
    const QChar *s = text.constData();
    const int n = text.size();
    std::vector<int> feeds;
    feeds.reserve(size_t(n / 32 + 16));
    const __m128i lf = _mm_set1_epi16(short('\n'));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        if ((i & (kPollChunk - 1)) == 0)
            pollCancellation();
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)), lf)));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            feeds.push_back(i + bit / 2);
            mask &= ~(3u << bit);
        }
    }
    for (; i < n; ++i)
        if (s[i] == QLatin1Char('\n'))
            feeds.push_back(i);
    QStringList lines;
    lines.reserve(int(feeds.size()) + 1);
    int start = 0;
    for (const int feed : feeds) {
        if ((lines.size() & (kPollLines - 1)) == 0)
            pollCancellation();
        lines.append(QString(s + start, feed - start));
        start = feed + 1;
    }
    lines.append(QString(s + start, n - start));
    return lines;
}
} // namespace

QStringList splitDecodedLines(const QString &text, bool ignoreLineEndings) {
    if (!ignoreLineEndings)
        return splitAtLineFeeds(text);
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return splitAtLineFeeds(t);
}

namespace {
QString detectAndDecode(const QByteArray &bytes, QString &encoding) {
    QString text;
    if (auto utf8 = decodeUtf8Strict(bytes)) {
        encoding = kEncodingUtf8;
        text = std::move(*utf8);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        encoding = kEncodingUtf16Le;
        text = decodeUtf16(bytes, true, 2);
    } else if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) {
        encoding = kEncodingUtf16Be;
        text = decodeUtf16(bytes, false, 2);
    } else {
        encoding = kEncodingLatin1;
        text = decodeWindows1252(bytes);
    }
    return text;
}
} // namespace

namespace {

// The end of the well-formed UTF-8 sequence whose lead byte (above 0x7F) is at i; -1 when the
// sequence is malformed or cut off by the end.
inline qsizetype utf8SequenceEnd(const unsigned char *s, qsizetype n, qsizetype i) {
    const Utf8Lead lead = utf8Lead(s[i]);
    if (lead.need == 0 || i + lead.need > n - 1)
        return -1;
    for (int k = 1; k <= lead.need; ++k) {
        const unsigned char c = s[i + k];
        if (c < (k == 1 ? lead.lower : 0x80) || c > (k == 1 ? lead.upper : 0xBF))
            return -1;
    }
    return i + lead.need + 1;
}

// Whether the bytes are strict UTF-8, checked sixteen ASCII bytes at a time, without decoding.
bool isStrictUtf8(const unsigned char *s, qsizetype n) {
    qsizetype i = 0;
    qsizetype nextPoll = 0;
    while (i < n) {
        if (i >= nextPoll) {
            pollCancellation();
            nextPoll = i + kPollChunk;
        }
        if (i + 16 <= n && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i))) == 0) {
            i += 16;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        i = utf8SequenceEnd(s, n, i);
        if (i < 0)
            return false;
    }
    return true;
}

// What one pass over the bytes of a file finds: whether they are strict UTF-8, and how many line
// feeds, carriage returns and CR LF pairs there are. In UTF-8 and in 8-bit text these bytes are
// the characters (no other character holds them). Nothing is stored per line: a list of every
// line's position would be megabytes of fresh memory for a large file.
struct ByteScan {
    bool utf8 = true;
    size_t feeds = 0;
    size_t returns = 0;
    size_t pairs = 0;
};

ByteScan scanBytes(const unsigned char *s, qsizetype n) {
    ByteScan scan;
    // The bytes before `checked` are well-formed UTF-8, and it lies at the start of a character.
    qsizetype checked = 0;
    auto check = [&](qsizetype from, qsizetype to) {
        for (qsizetype j = std::max(from, checked); j < to;) {
            if (s[j] < 0x80) {
                ++j;
            } else if ((j = utf8SequenceEnd(s, n, j)) < 0) {
                scan.utf8 = false;
                return;
            }
            checked = j;
        }
    };
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    unsigned returnBefore = 0; // 1 when the byte before the block is a carriage return
    qsizetype i = 0;
    // Sixty-four bytes a step, their masks joined into one word each.
    auto mask = [](__m128i v, __m128i c) { return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))); };
    for (; i + 64 <= n; i += 64) {
        if ((i & (kPollChunk - 1)) == 0)
            pollCancellation();
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 32));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 48));
        const uint64_t feeds = mask(v0, lf) | mask(v1, lf) << 16 | mask(v2, lf) << 32 | mask(v3, lf) << 48;
        const uint64_t returns = mask(v0, cr) | mask(v1, cr) << 16 | mask(v2, cr) << 32 | mask(v3, cr) << 48;
        scan.feeds += size_t(__builtin_popcountll(feeds));
        if ((returns | returnBefore) != 0) {
            scan.returns += size_t(__builtin_popcountll(returns));
            scan.pairs += size_t(__builtin_popcountll(((returns << 1) | returnBefore) & feeds));
            returnBefore = unsigned(returns >> 63);
        }
        if (scan.utf8 && _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) != 0)
            check(i, i + 64);
    }
    for (; i + 16 <= n; i += 16) {
        if ((i & (kPollChunk - 1)) == 0)
            pollCancellation();
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const unsigned feeds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        scan.feeds += size_t(__builtin_popcount(feeds));
        const unsigned returns = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if ((returns | returnBefore) != 0) {
            scan.returns += size_t(__builtin_popcount(returns));
            scan.pairs += size_t(__builtin_popcount(((returns << 1) | returnBefore) & feeds));
            returnBefore = returns >> 15;
        }
        // Only blocks with a byte above 0x7F need the UTF-8 check (ASCII is always well-formed).
        if (scan.utf8 && _mm_movemask_epi8(v) != 0)
            check(i, i + 16);
    }
    for (qsizetype tail = i; i < n; ++i) {
        if (s[i] == '\n') {
            ++scan.feeds;
            scan.pairs += returnBefore;
        }
        returnBefore = s[i] == '\r';
        scan.returns += returnBefore;
        if (i + 1 == n && scan.utf8)
            check(tail, n);
    }
    return scan;
}

// One line of bytes already known to be strict UTF-8, or read as windows-1252, written at d (at
// most n units); the place after it.
QChar *decodeLineInto(const unsigned char *s, int n, bool utf8, QChar *d) {
    int i = 0;
    while (i < n) {
        if (i + 16 <= n && widenAscii16(s + i, d)) {
            i += 16;
            d += 16;
            continue;
        }
        // The tail of most lines: eight ASCII bytes at a time.
        if (i + 8 <= n && widenAscii8(s + i, d)) {
            i += 8;
            d += 8;
            continue;
        }
        const unsigned char b = s[i];
        if (b < 0x80) {
            *d++ = QChar(char16_t(b));
            ++i;
        } else if (!utf8) {
            *d++ = QChar(b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b));
            ++i;
        } else {
            const Utf8Lead lead = utf8Lead(b);
            char32_t cp = lead.bits;
            for (int k = 1; k <= lead.need; ++k)
                cp = (cp << 6) | (s[i + k] & 0x3F);
            d = putCodePoint(d, cp);
            i += lead.need + 1;
        }
    }
    return d;
}

QString decodeLine(const unsigned char *s, int n, bool utf8) {
    QString out(n, Qt::Uninitialized);
    QChar *const begin = out.data();
    const QChar *end = decodeLineInto(s, n, utf8, begin);
    if (end - begin != n)
        out.truncate(int(end - begin));
    return out;
}

// The encoding detection finds, told from the bytes alone: no decoded copy is made.
QString encodingOfBytes(const QByteArray &bytes) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (isStrictUtf8(s, n))
        return kEncodingUtf8;
    if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE)
        return kEncodingUtf16Le;
    if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF)
        return kEncodingUtf16Be;
    return kEncodingLatin1;
}

} // namespace

namespace {
// The first CR or LF byte at or after `at`, or n; sixteen bytes a step.
qsizetype nextBreak(const unsigned char *s, qsizetype at, qsizetype n) {
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; at + 16 <= n; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (found != 0)
            return at + __builtin_ctz(found);
    }
    for (; at < n; ++at)
        if (s[at] == '\n' || s[at] == '\r')
            return at;
    return n;
}

// Whether the n bytes at s are all ASCII, sixteen at a time.
bool isAscii(const unsigned char *s, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i))) != 0)
            return false;
    for (; i < n; ++i)
        if (s[i] >= 0x80)
            return false;
    return true;
}

// The hash of a line's ASCII bytes, eight a step.
uint64_t asciiHash(const unsigned char *s, int n) {
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t(n) * 0xFF51AFD7ED558CCDULL);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
    }
    uint64_t last = 0;
    std::memcpy(&last, s + i, size_t(n - i));
    h = (h ^ last) * 0x94D049BB133111EBULL;
    return h ^ (h >> 32);
}

// The text's units narrowed to bytes into out when all are ASCII; false when one is not.
bool narrowAscii(const QString &text, std::vector<unsigned char> &out) {
    const int n = int(text.size());
    out.resize(size_t(n) + 16);
    const QChar *s = text.constData();
    unsigned char *d = out.data();
    int i = 0;
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF)
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm_packus_epi16(v, v));
    }
    for (; i < n; ++i) {
        if (s[i].unicode() >= 0x80)
            return false;
        d[i] = (unsigned char)s[i].unicode();
    }
    return true;
}

// Whether the n units at u are the n ASCII bytes at s.
bool sameAscii(const QChar *u, const unsigned char *s, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + i)),
                                                _mm_setzero_si128());
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(bytes, units)) != 0xFFFF)
            return false;
    }
    for (; i < n; ++i)
        if (u[i].unicode() != s[i])
            return false;
    return true;
}
} // namespace

KnownLines::KnownLines(const QStringList &lines) : m_lines(lines) {
    size_t slots = 1024;
    while (slots < size_t(lines.size()) * 2)
        slots *= 2;
    m_slots.assign(slots, 0);
    const size_t mask = slots - 1;
    std::vector<unsigned char> bytes;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if ((i & (kPollLines - 1)) == 0)
            pollCancellation();
        const QString &line = m_lines.at(i);
        if (line.isEmpty() || !narrowAscii(line, bytes))
            continue;
        const int n = int(line.size());
        size_t at = size_t(asciiHash(bytes.data(), n)) & mask;
        for (;; at = (at + 1) & mask) {
            const uint32_t slot = m_slots[at];
            if (slot == 0) {
                m_slots[at] = uint32_t(i + 1);
                break;
            }
            const QString &other = m_lines.at(slot - 1);
            if (other.size() == n && sameAscii(other.constData(), bytes.data(), n))
                break; // the same text is known already
        }
    }
}

const QString *KnownLines::find(const unsigned char *bytes, int n) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t at = size_t(asciiHash(bytes, n)) & mask;; at = (at + 1) & mask) {
        const uint32_t slot = m_slots[at];
        if (slot == 0)
            return nullptr;
        const QString &line = m_lines.at(slot - 1);
        if (line.size() == n && sameAscii(line.constData(), bytes, n))
            return &line;
    }
}

namespace {
// The lines of UTF-8 or 8-bit bytes as detection reads them, handed to add(from, end) one by one
// (the bytes [from, end) of a line, its break left out). Ignoring line endings, a line also ends
// at a CR, and a CR LF is one break.
template <typename Add>
void forEachByteLine(const unsigned char *s, qsizetype n, qsizetype start, const ByteScan &scan, bool ignoreLineEndings,
                     Add add) {
    qsizetype at = start;
    for (qsizetype k = 0;; ++k) {
        if ((k & (kPollLines - 1)) == 0)
            pollCancellation();
        if (!ignoreLineEndings || scan.returns == 0) {
            const void *feed = std::memchr(s + at, '\n', size_t(n - at));
            if (!feed)
                break;
            const qsizetype end = qsizetype(static_cast<const unsigned char *>(feed) - s);
            add(at, end);
            at = end + 1;
            continue;
        }
        const qsizetype end = nextBreak(s, at, n);
        if (end == n)
            break;
        const bool pair = s[end] == '\r' && end + 1 < n && s[end + 1] == '\n';
        add(at, end);
        at = end + 1 + pair; // the LF of a CR LF ends nothing more
    }
    add(at, n);
}

// How detection reads the bytes: UTF-8 or 8-bit text (read line by line straight from the
// bytes, after a UTF-8 byte order mark), else none (UTF-16, or too large for one pass).
struct ByteLineReading {
    ByteScan scan;
    bool utf8 = false;
    qsizetype start = 0;
    qsizetype lines = 0;
};
std::optional<ByteLineReading> byteLineReading(const unsigned char *s, qsizetype n, bool ignoreLineEndings) {
    if (n >= qsizetype(std::numeric_limits<int>::max()))
        return std::nullopt;
    ByteLineReading reading;
    reading.scan = scanBytes(s, n);
    reading.utf8 = reading.scan.utf8;
    const bool utf16 = !reading.utf8 && n >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF));
    if (utf16)
        return std::nullopt;
    reading.start = reading.utf8 && n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF ? 3 : 0;
    const ByteScan &scan = reading.scan;
    reading.lines = qsizetype(ignoreLineEndings ? scan.feeds + scan.returns - scan.pairs : scan.feeds) + 1;
    return reading;
}

// The text cut at every line feed, as the units of TextLines.
TextLines linesOfText(QString text) {
    const QChar *s = text.constData();
    const qsizetype n = text.size();
    std::vector<qsizetype> starts;
    starts.reserve(size_t(n / 32 + 16));
    starts.push_back(0);
    for (qsizetype i = 0; i < n; ++i) {
        if ((i & (kPollChunk - 1)) == 0)
            pollCancellation();
        if (s[i] == QLatin1Char('\n'))
            starts.push_back(i + 1);
    }
    starts.push_back(n + 1);
    return TextLines(std::move(text), std::move(starts));
}

QString withLineFeedBreaks(QString text, bool ignoreLineEndings) {
    if (ignoreLineEndings) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return text;
}
} // namespace

DecodedText detectAndDecodeText(const QByteArray &bytes, bool ignoreLineEndings, const KnownLines *known) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    // One pass finds the encoding and every line break; UTF-8 and 8-bit text then go straight
    // from the bytes into lines: no decoded copy of the whole.
    if (const std::optional<ByteLineReading> reading = byteLineReading(s, n, ignoreLineEndings)) {
        const bool utf8 = reading->utf8;
        DecodedText out{utf8 ? kEncodingUtf8 : kEncodingLatin1,
                        lineEndingName(reading->scan.pairs, reading->scan.returns, reading->scan.feeds), {}};
        // The list made once at its final size: growing it would copy it and make the allocator
        // tidy up freed lines again at each step.
        out.lines.reserve(int(reading->lines));
        forEachByteLine(s, n, reading->start, reading->scan, ignoreLineEndings, [&](qsizetype at, qsizetype end) {
            const int length = int(end - at);
            if (known && length > 0 && isAscii(s + at, length)) {
                if (const QString *same = known->find(s + at, length)) {
                    out.lines.append(*same);
                    return;
                }
            }
            // Swapped into place: appending the line itself would count its use up and down,
            // two locked instructions per line.
            QString line = decodeLine(s + at, length, utf8);
            out.lines.append(QString());
            out.lines.last().swap(line);
        });
        return out;
    }
    QString encoding;
    const QString text = detectAndDecode(bytes, encoding);
    return DecodedText{encoding, lineEndingKind(text), splitDecodedLines(text, ignoreLineEndings)};
}

DecodedTextLines detectAndDecodeTextLines(const QByteArray &bytes, bool ignoreLineEndings) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (const std::optional<ByteLineReading> reading = byteLineReading(s, n, ignoreLineEndings)) {
        const bool utf8 = reading->utf8;
        // A line never has more units than bytes, and its break at least one byte (the last line,
        // which has none, gets a unit more): the block is allocated once, at its largest.
        QString units(int(n + 1), Qt::Uninitialized);
        QChar *const begin = units.data();
        populatePages(begin, size_t(n + 1) * sizeof(QChar));
        QChar *d = begin;
        std::vector<qsizetype> starts;
        starts.reserve(size_t(reading->lines) + 1);
        forEachByteLine(s, n, reading->start, reading->scan, ignoreLineEndings, [&](qsizetype at, qsizetype end) {
            starts.push_back(d - begin);
            d = decodeLineInto(s + at, int(end - at), utf8, d);
            *d++ = QLatin1Char('\n');
        });
        starts.push_back(d - begin);
        units.truncate(int(d - begin) - 1);
        return DecodedTextLines{utf8 ? kEncodingUtf8 : kEncodingLatin1,
                                lineEndingName(reading->scan.pairs, reading->scan.returns, reading->scan.feeds),
                                TextLines(std::move(units), std::move(starts))};
    }
    QString encoding;
    QString text = detectAndDecode(bytes, encoding);
    QString lineEnding = lineEndingKind(text);
    return DecodedTextLines{encoding, std::move(lineEnding),
                            linesOfText(withLineFeedBreaks(std::move(text), ignoreLineEndings))};
}

std::vector<qsizetype> lineByteStarts(const QByteArray &bytes, bool ignoreLineEndings) {
    // Found on the bytes, without decoding: in UTF-8 and 8-bit text the bytes of CR and LF are
    // those characters, and in UTF-16 they are the units 000D and 000A.
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    const ByteScan scan = scanBytes(s, n);
    const bool utf16 = !scan.utf8 && n >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF));
    std::vector<qsizetype> starts;
    starts.reserve(scan.feeds + 2);
    starts.push_back(0);
    if (utf16) {
        const bool le = s[0] == 0xFF;
        auto unit = [s, le](qsizetype at) { return le ? s[at] | (s[at + 1] << 8) : (s[at] << 8) | s[at + 1]; };
        for (qsizetype at = 2; at + 1 < n; at += 2) {
            if ((at & (kPollChunk - 1)) == 0)
                pollCancellation();
            const int u = unit(at);
            if (u == '\n' || (ignoreLineEndings && u == '\r' && !(at + 3 < n && unit(at + 2) == '\n')))
                starts.push_back(at + 2);
        }
    } else if (!ignoreLineEndings) {
        for (const unsigned char *feed = s; (feed = static_cast<const unsigned char *>(
                                                 std::memchr(feed, '\n', size_t(s + n - feed)))) != nullptr;)
            starts.push_back(++feed - s);
    } else {
        for (qsizetype at = 0; at < n; ++at) {
            if ((at & (kPollChunk - 1)) == 0)
                pollCancellation();
            if (s[at] == '\n' || (s[at] == '\r' && !(at + 1 < n && s[at + 1] == '\n')))
                starts.push_back(at + 1);
        }
    }
    // The end: also past a last odd byte of a UTF-16 file, which decoding drops.
    starts.push_back(n);
    return starts;
}

QString detectedEncodingName(const QByteArray &bytes) {
    const QString encoding = encodingOfBytes(bytes);
    if (encoding == kEncodingUtf8 && bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("UTF-8 with byte order mark");
    return encoding;
}

std::optional<DecodedText> readTextFile(const QString &path, bool ignoreLineEndings, const KnownLines *known) {
    auto bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    return detectAndDecodeText(*bytes, ignoreLineEndings, known);
}

namespace {
std::optional<QString> decodeFileWithEncoding(const QString &path, const QString &encoding) {
    auto bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    if (encoding == kEncodingUtf8)
        return decodeUtf8Lenient(*bytes);
    if (encoding == kEncodingUtf16Le)
        return decodeUtf16(*bytes, true);
    if (encoding == kEncodingUtf16Be)
        return decodeUtf16(*bytes, false);
    return decodeIso88591(*bytes);
}
} // namespace

std::optional<QStringList> decodeWithEncoding(const QString &path, const QString &encoding, bool ignoreLineEndings) {
    const std::optional<QString> text = decodeFileWithEncoding(path, encoding);
    if (!text)
        return std::nullopt;
    return splitDecodedLines(*text, ignoreLineEndings);
}

std::optional<TextLines> decodeLinesWithEncoding(const QString &path, const QString &encoding, bool ignoreLineEndings) {
    std::optional<QString> text = decodeFileWithEncoding(path, encoding);
    if (!text)
        return std::nullopt;
    return linesOfText(withLineFeedBreaks(std::move(*text), ignoreLineEndings));
}

std::optional<DecodedTextLines> readTextFileLines(const QString &path, bool ignoreLineEndings) {
    const auto bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    return detectAndDecodeTextLines(*bytes, ignoreLineEndings);
}

bool looksLikeTextFile(const QString &path) {
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kSniffBytes);
    if (file.error() != QFileDevice::NoError)
        return false;
    return !head.contains('\0');
}

TextFileEncoding encodingOfExistingFile(const QString &path) {
    TextFileEncoding result;
    const std::optional<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return result;
    const QString encoding = encodingOfBytes(*bytes);
    result.encoding = encoding;
    if (encoding == kEncodingUtf8)
        result.byteOrderMark = bytes->startsWith("\xEF\xBB\xBF");
    else
        result.byteOrderMark = encoding == kEncodingUtf16Le || encoding == kEncodingUtf16Be;
    return result;
}

namespace {
[[noreturn]] void throwUnencodable(const QString &encoding, char32_t cp) {
    throw FileWriteError(QStringLiteral("The text contains U+%1, which %2 cannot hold")
                             .arg(QString::number(uint(cp), 16).toUpper().rightJustified(4, QLatin1Char('0')), encoding));
}
} // namespace

namespace {
// The units at s written at d as two bytes each, in the byte order given; returns the end.
char *encodeUtf16Into(const QChar *s, qsizetype n, char *d, bool littleEndian) {
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        const char lo = char(u & 0xFF), hi = char(u >> 8);
        *d++ = littleEndian ? lo : hi;
        *d++ = littleEndian ? hi : lo;
    }
    return d;
}

// The units at s written at d as windows-1252 bytes (and U+0080..U+009F as their own bytes);
// throws on a character the table cannot hold. Returns the end.
char *encodeLatin1Into(const QChar *s, qsizetype n, char *d, const QString &encoding) {
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x100) {
            *d++ = char(u);
            continue;
        }
        int found = -1;
        for (int b = 0; b < 32 && found < 0; ++b)
            if (kCp1252High[b] == u)
                found = b;
        if (found < 0) {
            char32_t cp = u;
            if (QChar::isHighSurrogate(u) && i + 1 < n && s[i + 1].isLowSurrogate())
                cp = QChar::surrogateToUcs4(u, s[i + 1].unicode());
            throwUnencodable(encoding, cp);
        }
        *d++ = char(0x80 + found);
    }
    return d;
}

bool isUtf16(const TextFileEncoding &encoding) {
    return encoding.encoding == kEncodingUtf16Le || encoding.encoding == kEncodingUtf16Be;
}

// The most bytes one UTF-16 unit becomes, and the byte order mark that leads the file.
int bytesPerUnit(const TextFileEncoding &encoding) {
    return isUtf16(encoding) ? 2 : encoding.encoding == kEncodingLatin1 ? 1 : 3;
}

QByteArray byteOrderMark(const TextFileEncoding &encoding) {
    if (!encoding.byteOrderMark || encoding.encoding == kEncodingLatin1)
        return {};
    if (isUtf16(encoding))
        return encoding.encoding == kEncodingUtf16Le ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    return QByteArray("\xEF\xBB\xBF");
}

// Writes n units at s at d in the encoding; returns the end.
char *encodeInto(const QChar *s, qsizetype n, char *d, const TextFileEncoding &encoding) {
    if (isUtf16(encoding))
        return encodeUtf16Into(s, n, d, encoding.encoding == kEncodingUtf16Le);
    if (encoding.encoding == kEncodingLatin1)
        return encodeLatin1Into(s, n, d, encoding.encoding);
    return reinterpret_cast<char *>(encodeUtf8Into(s, int(n), reinterpret_cast<unsigned char *>(d)));
}
} // namespace

QByteArray encodeText(const QString &text, const TextFileEncoding &encoding) {
    const QByteArray mark = byteOrderMark(encoding);
    QByteArray out(mark.size() + qsizetype(text.size()) * bytesPerUnit(encoding), Qt::Uninitialized);
    std::memcpy(out.data(), mark.constData(), size_t(mark.size()));
    char *const end = encodeInto(text.constData(), text.size(), out.data() + mark.size(), encoding);
    out.truncate(qsizetype(end - out.constData()));
    return out;
}

QByteArray encodeLinesForSave(const QStringList &lines, const LineBreaks &breaks, const TextFileEncoding &encoding) {
    const QByteArray mark = byteOrderMark(encoding);
    // The breaks as joinLinesForSave chooses them, counted with the lines to size the bytes.
    bool carryCarriageReturns = false;
    qsizetype units = 0;
    for (const QString &l : lines) {
        units += l.size() + breaks.separator.size();
        carryCarriageReturns = carryCarriageReturns || (breaks.mixed && l.contains(QLatin1Char('\r')));
    }
    const QString plainBreak = breaks.mixed && carryCarriageReturns ? QStringLiteral("\n") : breaks.separator;
    const QChar feed = QLatin1Char('\n');
    QByteArray out(mark.size() + units * bytesPerUnit(encoding), Qt::Uninitialized);
    // Most text takes one byte a unit in UTF-8: only that part is made present ahead.
    populatePages(out.data(), size_t(mark.size() + units * (bytesPerUnit(encoding) == 3 ? 1 : bytesPerUnit(encoding))));
    std::memcpy(out.data(), mark.constData(), size_t(mark.size()));
    char *d = out.data() + mark.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if ((i & (kPollLines - 1)) == 0)
            pollCancellation();
        const QString &line = lines[i];
        d = encodeInto(line.constData(), line.size(), d, encoding);
        if (i + 1 == lines.size())
            break;
        // A line that still ends with its CR gets only the LF (see joinLinesForSave).
        if (line.endsWith(QLatin1Char('\r')))
            d = encodeInto(&feed, 1, d, encoding);
        else
            d = encodeInto(plainBreak.constData(), plainBreak.size(), d, encoding);
    }
    out.truncate(qsizetype(d - out.constData()));
    return out;
}

void writeUserTextFile(const QString &path, const QString &text) { writeUserTextFile(path, text, TextFileEncoding{}); }

void writeUserTextFile(const QString &path, const QString &text, const TextFileEncoding &encoding) {
    writeUserTextFile(path, text, encoding, std::nullopt);
}

namespace {
// The one write of a user file's bytes, which `encode` makes once the target is known to be
// the right one.
void writeUserFile(const QString &path, const std::function<QByteArray()> &encode,
                   const std::optional<SaveBaseline> &baseline) {
    assertInsideWriteGuard(path);
    if (baseline) {
        const TargetChange change = targetChangeSince(path, *baseline);
        if (change != TargetChange::none)
            throw WriteTargetChangedError(path, change);
    }
    const QByteArray bytes = encode();
    // Only the rename makes the new content visible; any failure before it leaves the old file.
    // A path chosen just now in a save dialog may be a link the user means; an edited file's
    // path is followed only when it was a link from the start.
    try {
        replaceFileAtomically(path, bytes, baseline ? baseline->followLink : true);
    } catch (const std::runtime_error &e) {
        throw FileWriteError(QString::fromStdString(e.what()));
    }
}
} // namespace

void writeUserTextFile(const QString &path, const QString &text, const TextFileEncoding &encoding,
                       const std::optional<SaveBaseline> &baseline) {
    writeUserFile(path, [&] { return encodeText(text, encoding); }, baseline);
}

LineBreaks lineBreaksOfExistingFile(const QString &path) {
    LineBreaks breaks;
    const std::optional<QByteArray> bytes = readFileBytes(path);
    if (!bytes)
        return breaks;
    // In UTF-8 and windows-1252 the bytes of CR and LF are the characters and occur in no other
    // character, so the bytes are searched as they are.
    const QString detected = encodingOfBytes(*bytes);
    if (detected != kEncodingUtf16Le && detected != kEncodingUtf16Be) {
        const auto *s = reinterpret_cast<const unsigned char *>(bytes->constData());
        const qsizetype n = bytes->size();
        const qsizetype headSize = std::min<qsizetype>(n, kSeparatorBytes);
        bool headCr = false, headCrLf = false;
        for (qsizetype i = 0; i < headSize && !headCrLf; ++i) {
            headCr = headCr || s[i] == '\r';
            headCrLf = s[i] == '\r' && i + 1 < headSize && s[i + 1] == '\n';
        }
        if (headCrLf)
            breaks.separator = QStringLiteral("\r\n");
        else if (headCr)
            breaks.separator = QStringLiteral("\r");
        // Pairs cannot overlap, so the counts tell whether a CR or an LF also stands alone.
        const qsizetype returns = countByte(s, n, '\r'), feeds = countByte(s, n, '\n');
        qsizetype pairs = 0;
        for (qsizetype i = 0; returns > 0 && i + 1 < n; ++i)
            pairs += s[i] == '\r' && s[i + 1] == '\n';
        breaks.mixed = int(pairs > 0) + int(returns > pairs) + int(feeds > pairs) > 1;
        return breaks;
    }
    // Decoded first: in UTF-16 the bytes of CR LF are 0D 00 0A 00, in which a byte-wise search
    // would find a lone CR and rewrite every break as CR.
    QString encoding;
    const QString head = detectAndDecode(bytes->left(kSeparatorBytes), encoding);
    if (head.contains(QLatin1String("\r\n")))
        breaks.separator = QStringLiteral("\r\n");
    else if (head.contains(QLatin1Char('\r')))
        breaks.separator = QStringLiteral("\r");
    const QString text = detectAndDecode(*bytes, encoding);
    bool crlf = false, cr = false, lf = false;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
                crlf = true;
                ++i;
            } else {
                cr = true;
            }
        } else if (text[i] == QLatin1Char('\n')) {
            lf = true;
        }
    }
    breaks.mixed = int(crlf) + int(cr) + int(lf) > 1;
    return breaks;
}

QString joinLinesForSave(const QStringList &lines, const LineBreaks &breaks) {
    if (lines.isEmpty())
        return QString();
    bool carryCarriageReturns = false;
    qsizetype total = 0;
    for (const QString &l : lines) {
        total += l.size() + breaks.separator.size();
        // Only a file that mixes its breaks asks whether the lines still carry their CRs.
        carryCarriageReturns = carryCarriageReturns || (breaks.mixed && l.contains(QLatin1Char('\r')));
    }
    const QString plainBreak = breaks.mixed && carryCarriageReturns ? QStringLiteral("\n") : breaks.separator;
    // Written straight into one string of the greatest size it can take, then cut to size.
    QString out(int(total), Qt::Uninitialized);
    QChar *const begin = out.data();
    QChar *d = begin;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        std::memcpy(static_cast<void *>(d), line.constData(), size_t(line.size()) * sizeof(QChar));
        d += line.size();
        if (i + 1 == lines.size())
            break;
        // The CR of a CR LF break is still part of the line: adding the whole separator again
        // would turn every such break into CR CR LF on each save.
        if (line.endsWith(QLatin1Char('\r'))) {
            *d++ = QLatin1Char('\n');
        } else {
            std::memcpy(static_cast<void *>(d), plainBreak.constData(), size_t(plainBreak.size()) * sizeof(QChar));
            d += plainBreak.size();
        }
    }
    out.truncate(int(d - begin));
    return out;
}

void saveDocumentLines(EditedDocuments &documents, const QString &path, const DocumentSaveHooks &hooks,
                       const std::optional<QString> &forcedEncoding) {
    const std::optional<QStringList> lines = documents.documentLines(path);
    if (!lines)
        return;
    const TextFileEncoding encoding =
        forcedEncoding ? TextFileEncoding{*forcedEncoding, false} : encodingOfExistingFile(path);
    // throws: edits stay
    const LineBreaks breaks = lineBreaksOfExistingFile(path);
    writeUserFile(path, [&] { return encodeLinesForSave(*lines, breaks, encoding); }, documents.saveBaseline(path));
    if (hooks.removeUndoEntriesForPath)
        hooks.removeUndoEntriesForPath(path);
    if (hooks.removeEntriesForPath)
        hooks.removeEntriesForPath(path);
    // The file holds these lines now: pages that show them have nothing to compare again.
    if (path != kClipboardPath)
        documents.setFileLines(path, *lines);
    documents.removeDocumentLines(path); // notifies last, once everything is dropped
}

QStringList TextLines::toStringList() const {
    if (m_list)
        return *m_list;
    const qsizetype count = size();
    QStringList lines;
    if (count == 0)
        return lines;
    lines.reserve(int(count));
    lines.append(QString());
    populatePages(&lines.first(), size_t(count) * sizeof(QString)); // the list's fresh pages at once
    for (qsizetype i = 1; i < count; ++i)
        lines.append(QString()); // the shared empty string: nothing allocated yet
    // Made in slices on several threads (engine/free_in_parallel.h): writing a million fresh
    // blocks is mostly page faults, which several threads take at once, and a cancelled or
    // dropped list is freed in the same slices, each in the arena it was made in.
    QString *const strings = &lines.first();
    try {
        runInStringSlices(count, [this, strings](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i) {
                // Each line is a fresh block: on a virtual machine, under load, the page faults
                // of 65,536 of them took over 100 ms, too long to hold a closed page's cores.
                if (((i - from) & (kPollStrings - 1)) == 0)
                    pollCancellation();
                const QStringView line = at(i);
                // Swapped into place, as in decoding: no use count up and down per line.
                QString text(line.data(), int(line.size()));
                strings[i].swap(text);
            }
        });
    } catch (const JobCancelled &) {
        freeInParallel(std::move(lines)); // what was made, in the slices it was made in
        throw;
    }
    return lines;
}

} // namespace pelidorn
