#include "engine/local_names.h"

#include <QFile>
#include <QTextCodec>

#include <cstring>

namespace pelidorn {

namespace {

// UTF-8 in which a byte that does not belong to a valid sequence is kept as U+DC00 + byte, and
// such a character is written back as its byte. Valid UTF-8 reads exactly as Qt's own codec reads
// it. A sequence cut at a chunk's end waits in the converter state for the next chunk.
class EscapingUtf8Codec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("x-pelidorn-utf-8-escaped"); }
    int mibEnum() const override { return -4106; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override {
        QByteArray bytes;
        if (state && state->remainingChars > 0) {
            bytes.append(reinterpret_cast<const char *>(state->state_data), state->remainingChars);
            state->remainingChars = 0;
        }
        bytes.append(in, length);
        const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
        const int n = int(bytes.size());
        QString out;
        out.reserve(n);
        int i = 0;
        while (i < n) {
            const unsigned char c = b[i];
            if (c < 0x80) {
                out += QChar(c);
                ++i;
                continue;
            }
            int need = 0;
            char32_t cp = 0, min = 0;
            if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; min = 0x80; }
            else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; min = 0x800; }
            else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; min = 0x10000; }
            int k = 1;
            bool ok = need > 0;
            for (; ok && k <= need; ++k) {
                if (i + k >= n) {
                    // Cut at the chunk's end: keep the start for the next chunk when streaming.
                    // Qt's folder listing decodes each whole name with IgnoreHeader and skips a
                    // name that leaves bytes over, so there the cut bytes are escaped instead.
                    if (state && !(state->flags & (ConvertInvalidToNull | IgnoreHeader)) && n - i <= 3) {
                        std::memcpy(state->state_data, b + i, size_t(n - i));
                        state->remainingChars = n - i;
                        return out;
                    }
                    ok = false;
                    break;
                }
                if ((b[i + k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (b[i + k] & 0x3F);
            }
            if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                if (cp >= 0x10000) {
                    out += QChar(QChar::highSurrogate(cp));
                    out += QChar(QChar::lowSurrogate(cp));
                } else {
                    out += QChar(char16_t(cp));
                }
                i += need + 1;
            } else {
                out += QChar(char16_t(0xDC00 + c));
                ++i;
            }
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override {
        QByteArray out;
        out.reserve(length * 3);
        int i = 0;
        char16_t pendingHigh = 0;
        if (state && state->remainingChars > 0) {
            pendingHigh = char16_t(state->state_data[0]);
            state->remainingChars = 0;
        }
        auto put = [&](char32_t cp) {
            if (cp < 0x80) {
                out += char(cp);
            } else if (cp < 0x800) {
                out += char(0xC0 | (cp >> 6));
                out += char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += char(0xE0 | (cp >> 12));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            } else {
                out += char(0xF0 | (cp >> 18));
                out += char(0x80 | ((cp >> 12) & 0x3F));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
            }
        };
        auto lone = [&](char16_t u) {
            if (u >= 0xDC80 && u <= 0xDCFF)
                out += char(u - 0xDC00); // an escaped byte goes back as itself
            else
                out += '?';
        };
        for (; i < length; ++i) {
            const char16_t u = in[i].unicode();
            if (pendingHigh) {
                if (QChar::isLowSurrogate(u)) {
                    put(QChar::surrogateToUcs4(pendingHigh, u));
                    pendingHigh = 0;
                    continue;
                }
                lone(pendingHigh);
                pendingHigh = 0;
            }
            if (QChar::isHighSurrogate(u))
                pendingHigh = u;
            else if (QChar::isLowSurrogate(u))
                lone(u);
            else
                put(u);
        }
        if (pendingHigh) {
            if (state) {
                state->state_data[0] = pendingHigh;
                state->remainingChars = 1;
            } else {
                lone(pendingHigh);
            }
        }
        return out;
    }
};

// Whether the locale asks for UTF-8 or names no character set at all ("C", "POSIX", unset).
bool localeTakesUtf8() {
    QByteArray locale = qgetenv("LC_ALL");
    if (locale.isEmpty())
        locale = qgetenv("LC_CTYPE");
    if (locale.isEmpty())
        locale = qgetenv("LANG");
    const int dot = locale.indexOf('.');
    if (dot < 0)
        return locale.isEmpty() || locale == "C" || locale == "POSIX";
    QByteArray codeset = locale.mid(dot + 1);
    codeset = codeset.left(codeset.indexOf('@') < 0 ? codeset.size() : codeset.indexOf('@')).toLower();
    return codeset == "utf-8" || codeset == "utf8";
}

} // namespace

void installLocalNameCodec() {
    static EscapingUtf8Codec *codec = nullptr; // Qt keeps registered codecs until the process ends
    if (codec || !localeTakesUtf8())
        return;
    codec = new EscapingUtf8Codec;
    QTextCodec::setCodecForLocale(codec);
}

QByteArray localPath(const QString &path) {
    const QChar *c = path.constData();
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i)
        if (c[i].unicode() >= 0x80)
            return QFile::encodeName(path);
    return path.toLatin1();
}

QString fromLocalBytes(const char *bytes, qsizetype size) {
    if (!bytes)
        return {};
    if (size < 0)
        size = qsizetype(std::strlen(bytes));
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return QString::fromLocal8Bit(bytes, int(size));
    return QString::fromLatin1(bytes, int(size));
}

} // namespace pelidorn
