#pragma once
// The shallow C/C++ lexer: comments and white space vanish, each preprocessor line becomes at
// most one token (an include, a macro definition or a whole conditional region), everything
// else becomes words, literals and punctuation with their 1-based lines.

#include "semantic/language_description.h"
#include "semantic/tokens.h"

#include <QSet>
#include <QString>

namespace pelidorn::semantic::cpp {

// C and C++ as data, with the preprocessor hook (directives at a line start).
const LanguageDescription &cDescription();
const LanguageDescription &cppDescription();

const QSet<QString> &cKeywords();   // the 38 words of C
const QSet<QString> &cppKeywords(); // those and the 46 words C++ adds

// Never fails: unterminated comments, literals and conditional regions end at the end of the
// text. With isCpp "::" is one coloncolon token, else two colons.
//
// Token payloads beside the kind and line:
// - ppInclude: text = the path without its delimiters (empty for an include of a macro); body =
//   the path in its quotes for a quoted include (absent for one in angle brackets).
// - ppDefine: text = the macro name, body = the normalised rest of the directive (absent when
//   empty), endLine = the directive's last line.
// - ppBlock: text empty, endLine = the line of the matching endif. Its body holds the region's
//   text without comments, each line's white space collapsed and blank lines dropped, so that
//   two regions that differ in code never compare equal although nothing inside is tokenised.
TokList lexC(const QString &text, bool isCpp = false, const QSet<QString> *keywords = nullptr);

bool isIdentStart(QChar c);

} // namespace pelidorn::semantic::cpp
