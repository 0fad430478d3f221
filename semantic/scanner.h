#pragma once
// The one scanner: turns source text into the shared tokens by reading a language's
// description. It never throws, every round consumes at least one character, and every list
// ends with exactly one eof token. The tokens are views over the text, which must outlive them.
//
// The hooks of a description read and write through the members below (position, line,
// bracket depth, indentation levels) and add tokens with `push`; `last()` is the last token so
// far.

#include "semantic/language_description.h"

#include <vector>

namespace pelidorn::semantic {

// What a scan is for. `read` gives the tokens the parsers take. `proof` gives the tokens that
// decide whether two texts may be shown as the same: every preprocessor line is a token of its
// own (nothing is gathered into regions or dropped) and the comments the language's tools read
// as instructions are `directive` tokens.
enum class ScanMode { read, proof };

// Scans `text` by `description`; `keywords` (when given) replaces the description's own words.
TokList scanTokens(const QString &text, const LanguageDescription &description, const WordSet *keywords = nullptr);
// The tokens of `text` for the check of a "same" verdict (ScanMode::proof).
TokList scanProofTokens(const QString &text, const LanguageDescription &description);

class Scanner {
public:
    Scanner(const QString &text, const LanguageDescription &description, const WordSet *keywords = nullptr,
            ScanMode mode = ScanMode::read);
    TokList run();

    // ---- for the hooks ----
    const QString &text;
    const int size;
    int pos = 0;
    int line = 1;
    int depth = 0;          // open brackets of the description's depth kinds
    bool lineStart = true;  // no token read since the last line feed (or the start)
    std::vector<int> indents{0}; // open indentation widths (Python)
    const ScanMode mode;

    QChar at(int k) const { return k < size ? text[k] : QChar(); }
    QStringView view(int from, int to) const { return QStringView(text.constData() + from, to - from); }
    void push(TokKind kind, int from, int to, int atLine) { pushText(kind, view(from, to), atLine); }
    void pushText(TokKind kind, QStringView tokenText, int atLine) {
        pushTok(Tok(kind, tokenText, atLine));
        lineStart = false;
    }
    // A token made whole by a hook (one with a body or over lines); the line start stays.
    void pushTok(const Tok &t) { out_.push_back(t); }
    // The last token so far, null before the first.
    const Tok *last() const { return out_.empty() ? nullptr : &out_.back(); }
    // Keeps a preprocessor token's body with the list (see TokList::keep).
    TokBody keep(QString body) { return out_.keep(std::move(body)); }
    bool isIdentStart(QChar c) const {
        const ushort u = c.unicode();
        return u < 128 ? (cls_[u] & kIdentStart) != 0 : nonAsciiIdent_;
    }
    bool isIdentChar(QChar c) const {
        const ushort u = c.unicode();
        return u < 128 ? (cls_[u] & kIdentChar) != 0 : nonAsciiIdent_;
    }
    // From the opening quote at `quote`: the end of a one-line literal whose backslash takes the
    // next character and continues it over a line feed. Counts the lines it continues over.
    int scanLineLiteral(int quote);
    // Whether the comment [from, to), starting on `startLine`, is one the language's tools read
    // as an instruction (see LanguageDescription).
    bool isDirectiveComment(int from, int to, int startLine) const;
    // After a comment [from, pos) that began on `fromLine`: a directive comment is a token in a
    // proof scan and noted beside the tokens otherwise (TokList::noteDirective).
    void directiveComment(int from, int fromLine);

    struct Tables; // what the scanner looks up per character, made once per description

private:
    void word();
    bool prefixedString(int start);
    void number();
    void quoted(const StringForm &form, int start, int quote);
    void operatorToken(QChar c);
    void skipBlockComment();
    void lineComment();
    void slowRound();
    // The token just pushed ends on `last`.
    void endLastOn(int last) { out_.back().setLastLine(last); }
    bool startsAt(int at, const QString &word) const;
    bool startsHere(const QString &word) const { return startsAt(pos, word); }
    int scanTemplate(int open);

    enum : quint16 { kIdentStart = 1, kIdentChar = 2 }; // the first bits of Tables::cls

    const LanguageDescription &d_;
    const Tables &t_;
    const WordSet &keywords_;
    const quint16 *cls_;
    const bool nonAsciiIdent_;
    const bool prefixedWords_; // a word may prefix a string or a raw identifier
    TokList out_;
};

} // namespace pelidorn::semantic
