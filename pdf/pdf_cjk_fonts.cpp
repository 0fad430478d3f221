#include "pdf/pdf_cjk_fonts.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <memory>

namespace pelidorn {

namespace {

[[noreturn]] void outside() { throw PdfFormatException(QStringLiteral("CJK font: read outside the font data.")); }

// Checked big-endian reads at absolute offsets.
struct Reader {
    const QByteArray &b;
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= b.size() - n; }
    quint32 u16(qint64 at) const {
        if (!has(at, 2))
            outside();
        return (quint32(uchar(b[int(at)])) << 8) | uchar(b[int(at + 1)]);
    }
    quint32 u32(qint64 at) const { return (u16(at) << 16) | u16(at + 2); }
};

constexpr quint32 tag(const char (&t)[5]) {
    return (quint32(uchar(t[0])) << 24) | (quint32(uchar(t[1])) << 16) | (quint32(uchar(t[2])) << 8) | uchar(t[3]);
}

struct TableRange {
    qint64 offset = -1, length = 0;
};

// The table of that tag in the face's directory, when it lies inside the bytes.
TableRange findTable(const Reader &r, qint64 face, quint32 wanted) {
    const quint32 count = r.u16(face + 4);
    for (quint32 i = 0; i < count; ++i) {
        const qint64 rec = face + 12 + qint64(i) * 16;
        if (r.u32(rec) != wanted)
            continue;
        const qint64 offset = r.u32(rec + 8), length = r.u32(rec + 12);
        return r.has(offset, length) ? TableRange{offset, length} : TableRange{};
    }
    return {};
}

// The face's PostScript name (name id 6), Windows (UTF-16, kept to ASCII) or Macintosh (bytes) record.
QByteArray postScriptName(const Reader &r, qint64 face) {
    const TableRange name = findTable(r, face, tag("name"));
    if (name.offset < 0)
        return {};
    const quint32 count = r.u16(name.offset + 2);
    const qint64 strings = name.offset + r.u16(name.offset + 4);
    for (quint32 i = 0; i < count; ++i) {
        const qint64 rec = name.offset + 6 + qint64(i) * 12;
        const quint32 platform = r.u16(rec), id = r.u16(rec + 6), length = r.u16(rec + 8);
        const qint64 at = strings + r.u16(rec + 10);
        if (id != 6 || !r.has(at, length))
            continue;
        QByteArray out;
        if (platform == 3 || platform == 0) {
            for (quint32 k = 0; k + 1 < length; k += 2)
                out += char(r.u16(at + k) & 0x7F);
        } else if (platform == 1) {
            out = r.b.mid(int(at), int(length));
        }
        if (!out.isEmpty())
            return out;
    }
    return {};
}

const char *regionTag(CjkRegion region) {
    switch (region) {
    case CjkRegion::korean:
        return "kr-";
    case CjkRegion::simplifiedChinese:
        return "sc-";
    case CjkRegion::traditionalChinese:
        return "tc-";
    case CjkRegion::japanese:
        break;
    }
    return "jp-";
}

// The face's Unicode cmap subtable (3,10 before 0,x before 3,1), of format 12 or 4, into a flat table. The work is
// bounded by the table's size and the flat table's length, whatever the counts say.
std::vector<quint16> readUnicodeMap(const Reader &r, qint64 face) {
    const TableRange cmap = findTable(r, face, tag("cmap"));
    if (cmap.offset < 0)
        throw PdfFormatException(QStringLiteral("CJK font: no cmap table."));
    const quint32 count = r.u16(cmap.offset + 2);
    qint64 chosen = -1;
    int best = 0;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 rec = cmap.offset + 4 + qint64(i) * 8;
        const quint32 platform = r.u16(rec), encoding = r.u16(rec + 2);
        const qint64 at = cmap.offset + r.u32(rec + 4);
        if (!r.has(at, 2))
            continue;
        const quint32 format = r.u16(at);
        const int priority = format == 12 ? (platform == 3 && encoding == 10 ? 4 : platform == 0 ? 3 : 0)
                             : format == 4 ? (platform == 3 && encoding == 1 ? 2 : platform == 0 ? 1 : 0)
                                           : 0;
        if (priority > best) {
            best = priority;
            chosen = at;
        }
    }
    if (chosen < 0)
        throw PdfFormatException(QStringLiteral("CJK font: no Unicode cmap."));
    std::vector<quint16> glyphs(kCjkCodePointLimit, 0);
    if (r.u16(chosen) == 12) {
        const qint64 groups = r.u32(chosen + 12);
        for (qint64 i = 0; i < groups; ++i) {
            const qint64 g = chosen + 16 + 12 * i;
            if (!r.has(g, 12))
                break; // a count beyond the table: the groups that are there
            const quint32 first = r.u32(g), last = r.u32(g + 4), glyph = r.u32(g + 8);
            for (quint64 c = first; c <= last && c < kCjkCodePointLimit; ++c)
                glyphs[c] = quint16(std::min<quint64>(glyph + (c - first), 0xFFFF));
        }
    } else {
        const qint64 segX2 = r.u16(chosen + 6);
        const qint64 ends = chosen + 14, starts = chosen + 16 + segX2, deltas = starts + segX2, ranges = deltas + segX2;
        for (qint64 i = 0; i < segX2 / 2; ++i) {
            const quint32 end = r.u16(ends + 2 * i), start = r.u16(starts + 2 * i), delta = r.u16(deltas + 2 * i);
            const qint64 rangeAt = ranges + 2 * i;
            const quint32 rangeOffset = r.u16(rangeAt);
            for (quint32 c = start; c <= end && c < 0xFFFF; ++c) {
                quint32 g = 0;
                if (rangeOffset == 0) {
                    g = (c + delta) & 0xFFFF;
                } else {
                    const qint64 address = rangeAt + rangeOffset + 2 * qint64(c - start);
                    if (!r.has(address, 2))
                        break;
                    g = r.u16(address);
                    if (g)
                        g = (g + delta) & 0xFFFF;
                }
                glyphs[c] = quint16(g);
            }
        }
    }
    return glyphs;
}

