/*
 * Byte strings are joined from the inside out: be16 and be32 encode numbers, the format functions
 * each build one subtable, cmapTable puts a directory before them and sfnt does the same for whole
 * tables. Offsets come from the sizes of the parts, so a part must be finished before it is passed
 * on. Checksums, search fields and the lengths in formats 4 and 12 stay zero, so a parser under
 * test can't rely on them.
 */
#pragma once
// Writes small sfnt (TrueType) files for tests: tables with computed offsets, head, basic tables and cmap
// subtables of formats 0, 4 and 12.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>

#include <array>

namespace tttest {

// Big-endian; bits above the low 16 are dropped, so 0x12345 gives 23 45.
inline QByteArray be16(quint32 v) {
    QByteArray b;
    b += char(v >> 8);
    b += char(v);
    return b;
}
inline QByteArray be32(quint32 v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// An sfnt from a map of tables; offsets are computed here.
inline QByteArray sfnt(const QMap<QByteArray, QByteArray> &tables, quint32 version = 0x00010000) {
    QByteArray out = be32(version) + be16(quint32(tables.size())) + QByteArray(6, '\0');
    // Data starts after the 12-byte header and a 16-byte record per table: 108 for the six basic
    // tables.
    qint64 offset = 12 + 16 * tables.size();
    QByteArray data;
    // QMap iterates in key order, which keeps the records sorted by tag.
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        out += it.key() + be32(0) + be32(quint32(offset + data.size())) + be32(quint32(it.value().size()));
        data += it.value();
    }
    return out + data;
}

inline QByteArray head(quint32 unitsPerEm, QByteArray indexToLocFormat) {
    QByteArray h(54, '\0');
    h.replace(18, 2, be16(unitsPerEm));
    h.replace(50, 2, indexToLocFormat);
    return h;
}

// Two glyphs need three loca entries. Short offsets are stored halved, so 0, 6, 20 and the long 0,
// 12, 40 mean the same.
inline QMap<QByteArray, QByteArray> basicTables(const QByteArray &locFormat = QByteArray("\0\0", 2), quint32 upem = 2048) {
    return {{"head", head(upem, locFormat)},
            {"maxp", be32(0x5000) + be16(2)},
            {"hhea", QByteArray(36, '\0')},
            {"hmtx", QByteArray(8, '\0')},
            {"glyf", QByteArray(40, '\0')},
            {"loca", locFormat == QByteArray("\0\1", 2) ? be32(0) + be32(12) + be32(40) : be16(0) + be16(6) + be16(20)}};
}

// A cmap table with the given (platform, encoding) records all pointing at one subtable.
inline QByteArray cmapTable(const QList<QPair<int, int>> &records, const QList<QByteArray> &subtables) {
    QByteArray out = be16(0) + be16(quint32(records.size()));
    qint64 offset = 4 + 8 * records.size();
    QList<qint64> offsets;
    for (const QByteArray &s : subtables) {
        offsets << offset;
        offset += s.size();
    }
    // A record without a subtable of its own falls back to the first one.
    for (int i = 0; i < records.size(); ++i)
        out += be16(quint32(records[i].first)) + be16(quint32(records[i].second)) +
               be32(quint32(offsets.value(i, offsets.value(0))));
    for (const QByteArray &s : subtables)
        out += s;
    return out;
}

inline QByteArray format0(int code, int glyph) {
    // The length 262 is 6 header bytes plus one glyph byte per code, so code must be 0 to 255.
    QByteArray t = be16(0) + be16(262) + be16(0) + QByteArray(256, '\0');
    t[6 + code] = char(glyph);
    return t;
}

// Format 4 with the given segments (start, end, delta, rangeOffset) and glyph ids after them.
inline QByteArray format4(const QList<std::array<int, 4>> &segs, const QList<int> &glyphs = {}) {
    QByteArray t = be16(4) + be16(0) + be16(0) + be16(quint32(segs.size() * 2)) + QByteArray(6, '\0');
    for (const auto &s : segs)
        t += be16(quint32(s[1]));
    t += be16(0);
    for (const auto &s : segs)
        t += be16(quint32(s[0]));
    for (const auto &s : segs)
        t += be16(quint32(s[2]) & 0xFFFF);
    // A range offset counts from its own position: in the second of three segments, 4 skips two
    // entries and reaches the first glyph id.
    for (const auto &s : segs)
        t += be16(quint32(s[3]));
    for (int g : glyphs)
        t += be16(quint32(g));
    return t;
}

inline QByteArray format12(const QList<std::array<quint32, 3>> &groups) {
    QByteArray t = be16(12) + be16(0) + be32(0) + be32(0) + be32(quint32(groups.size()));
    for (const auto &g : groups)
        t += be32(g[0]) + be32(g[1]) + be32(g[2]);
    return t;
}

} // namespace tttest
