#include "engine/line_normalization.h"

#include "engine/logging.h"

#include <QPair>

namespace pelidorn {

namespace {

// The whitespace class of "\s" in ECMAScript regular expressions: WhiteSpace and LineTerminator
// code points (the Zs category included). Hand-coded so that it does not depend on how a
// regular-expression engine defines "\s".
bool isRegexSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Whitespace removed by trimming: the regex class plus U+0085 (NEXT LINE).
bool isTrimSpace(char16_t c) { return isRegexSpace(c) || c == 0x85; }

QString trimBoth(const QString &s) {
    int start = 0, end = s.size();
    while (start < end && isTrimSpace(s.at(start).unicode()))
        ++start;
    while (end > start && isTrimSpace(s.at(end - 1).unicode()))
        --end;
    return (start == 0 && end == s.size()) ? s : s.mid(start, end - start);
}

QString trimEnd(const QString &s) {
    int end = s.size();
    while (end > 0 && isTrimSpace(s.at(end - 1).unicode()))
        --end;
    return end == s.size() ? s : s.left(end);
}

// Every run of "\s" becomes one blank.
QString collapseWhitespace(const QString &s) {
    QString out;
    out.reserve(s.size());
    const int n = s.size();
    for (int i = 0; i < n;) {
        if (isRegexSpace(s.at(i).unicode())) {
            while (i < n && isRegexSpace(s.at(i).unicode()))
                ++i;
            out += QLatin1Char(' ');
        } else {
            out += s.at(i);
            ++i;
        }
    }
    return out;
}

// Compiled ignore patterns per pattern text. One cache per thread: every background job is a
// thread of its own and fills its own copy, so no locking is needed and compiled expressions are
// never shared between threads. The pool threads live as long as the program, so the cache keeps
// only the few pattern texts in use (a user editing patterns would otherwise leave every draft
// compiled); the oldest one goes first.
QList<QRegularExpression> cachedIgnorePatterns(const QString &patternText) {
    constexpr int kCachedPatternTexts = 8;
    thread_local QList<QPair<QString, QList<QRegularExpression>>> cache;
    for (const auto &entry : std::as_const(cache)) {
        if (entry.first == patternText)
            return entry.second;
    }
    if (cache.size() >= kCachedPatternTexts)
        cache.removeFirst();
    cache.append({patternText, compileIgnorePatterns(patternText)});
    return cache.last().second;
}

bool matchesAnyPattern(const QString &line, const QList<QRegularExpression> &patterns) {
    for (const QRegularExpression &re : patterns) {
        // The subject is checked for valid UTF-16 (the default): a line holding a lone
        // surrogate from a broken file simply does not match instead of reaching the matcher.
        if (re.match(line).hasMatch())
            return true;
    }
    return false;
}

QString normalizeWith(const QString &line, const DiffOptions &options, const QList<QRegularExpression> *patterns) {
    if (patterns && matchesAnyPattern(line, *patterns))
        return ignoredLineMarker();
    QString s = line;
    if (options.ignoreLineEndings && s.contains(QLatin1Char('\r'))) {
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    if (options.ignoreWhitespace)
        s = trimBoth(collapseWhitespace(s));
    else if (options.ignoreTrailingWhitespace)
        s = trimEnd(s);
    if (options.ignoreCase)
        s = s.toLower(); // full Unicode lower-case mapping (special casing included)
    return s;
}

} // namespace

QString ignoredLineMarker() {
    static const QString marker = QChar(0) + QStringLiteral("__IGNORED__") + QChar(0);
    return marker;
}

DiffLineNormalizer::DiffLineNormalizer(const DiffOptions &options)
    : m_options(options),
      m_patterns(options.ignorePatterns.isEmpty() ? QList<QRegularExpression>()
                                                  : cachedIgnorePatterns(options.ignorePatterns)) {}

QString DiffLineNormalizer::operator()(const QString &line) const {
    return normalizeWith(line, m_options, m_patterns.isEmpty() ? nullptr : &m_patterns);
}

QString normalizeLine(const QString &line, const DiffOptions &options) { return DiffLineNormalizer(options)(line); }

// Patterns are meant in the ECMAScript dialect; QRegularExpression is PCRE2, which reads the
// usual patterns the same way. Where they part: "\s" here is ASCII-only (ECMAScript also counts
// U+00A0, U+2028, U+3000 and the other Unicode spaces), while "\w", "\d" and "\b" are ASCII-only
// in both; PCRE2 also accepts syntax ECMAScript rejects (possessive quantifiers, inline flags
// such as "(?i)", "\A"/"\z"), and ECMAScript's "[^]" is an error here. "$" can also match before a
// final line feed in PCRE2, which never matters for a line without its line break; and "." in
// ECMAScript also stops at a carriage return, U+2028 and U+2029, which PCRE2's "." matches.
QList<QRegularExpression> compileIgnorePatterns(const QString &patternText) {
    QList<QRegularExpression> result;
    const QStringList pieces = patternText.split(QLatin1Char('\n'));
    for (const QString &raw : pieces) {
        const QString piece = trimBoth(raw);
        if (piece.isEmpty())
            continue;
        QRegularExpression re(piece);
        if (!re.isValid()) {
            logWarning(QStringLiteral("Invalid ignore pattern \"") + piece + QStringLiteral("\""),
                       re.errorString() + QStringLiteral(" at offset ") + QString::number(re.patternErrorOffset()));
            continue;
        }
        re.optimize();
        result.append(re);
    }
    return result;
}

} // namespace pelidorn
