#include "engine/remote_path.h"

#include "engine/logging.h"

#include <QRegularExpression>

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

bool namesRemoteFolder(const QString &path) {
    const QString s = path.trimmed();
    if (!isRemotePath(s) || !s.endsWith(QLatin1Char('/')))
        return false;
    // HTTP and the other object stores have no folder listing.
    for (const char *scheme : {"http://", "https://", "az://", "gs://"})
        if (s.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return false;
    return true;
}

QString maskLocationSecrets(const QString &location) {
    static const QRegularExpression scheme(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9+.-]*://"));
    const auto schemeMatch = scheme.match(location);
    if (!schemeMatch.hasMatch())
        return location;
    QString out = location;
    const int authorityStart = schemeMatch.capturedEnd();
    int authorityEnd = out.indexOf(QLatin1Char('/'), authorityStart);
    if (authorityEnd < 0)
        authorityEnd = out.size();
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = out.indexOf(stop, authorityStart);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    // The user part ends at the last "@" of the authority: a password may hold "@" itself.
    const int at = out.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at >= authorityStart) {
        const int colon = out.indexOf(QLatin1Char(':'), authorityStart);
        const QString schemeName = out.left(authorityStart).trimmed().toLower();
        if (colon >= 0 && colon < at)
            out.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
        else if (schemeName == QLatin1String("http://") || schemeName == QLatin1String("https://"))
            out.replace(authorityStart, at - authorityStart, QStringLiteral("***")); // a bare token
    }
    static const QRegularExpression signedField(
        QStringLiteral("([?&;](?:x-amz-signature|x-amz-security-token|x-amz-credential|sig|signature|token|"
                       "access_token)=)[^&#;]*"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(signedField, QStringLiteral("\\1***"));
    return out;
}

QString printableLocation(const QString &location) { return escapeControlCharacters(maskLocationSecrets(location)); }

} // namespace pelidorn