TableRange cffOfFace(const Reader &r, qint64 face) {
    const TableRange cff = findTable(r, face, tag("CFF "));
    if (cff.offset < 0)
        throw PdfUnsupportedFeatureException(QStringLiteral("CJK font: the face has no CFF outlines."));
    return cff;
}

// The CFF table as a copy, or, over a file mapped for the process's life, as a view of it.
FontProgramPtr readCff(const Reader &r, const TableRange &cff, bool view = false) {
    return std::make_shared<const FontProgram>(
        parseCffProgram(view ? QByteArray::fromRawData(r.b.constData() + cff.offset, int(cff.length))
                             : r.b.mid(int(cff.offset), int(cff.length))));
}

qint64 faceOf(const Reader &r, CjkRegion region) {
    const std::vector<qint64> faces = sfntFaceOffsets(r.b);
    if (faces.empty())
        throw PdfFormatException(QStringLiteral("CJK font: not an OpenType font or collection."));
    for (const qint64 face : faces) {
        const QByteArray name = postScriptName(r, face);
        if (name.contains(QByteArray("CJK") + regionTag(region)) && !name.contains("Mono"))
            return face;
    }
    return faces.front();
}

// The file mapped into memory and kept open for the process's life (a collection is read by the few glyphs a
// page shows, so most of its 20-27 MB is never paged in). Empty when it cannot be mapped.
QByteArray mapFontFile(const QString &path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly) || file->size() > kMaxCjkFontFileBytes || file->size() < 12)
        return {};
    const qint64 size = file->size();
    const uchar *data = file->map(0, size);
    if (!data)
        return {};
    static std::vector<std::unique_ptr<QFile>> open; // under the caller's lock
    open.push_back(std::move(file));
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
}

bool containsAny(const QByteArray &lower, std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(), [&](const char *w) { return lower.contains(w); });
}

} // namespace

