/*
 * A glyph goes through two layers of encryption. The function cs turns numbers and operators into
 * a charstring, Type1Parts collects these with the format options, and program encrypts each
 * charstring by itself before encrypting the whole private part around them. Hexadecimal and PFB
 * forms are applied last, to the encrypted bytes.
 */
#pragma once
// Writes small Type 1 font programs for tests: charstrings from numbers and operators, encrypted the way the
// format does, in a clear-text part and an eexec part (binary or hexadecimal, optionally as PFB segments).

#include <QByteArray>
#include <QList>
#include <QPair>

#include <initializer_list>

namespace type1test {

// Operators as 2000 + code; escaped ones as 2000 + 1200 + code (so numbers stay below 2000).
constexpr double op(int code) { return 2000 + code; }
const double hstem = op(1), vstem = op(3), vmoveto = op(4), rlineto = op(5), hlineto = op(6), vlineto = op(7),
             rrcurveto = op(8), closepath = op(9), callsubr = op(10), return_ = op(11), hsbw = op(13),
             endchar = op(14), rmoveto = op(21), hmoveto = op(22), vhcurveto = op(30), hvcurveto = op(31),
             dotsection = op(1200), seac = op(1206), sbw = op(1207), div_ = op(1212), callothersubr = op(1216),
             pop = op(1217), setcurrentpoint = op(1233);

// Numbers in the shortest of the format's forms, so that every form is exercised.
inline QByteArray cs(std::initializer_list<double> items) {
    QByteArray b;
    for (double v : items) {
        // Values from 2000 up are operators: div_ is 3212, so code 1212, written as the bytes 12
        // 12.
        if (v >= 2000) {
            const int code = int(v) - 2000;
            if (code >= 1200)
                b += char(12), b += char(code - 1200);
            else
                b += char(code);
            continue;
        }
        // The fraction is lost here; a charstring gets one with div_, as in 7 2 div_ for 3.5.
        const int i = int(v);
        if (i >= -107 && i <= 107) {
            b += char(i + 139);
        } else if (i >= 108 && i <= 1131) {
            // 1000 leaves 892 after subtracting 108, which is 3 * 256 + 124, so the bytes are 250
            // 124; -1000 gives 254 124.
            b += char(247 + (i - 108) / 256), b += char((i - 108) % 256);
        } else if (i <= -108 && i >= -1131) {
            b += char(251 + (-i - 108) / 256), b += char((-i - 108) % 256);
        } else {
            // Four bytes follow, highest first, in two's complement: 1500 is 255 0 0 5 220.
            b += char(255);
            for (int shift = 24; shift >= 0; shift -= 8)
                b += char((quint32(i) >> shift) & 255);
        }
    }
    return b;
}

// The format's encryption; the plain text given already starts with its random bytes.
inline QByteArray encrypt(const QByteArray &plain, quint16 r) {
    QByteArray out;
    for (const char p : plain) {
        const uchar c = uchar(p) ^ (r >> 8);
        out += char(c);
        // The next key depends on the encrypted byte, which a reader also has. The unsigned factor
        // matters: the product can pass the range of a signed int, but fits 32 unsigned bits.
        r = quint16((c + r) * 52845u + 22719u);
    }
    return out;
}

// The standard flex and hint-replacement subroutines 0-3.
inline QList<QByteArray> standardSubrs() {
    // The number before the routine number counts its arguments: subroutine 0 hands over three
    // (flex height, x, y) and pops two back as the current point.
    return {cs({3, 0, callothersubr, pop, pop, setcurrentpoint, return_}), cs({0, 1, callothersubr, return_}),
            cs({0, 2, callothersubr, return_}), cs({return_})};
}

struct Type1Parts {
    // Charstrings call these by position, so additions belong after the first four.
    QList<QByteArray> subrs = standardSubrs();
    QList<QPair<QByteArray, QByteArray>> glyphs; // name, charstring
    QByteArray fontMatrix = "[0.001 0 0 0.001 0 0]";
    // Count of filler bytes put before each charstring; a negative value leaves charstrings
    // unencrypted.
    int lenIV = 4;
    bool hex = false;
    bool pfb = false;
};

inline QByteArray program(const Type1Parts &p) {
    // The first byte encrypts to C8, which is not a hexadecimal digit, so a reader can tell the
    // binary form from the hexadecimal one.
    const QByteArray seed("\x11\x22\x33\x44", 4);
    auto charString = [&](const QByteArray &c) {
        return p.lenIV < 0 ? c : encrypt(QByteArray(p.lenIV, 'x') + c, 4330);
    };
    QByteArray priv = "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n";
    priv += "/lenIV " + QByteArray::number(p.lenIV) + " def\n";
    priv += "/Subrs " + QByteArray::number(p.subrs.size()) + " array\n";
    for (int i = 0; i < p.subrs.size(); ++i) {
        const QByteArray c = charString(p.subrs[i]);
        // The length covers the filler bytes too, and exactly one space separates RD from the
        // data. A reader must go by the length, because encrypted bytes can look like any text.
        priv += "dup " + QByteArray::number(i) + ' ' + QByteArray::number(c.size()) + " RD " + c + " NP\n";
    }
    priv += "ND\n2 index /CharStrings " + QByteArray::number(p.glyphs.size()) + " dict dup begin\n";
    for (const auto &[name, body] : p.glyphs) {
        const QByteArray c = charString(body);
        priv += '/' + name + ' ' + QByteArray::number(c.size()) + " -| " + c + " |-\n";
    }
    priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    QByteArray encrypted = encrypt(seed + priv, 55665);
    if (p.hex) {
        QByteArray lines;
        // 32 bytes make a line of 64 digits.
        for (int i = 0; i < encrypted.size(); i += 32)
            lines += encrypted.mid(i, 32).toHex() + '\n';
        encrypted = lines;
    }
    const QByteArray clear = "%!PS-AdobeFont-1.0: Test 001\n12 dict begin\n/FontName /Test def\n/FontMatrix " +
                             p.fontMatrix + " readonly def\n/Encoding StandardEncoding def\ncurrentfile eexec\n";
    const QByteArray trailer = QByteArray(512, '0') + "\ncleartomark\n";
    if (!p.pfb)
        return clear + encrypted + trailer;
    // The segment length is little-endian, unlike numbers in charstrings: 300 is 2C 01 00 00.
    auto segment = [](int type, const QByteArray &body) {
        QByteArray h("\x80", 1);
        h += char(type);
        for (int shift = 0; shift < 32; shift += 8)
            h += char((quint32(body.size()) >> shift) & 255);
        return h + body;
    };
    // The end marker, type 3, has no length.
    return segment(1, clear) + segment(2, encrypted) + segment(1, trailer) + QByteArray("\x80\x03", 2);
}

} // namespace type1test
