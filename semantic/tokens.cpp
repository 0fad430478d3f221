/*
 * Gives token kinds their text forms, opens a window over a token list without copying it, and
 * fills the word sets that lexers query. A window points into the list's storage, so the list must
 * stay alive and unchanged while the window is read.
 */
#include "semantic/tokens.h"

#include <QHash>

#include <array>

namespace pelidorn::semantic {

namespace {
// Indexed by the numeric value of TokKind, so the order must follow the enum. The assertion below
// checks the count only and would not notice two swapped names.
constexpr std::array<const char *, 33> kNames{
    "arrow",  "at",       "bang",   "colon",   "coloncolon", "comma",     "dedent", "dot",
    "eof",    "eq",       "fatarrow", "hash",  "ident",      "indent",    "keyword", "lbrace",
    "lbracket", "lparen", "newline", "number", "op",         "other",     "ppBlock", "ppDefine",
    "ppInclude", "question", "rbrace", "rbracket", "regex",  "rparen",    "semi",   "string",
    "directive",
};
static_assert(kNames.size() == size_t(TokKind::directive) + 1);
} // namespace

QString tokKindName(TokKind kind) { return QString::fromLatin1(kNames[size_t(kind)]); }
QString tokKindText(TokKind kind) { return QStringLiteral("_TokKind.") + tokKindName(kind); }

TokWindow::TokWindow(const TokList &list) {
    end_.kind = TokKind::eof;
    if (list.empty())
        return;
    first_ = list.data();
    // The closing eof is held apart from the count: ident, semi, eof gives count() 2 and size() 3.
    if (list.back().kind == TokKind::eof) {
        count_ = int(list.size()) - 1;
        end_ = list.back();
    } else {
        count_ = int(list.size());
        end_.line = list.back().lastLine();
    }
}

TokWindow::operator TokList() const {
    TokList out(first_, first_ + count_);
    out.push_back(end_);
    return out;
}

void WordSet::add(const QString &word) {
    if (word.isEmpty() || contains(word))
        return;
    texts_.push_back(std::make_unique<QString>(word));
    const QStringView view(*texts_.back());
    buckets_[bucketOf(view)].push_back(view);
    if (view.front().unicode() < 128)
        lengthsByFirst_[view.front().unicode()] |= lengthBit(view.size());
    // Must run before maxLength_ is updated, since zero there marks the first word. Adding "for"
    // and then "if" moves the minimum from 3 to 2.
    if (maxLength_ == 0 || view.size() < minLength_)
        minLength_ = view.size();
    maxLength_ = std::max(maxLength_, view.size());
}

WordSet::WordSet(const QSet<QString> &words) {
    for (const QString &w : words)
        add(w);
}

WordSet::WordSet(std::initializer_list<QString> words) {
    for (const QString &w : words)
        add(w);
}

WordSet::WordSet(std::initializer_list<const char *> words) {
    for (const char *w : words)
        add(QString::fromLatin1(w));
}



} // namespace pelidorn::semantic