QString defaultCjkFontRoot() { return QStringLiteral("/usr/share/fonts/opentype/noto"); }

CjkRegion cjkRegionForOrdering(const QByteArray &ordering) {
    if (ordering == "GB1")
        return CjkRegion::simplifiedChinese;
    if (ordering == "CNS1")
        return CjkRegion::traditionalChinese;
    if (ordering == "Korea1")
        return CjkRegion::korean;
    return CjkRegion::japanese;
}

std::vector<qint64> sfntFaceOffsets(const QByteArray &bytes) {
    const Reader r{bytes};
    if (!r.has(0, 12))
        return {};
    const quint32 version = r.u32(0);
    if (version == tag("OTTO") || version == 0x00010000 || version == tag("true"))
        return {0};
    if (version != tag("ttcf"))
        return {};
    const quint32 count = r.u32(8);
    std::vector<qint64> faces;
    // Each face needs at least its 12-byte directory header, so the count cannot exceed the bytes.
    for (quint32 i = 0; i < count && r.has(12 + qint64(i) * 4, 4); ++i) {
        const qint64 face = r.u32(12 + qint64(i) * 4);
        if (r.has(face, 12))
            faces.push_back(face);
    }
    return faces;
}

CjkSubstituteFont parseCjkSubstitute(const QByteArray &bytes, CjkRegion region) {
    const Reader r{bytes};
    const qint64 face = faceOf(r, region);
    return CjkSubstituteFont{readCff(r, cffOfFace(r, face)), readUnicodeMap(r, face)};
}

std::shared_ptr<const CjkSubstituteFont> cjkSubstituteFor(const QByteArray &baseFont, qint64 flags, CjkRegion region,
                                                          const QString &root) {
    const QByteArray lower = baseFont.toLower();
    const bool serif = (flags & 0x2) || containsAny(lower, {"mincho", "ming", "song", "batang", "myeongjo", "serif", "kai"});
    const bool bold = (flags & 0x40000) || containsAny(lower, {"bold", "heavy", "black"});
    static QMutex lock;
    // Substitutes per path and region, a file that cannot be read remembered as none; CFF programs per path and
    // table offset.
    static QHash<QString, std::shared_ptr<const CjkSubstituteFont>> substitutes;
    static QHash<QString, FontProgramPtr> programs;
    QMutexLocker locker(&lock); // reading a collection once takes a moment; other threads wait for the result
    auto load = [&](const QString &file) -> std::shared_ptr<const CjkSubstituteFont> {
        const QString path = root + QLatin1Char('/') + file;
        const QString key = path + QLatin1Char('\n') + QLatin1String(regionTag(region));
        if (const auto it = substitutes.constFind(key); it != substitutes.constEnd())
            return *it;
        std::shared_ptr<const CjkSubstituteFont> out;
        try {
            const QByteArray bytes = mapFontFile(path);
            if (!bytes.isEmpty()) {
                const Reader r{bytes};
                const qint64 face = faceOf(r, region);
                // The faces of a collection share one CFF table: it is parsed once.
                const TableRange cff = cffOfFace(r, face);
                FontProgramPtr &program = programs[path + QLatin1Char('@') + QString::number(cff.offset)];
                if (!program)
                    program = readCff(r, cff, true);
                out = std::make_shared<const CjkSubstituteFont>(CjkSubstituteFont{program, readUnicodeMap(r, face)});
            }
        } catch (const PdfException &) {
        }
        substitutes.insert(key, out);
        return out;
    };
    const QString family = serif ? QStringLiteral("NotoSerifCJK") : QStringLiteral("NotoSansCJK");
    if (bold)
        if (auto f = load(family + QStringLiteral("-Bold.ttc")))
            return f;
    if (auto f = load(family + QStringLiteral("-Regular.ttc")))
        return f;
    return serif ? load(QStringLiteral("NotoSansCJK-Regular.ttc")) : nullptr;
}

} // namespace pelidorn
