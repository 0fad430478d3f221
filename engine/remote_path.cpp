#include "engine/remote_path.h"

#include <array>

namespace pelidorn {

namespace {

// White space as regular expressions and the text trimming of the program count it.
bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000 || u == 0xFEFF;
}

QStringView trimmed(QStringView s) {
    int b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool hasRemoteScheme(QStringView s) {
    static const std::array<QLatin1String, 8> schemes = {
        QLatin1String("http"), QLatin1String("https"), QLatin1String("scp"), QLatin1String("s3"),
        QLatin1String("az"),   QLatin1String("gs"),    QLatin1String("ftp"), QLatin1String("ftps"),
    };
    const int sep = s.indexOf(QLatin1String("://"));
    if (sep <= 0)
        return false;
    // ASCII-only case folding: a non-ASCII letter that merely folds to an ASCII one is no scheme.
    QString scheme;
    for (QChar c : s.left(sep)) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            scheme.append(QChar(char16_t(u + 32)));
        else
            scheme.append(c);
    }
    for (const QLatin1String &known : schemes)
        if (scheme == known)
            return true;
    return false;
}

bool isHexOrColon(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':';
}

bool hasScpForm(QStringView s) {
    const int n = s.size();
    int i = 0;
    while (i < n && s[i] != QLatin1Char('@')) {
        if (isSpace(s[i]) || s[i] == QLatin1Char('/') || s[i] == QLatin1Char('\\'))
            return false;
        ++i;
    }
    if (i == 0 || i >= n)
        return false; // no user part, or no at sign
    const int hostStart = i + 1;
    // A bracketed IPv6 literal followed by ":".
    if (hostStart < n && s[hostStart] == QLatin1Char('[')) {
        int j = hostStart + 1;
        while (j < n && isHexOrColon(s[j]))
            ++j;
        if (j > hostStart + 1 && j + 1 < n && s[j] == QLatin1Char(']') && s[j + 1] == QLatin1Char(':'))
            return true;
    }
    // Else a host name without ":", "/", "\" or white space, followed by ":".
    int j = hostStart;
    while (j < n && s[j] != QLatin1Char(':') && s[j] != QLatin1Char('/') && s[j] != QLatin1Char('\\') &&
           !isSpace(s[j]))
        ++j;
    return j > hostStart && j < n && s[j] == QLatin1Char(':');
}

} // namespace

bool isRemotePath(const QString &path) {
    const QStringView s = trimmed(path);
    if (s.isEmpty())
        return false;
    return hasRemoteScheme(s) || hasScpForm(s);
}

} // namespace pelidorn
