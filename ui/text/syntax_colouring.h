#pragma once
// Syntax colouring of one side of a text comparison: the side's lines go to a background job
// that runs them through the KF5 syntax-highlighting grammar of the side's language, line by line
// with the grammar's state carried over, and comes back as per-line coloured spans for the view.
// The library's text styles are mapped to one set of highlight classes and their colours for
// dark and light themes, so every language shows keywords, types, strings, numbers, comments,
// functions and preprocessor lines in the same colour families.

#include "ui/text/view/syntax_spans.h"

#include <QFuture>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidorn {

// The copied input of one background colouring job.
struct HighlightRequest {
    QStringList lines;
    QString language; // a language id of languageIdForExtension
    bool dark = true;
};

// The colour of a highlight class ("keyword", "title.function_", ...) in the dark or the light
// map; none for a class the maps do not name.
std::optional<QRgb> highlightColour(const QString &className, bool dark);

// The name of the library's grammar that colours a language id; none for an unknown id.
std::optional<QString> grammarNameFor(const QString &languageId);

// One list of spans per line (padded or cut to the line count), or null for no lines, a language
// without a grammar on this system, or any failure. Runs on the calling thread; the grammars are
// loaded once per thread.
SideSpans highlightLines(const QStringList &lines, const QString &languageId, bool dark);

// highlightLines in a worker of the global thread pool.
QFuture<SideSpans> highlightInBackground(const HighlightRequest &request);

} // namespace pelidorn
