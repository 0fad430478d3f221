#pragma once
// Writes small CFF programs for tests: INDEXes, DICT operands, and a whole program whose top DICT
// points at the parts after it.

#include <QByteArray>
#include <QList>

#include <functional>

namespace cfftest {

inline QByteArray bytesOf(std::initializer_list<int> list) {
    QByteArray b;
    for (int v : list)
        b += char(v);
    return b;
}

inline QByteArray index(const QList<QByteArray> &items) {
    if (items.isEmpty())
        return bytesOf({0, 0});
    QByteArray out = bytesOf({items.size() >> 8, items.size() & 255, 2});
    int offset = 1;
    out += bytesOf({offset >> 8, offset & 255});
    QByteArray data;
    for (const QByteArray &i : items) {
        offset += i.size();
        out += bytesOf({offset >> 8, offset & 255});
        data += i;
    }
    return out + data;
}

inline QByteArray num(qint32 v) { return bytesOf({29, int(quint32(v) >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255}); }
inline QByteArray op(int code) { return code >= 1200 ? bytesOf({12, code - 1200}) : bytesOf({code}); }

// A whole program: top DICT entries are given by a function of the offsets of the later parts,
// so that they can point at them; int32 operands keep the top DICT's size fixed between passes.
struct CffParts {
    QList<QByteArray> strings;
    QList<QByteArray> charStrings{"\x0e", "\x0e", "\x0e"}; // endchar
    QByteArray charset;                                     // at offset C
    QByteArray privateDict;                                 // at offset P
    QByteArray localSubrs;                                  // right after the private DICT
    QByteArray fdSelect;                                    // at offset F
    QList<QByteArray> fdDicts;                              // INDEX at offset A
    std::function<QByteArray(qint32 C, qint32 S, qint32 P, qint32 F, qint32 A)> top;
    int major = 1;
};

inline QByteArray build(const CffParts &p) {
    QByteArray program;
    for (int pass = 0; pass < 2; ++pass) {
        const QByteArray head = bytesOf({p.major, 0, 4, 4}) + index({"Test"});
        auto assemble = [&](qint32 C, qint32 S, qint32 P, qint32 F, qint32 A) {
            return head + index({p.top(C, S, P, F, A)}) + index(p.strings) + index({});
        };
        const qint32 start = qint32(assemble(0, 0, 0, 0, 0).size());
        const qint32 C = start, S = C + qint32(p.charset.size()), P = S + qint32(index(p.charStrings).size());
        const qint32 F = P + qint32(p.privateDict.size() + p.localSubrs.size()), A = F + qint32(p.fdSelect.size());
        program = assemble(C, S, P, F, A) + p.charset + index(p.charStrings) + p.privateDict + p.localSubrs + p.fdSelect +
                  (p.fdDicts.isEmpty() ? QByteArray() : index(p.fdDicts));
    }
    return program;
}

inline CffParts nameKeyed() {
    CffParts p;
    p.strings = {"custom.glyph"};
    p.charset = bytesOf({0, 0x01, 0x87, 0, 34}); // format 0: SID 391, SID 34 ("A")
    p.privateDict = num(15) + op(19);          // Subrs right after the 15-byte... see below
    p.localSubrs = index({"\x0b", "\x0b"});
    p.top = [](qint32 C, qint32 S, qint32 P, qint32, qint32) {
        return num(C) + op(15) + num(S) + op(17) + num(6) + num(P) + op(18);
    };
    // The private DICT is 6 bytes (num + op); Subrs counts from its start, so 6 lands right after it.
    p.privateDict = num(6) + op(19);
    return p;
}

} // namespace cfftest
