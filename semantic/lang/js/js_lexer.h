#pragma once
// TypeScript and JavaScript tokens. One lexer serves both; the keyword set makes the difference.
// It inserts ";" at line breaks that end a statement and decides from the token before a "/"
// whether it opens a regular expression.

#include "semantic/language_description.h"
#include "semantic/tokens.h"

#include <QSet>

namespace pelidorn::semantic::js {

// JavaScript and TypeScript as data (they differ in their words), with the hooks for regular
// expression literals and inserted semicolons.
const LanguageDescription &javaScriptDescription();
const LanguageDescription &typeScriptDescription();

// The 44 JavaScript keywords, and those plus the 11 TypeScript words.
const QSet<QString> &jsKeywords();
const QSet<QString> &tsKeywords();

// Never fails: every text gives tokens ending with exactly one eof token.
TokList lexJs(const QString &text, const QSet<QString> &keywords = jsKeywords());

} // namespace pelidorn::semantic::js
