#pragma once
// Tokens shared by every language front end. One kind enum covers the kinds of all front ends;
// each lexer produces the subset its language has and every list ends with exactly one eof.

#include <QSet>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

namespace pelidorn::semantic {

// A new kind goes at the end so that the stored text forms stay put.
enum class TokKind : quint8 {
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
    // A line that the language's own tools read as an instruction although it looks like a
    // comment or stands outside the grammar (a preprocessor directive, Go's "//go:" lines, a
    // shebang): read only where every such line must count, as in the check of a "same" verdict.
    directive,
};

// "ident", "lbrace", ...
QString tokKindName(TokKind kind);
// "_TokKind.ident"
QString tokKindText(TokKind kind);

// The normalised text that a preprocessor token carries (a macro definition's body, a
// conditional region's code), read like an optional string: absent on every other token. The
// text itself is kept by the list the token was scanned into (`TokList::keep`), so that a token
// stays a plain value that is copied and dropped without any work.
class TokBody {
public:
    TokBody() = default;
    explicit TokBody(const QString *kept) : text_(kept) {}
    bool has_value() const { return text_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const QString &operator*() const { return *text_; }
    const QString *operator->() const { return text_; }
    QString value_or(const QString &fallback) const { return text_ ? *text_ : fallback; }
    friend bool operator==(const TokBody &body, const QString &text) { return body.text_ && *body.text_ == text; }
    friend bool operator==(const TokBody &a, const TokBody &b) {
        return a.text_ == b.text_ || (a.text_ && b.text_ && *a.text_ == *b.text_);
    }

private:
    const QString *text_ = nullptr;
};

// A token is a view over the source text it was read from (or over a static text, for the
// separators a lexer inserts): it owns no characters, so the source must outlive the token list.
// Whatever a record keeps is copied out (`toString()`); the tree owns all of its texts.
// Tokens are many and copied into windows and lists: the fields are packed into 32 bytes.
struct Tok {
    QStringView text; // the source characters; the eof token's text is empty
    TokBody body;     // the normalised body of a macro definition or conditional region, else absent
    int line = 1;     // 1-based line where the token starts
    // The kind and the span below share four bytes, written at once.
    TokKind kind : 8 = TokKind::eof;

    Tok() = default;
    Tok(TokKind k, QStringView t, int atLine) : text(t), line(atLine), kind(k) {}

    // The line where the token ends: its start line but for tokens that span lines (C
    // preprocessor blocks, raw and triple-quoted strings), which set it after `line`.
    int lastLine() const { return line + int(span_); }
    void setLastLine(int last) { span_ = last > line ? std::min<quint32>(quint32(last - line), kMaxSpan) : 0u; }
    bool is(TokKind k) const { return kind == k; }
    bool is(TokKind k, QLatin1String t) const { return kind == k && text == t; }

private:
    // Lines after `line` that the token covers, in the three bytes beside the kind. A token would
    // need sixteen million lines to reach the limit.
    static constexpr quint32 kMaxSpan = (quint32(1) << 24) - 1;
    quint32 span_ : 24 = 0;
};
static_assert(sizeof(Tok) == 32, "a token is half a cache line");

static_assert(std::is_trivially_copyable_v<Tok>);

// The tokens of a text, and the bodies their preprocessor tokens read. Copies of a list share
// its bodies; a list made of some of its tokens (a window's `TokList`) reads them while the
// scanned list lives, as every token reads its text while the source lives.
class TokList : public std::vector<Tok> {
public:
    using std::vector<Tok>::vector;
    // Keeps `body` for as long as this list or a copy of it lives: the token's body to set.
    TokBody keep(QString body) {
        if (!bodies_)
            bodies_ = std::make_shared<std::deque<QString>>();
        bodies_->push_back(std::move(body));
        return TokBody(&bodies_->back());
    }

    // The comments that the language's tools read as instructions (Go's "//go:" lines, a
    // shebang), noted beside the tokens a parser reads: a tree counts them where they stand.
    void noteDirective(const Tok &t) {
        if (!directives_)
            directives_ = std::make_shared<std::vector<Tok>>();
        directives_->push_back(t);
    }
    const std::vector<Tok> &directives() const {
        static const std::vector<Tok> none;
        return directives_ ? *directives_ : none;
    }

private:
    std::shared_ptr<std::deque<QString>> bodies_; // a deque: kept texts never move
    std::shared_ptr<std::vector<Tok>> directives_;
};

// A range of tokens read as a list of its own: the tokens [0, count) of a list that lives
// elsewhere (a front end's whole list, which outlives every window over it), followed by an eof
// token on the line where the range ends. A body or a group is parsed through a window over its
// tokens, so nothing is copied and nothing is written into the list to end it.
class TokWindow {
public:
    TokWindow() { end_.kind = TokKind::eof; }
    TokWindow(const Tok *first, int count, int endLine) : first_(first), count_(count) {
        end_.kind = TokKind::eof;
        end_.line = endLine;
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
        end_.line = endLine;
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
