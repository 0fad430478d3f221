/*
 * Turns the word and operator lists of a language table into Qt containers, and derives from a
 * finished description the quote and comment rules by which the matcher reads single lines.
 */
#include "semantic/language_description.h"

namespace pelidorn::semantic {

QStringList wordsOf(const char *words) { return QString::fromLatin1(words).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

std::vector<Operator> operatorsOf(const char *texts) {
    std::vector<Operator> out;
    for (const QString &t : QString::fromLatin1(texts).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back({t, TokKind::op});
    return out;
}

// An operator already listed keeps its place and only changes kind, so adding "+" twice leaves one
// "+" with the later kind.
std::vector<Operator> withOperators(std::vector<Operator> list, std::initializer_list<Operator> more) {
    for (const Operator &op : more) {
        auto same = std::find_if(list.begin(), list.end(), [&](const Operator &o) { return o.text == op.text; });
        if (same != list.end())
            same->kind = op.kind;
        else
            list.push_back(op);
    }
    return list;
}

LineSyntax lineSyntaxOf(const LanguageDescription &d) {
    LineSyntax syntax;
    syntax.commentMarker = d.lineComment;
    // LineSyntax starts with both quote characters set; without this, a language lacking one would
    // still have it open literals.
    syntax.quotes.clear();
    auto add = [](QString &set, QChar c) {
        if (!set.contains(c))
            set.append(c);
    };
    for (const StringForm &form : d.strings) {
        switch (form.style) {
        case StringForm::Style::line:
            if (form.prefixes.isEmpty())
                add(syntax.quotes, form.quote);
            break;
        case StringForm::Style::spanning:
        case StringForm::Style::templateLiteral:
            // Without escapes a backslash is plain text, so a literal ending in one still closes
            // at its quote.
            if (form.prefixes.isEmpty())
                add(form.escapes ? syntax.escapedSpanningQuotes : syntax.spanningQuotes, form.quote);
            break;
        case StringForm::Style::triple:
            syntax.tripleQuotes = true;
            break;
        case StringForm::Style::rawHashes:
            syntax.rawStrings = LineSyntax::RawStrings::rust;
            break;
        case StringForm::Style::rawDelimited:
            syntax.rawStrings = LineSyntax::RawStrings::cpp;
            break;
        }
    }
    if (!d.lifetimeQuote.isNull()) {
        // The matcher tests for a quote before it compares with characterQuote, so the character
        // must be in both.
        add(syntax.quotes, d.lifetimeQuote);
        syntax.characterQuote = d.lifetimeQuote;
    }
    syntax.significantIndentation = d.significantIndentation;
    return syntax;
}

} // namespace pelidorn::semantic
