#include "semantic/same_proof.h"

#include "semantic/front_end.h"
#include "semantic/scanner.h"

#include <algorithm>

namespace pelidorn::semantic {

namespace {

quint64 mix(quint64 h, quint64 v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}

// What a token says: its kind and its characters (a preprocessor line by its normalised words).
// Layout tokens (indent, dedent, newline) say only their kind.
quint64 tokenKey(const Tok &t) {
    quint64 h = 0xcbf29ce484222325ULL ^ quint64(t.kind);
    const QStringView said = t.body ? QStringView(*t.body) : t.text;
    for (const QChar c : said)
        h = (h ^ c.unicode()) * 0x100000001b3ULL;
    return h;
}

// Whether a rewrite rule may add, drop or move the token between the two forms it makes equal.
bool ruleMayChange(const Tok &t) {
    if (t.kind == TokKind::newline || t.kind == TokKind::indent || t.kind == TokKind::dedent)
        return true;
    const QStringView said = t.text;
    if (said.size() == 1)
        return QStringView(u"(){};:?!").contains(said.front());
    static const QStringList words{QStringLiteral("if"),    QStringLiteral("else"),   QStringLiteral("elif"),
                                   QStringLiteral("while"), QStringLiteral("for"),    QStringLiteral("do"),
                                   QStringLiteral("loop"),  QStringLiteral("return"), QStringLiteral("break"),
                                   QStringLiteral("true"),  QStringLiteral("false"),  QStringLiteral("True"),
                                   QStringLiteral("False"), QStringLiteral("not")};
    return (t.kind == TokKind::keyword || t.kind == TokKind::ident) && said.size() <= 6 && words.contains(said);
}

} // namespace

LineTokens::LineTokens(const QStringList &lines, const QString &language) : lines_(lines), language_(language) {}

void LineTokens::read() {
    read_ = true;
    const int n = int(lines_.size());
    keys_.assign(size_t(n), 0);
    counts_.assign(size_t(n), 0);
    const FrontEnd *frontEnd = frontEndFor(language_);
    QString text = lines_.join(QLatin1Char('\n'));
    if (!frontEnd || !frontEnd->description) {
        // No tokens to read: every character counts.
        for (int i = 0; i < n; ++i) {
            keys_[size_t(i)] = qHash(lines_[i]);
            counts_[size_t(i)] = lines_[i].isEmpty() ? 0 : 1;
        }
        return;
    }
    const TokList tokens = scanProofTokens(text, *frontEnd->description);
    content_.reserve(tokens.size());
    const QChar *begin = text.constData();
    const QChar *end = begin + text.size();
    // The dedents that close the blocks still open at the end say nothing the lines before them
    // do not (how deep the last line stands): they would only make the text's end differ between
    // two forms a rule made equal at different depths.
    size_t kept = tokens.size();
    while (kept > 0 && (tokens[kept - 1].kind == TokKind::eof || tokens[kept - 1].kind == TokKind::dedent))
        --kept;
    for (size_t i = 0; i < kept; ++i) {
        const Tok &t = tokens[i];
        // The lines a token covers, counted on its own characters when they are the source's
        // (every literal that runs over lines, whatever its reader noted).
        int last = t.lastLine();
        if (!t.text.isEmpty() && t.text.data() >= begin && t.text.data() < end)
            last = std::max(last, t.line + int(t.text.count(QLatin1Char('\n'))));
        const quint64 key = tokenKey(t);
        if (!ruleMayChange(t))
            content_.emplace_back(t.line - 1, key);
        for (int l = std::max(t.line, 1); l <= last && l <= n; ++l) {
            keys_[size_t(l - 1)] = mix(keys_[size_t(l - 1)], key);
            ++counts_[size_t(l - 1)];
        }
    }
}

bool LineTokens::sameTokens(LineTokens &a, int left, LineTokens &b, int right) {
    if (!a.read_)
        a.read();
    if (!b.read_)
        b.read();
    const quint64 ka = left >= 0 && size_t(left) < a.keys_.size() ? a.keys_[size_t(left)] : 0;
    const quint64 kb = right >= 0 && size_t(right) < b.keys_.size() ? b.keys_[size_t(right)] : 0;
    const quint32 ca = left >= 0 && size_t(left) < a.counts_.size() ? a.counts_[size_t(left)] : 0;
    const quint32 cb = right >= 0 && size_t(right) < b.counts_.size() ? b.counts_[size_t(right)] : 0;
    return ka == kb && ca == cb;
}

bool LineTokens::empty(int i) {
    if (!read_)
        read();
    return i < 0 || size_t(i) >= counts_.size() || counts_[size_t(i)] == 0;
}

std::vector<quint64> LineTokens::ruleContent(int from, int to) {
    if (!read_)
        read();
    auto byLine = [](const std::pair<int, quint64> &token, int line) { return token.first < line; };
    const auto first = std::lower_bound(content_.begin(), content_.end(), from, byLine);
    const auto last = std::lower_bound(first, content_.end(), to, byLine);
    std::vector<quint64> keys;
    keys.reserve(size_t(last - first));
    for (auto it = first; it != last; ++it)
        keys.push_back(it->second);
    std::sort(keys.begin(), keys.end());
    return keys;
}

quint64 LineTokens::key(int i) {
    if (empty(i))
        return 0;
    return mix(keys_[size_t(i)], counts_[size_t(i)]);
}

} // namespace pelidorn::semantic
