#pragma once
// Tokens shared by every language front end. One kind enum covers the kinds of all front ends;
// each lexer produces the subset its language has and every list ends with exactly one eof.

#include <QSet>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace pelidorn::semantic {

// A new kind goes at the end so that the stored text forms stay put.
enum class TokKind {
    arrow,
    at,
    bang,
    colon,
    coloncolon,
    comma,
    dedent,
    dot,
    eof,
    eq,
    fatarrow,
    hash,
    ident,
    indent,
    keyword,
    lbrace,
    lbracket,
    lparen,
    newline,
    number,
    op,
    other,
    ppBlock,
    ppDefine,
    ppInclude,
    question,
    rbrace,
    rbracket,
    regex,
    rparen,
    semi,
    string,
};

// "ident", "lbrace", ...
QString tokKindName(TokKind kind);
// "_TokKind.ident"
QString tokKindText(TokKind kind);

// A token is a view over the source text it was read from (or over a static text, for the
// separators a lexer inserts): it owns no characters, so the source must outlive the token list.
// Whatever a record keeps is copied out (`toString()`); the tree owns all of its texts.
struct Tok {
    TokKind kind = TokKind::eof;
    QStringView text; // the source characters; the eof token's text is empty
    int line = 1; // 1-based line where the token starts
    // Tokens that span lines (C preprocessor blocks) set their last line; all others leave 0,
    // which lastLine() reads as `line`.
    int endLine = 0;
    std::optional<QString> body; // the normalised body of a macro definition, else absent

    int lastLine() const { return endLine > 0 ? endLine : line; }
    bool is(TokKind k) const { return kind == k; }
    bool is(TokKind k, QLatin1String t) const { return kind == k && text == t; }
};

using TokList = std::vector<Tok>;

// A range of tokens read as a list of its own: the tokens [0, count) of a list that lives
// elsewhere (a front end's whole list, which outlives every window over it), followed by an eof
// token on the line where the range ends. A body or a group is parsed through a window over its
// tokens, so nothing is copied and nothing is written into the list to end it.
class TokWindow {
public:
    TokWindow() { end_.kind = TokKind::eof; }
    TokWindow(const Tok *first, int count, int endLine) : first_(first), count_(count) {
        end_.kind = TokKind::eof;
        end_.line = end_.endLine = endLine;
    }
    // The whole list; its own closing eof (or, when it has none, one on its last line) ends it.
    TokWindow(const TokList &list); // NOLINT: a list is a window over itself

    // Indices past the range read the closing eof, as they would at the end of a list.
    const Tok &operator[](size_t index) const { return index < size_t(count_) ? first_[index] : end_; }
    size_t size() const { return size_t(count_) + 1; } // with the closing eof
    bool empty() const { return false; }
    const Tok &front() const { return (*this)[0]; }
    const Tok &back() const { return end_; }
    int count() const { return count_; } // without the closing eof
    // The tokens [from, to) as a window of their own, closed on `endLine`.
    TokWindow sub(int from, int to, int endLine) const {
        from = std::clamp(from, 0, count_);
        to = std::clamp(to, from, count_);
        return TokWindow(first_ + from, to - from, endLine);
    }
    // Makes the window end before `count` tokens (at most its own count), closed on `endLine`.
    void narrow(int count, int endLine) {
        count_ = std::clamp(count, 0, count_);
        end_.line = end_.endLine = endLine;
    }
    // A list of its own (with the closing eof): for a caller that keeps the tokens.
    operator TokList() const; // NOLINT

    class const_iterator {
    public:
        const_iterator(const TokWindow *w, size_t i) : w_(w), i_(i) {}
        const Tok &operator*() const { return (*w_)[i_]; }
        const Tok *operator->() const { return &(*w_)[i_]; }
        const_iterator &operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return i_ != o.i_; }
        bool operator==(const const_iterator &o) const { return i_ == o.i_; }

    private:
        const TokWindow *w_;
        size_t i_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    const Tok *first_ = nullptr;
    int count_ = 0;
    Tok end_;
};

// A set of words that a lexer looks views up in without making a string of each.
class WordSet {
public:
    WordSet() = default;
    explicit WordSet(const QSet<QString> &words);
    WordSet(std::initializer_list<const char *> words);
    WordSet(std::initializer_list<QString> words);
    WordSet(const WordSet &) = delete;
    WordSet &operator=(const WordSet &) = delete;
    bool contains(QStringView word) const {
        const qsizetype n = word.size();
        if (n < minLength_ || n > maxLength_)
            return false;
        // Most words looked up are identifiers: one load tells whether any word of this length
        // starts with this character.
        const ushort first = word.front().unicode();
        if (first < 128 && !(lengthsByFirst_[first] & lengthBit(n)))
            return false;
        const ushort *units = reinterpret_cast<const ushort *>(word.data());
        for (QStringView w : buckets_[bucketOf(word)]) {
            if (w.size() != n)
                continue;
            // Equal lengths: equal code units is equal text (words are short: no library call).
            const ushort *other = reinterpret_cast<const ushort *>(w.data());
            qsizetype i = 0;
            while (i < n && units[i] == other[i])
                ++i;
            if (i == n)
                return true;
        }
        return false;
    }

private:
    // Words are few and short: a bucket by length and first and last character, scanned.
    static size_t bucketOf(QStringView w) {
        return (size_t(w.size()) * 7 + w.front().unicode() * 3 + w.back().unicode()) % kBuckets;
    }
    // Lengths of 63 and more share the last bit.
    static quint64 lengthBit(qsizetype length) { return quint64(1) << std::min<qsizetype>(length, 63); }
    void add(const QString &word);
    static constexpr size_t kBuckets = 64;
    std::vector<std::unique_ptr<QString>> texts_; // stable addresses: the buckets hold views of them
    std::vector<QStringView> buckets_[kBuckets];
    quint64 lengthsByFirst_[128] = {}; // per ASCII first character: the lengths of its words
    qsizetype minLength_ = 1;
    qsizetype maxLength_ = 0;
};

} // namespace pelidorn::semantic
