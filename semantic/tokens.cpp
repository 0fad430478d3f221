#include "semantic/tokens.h"

#include <array>

namespace pelidorn::semantic {

namespace {
constexpr std::array<const char *, 32> kNames{
    "arrow",  "at",       "bang",   "colon",   "coloncolon", "comma",     "dedent", "dot",
    "eof",    "eq",       "fatarrow", "hash",  "ident",      "indent",    "keyword", "lbrace",
    "lbracket", "lparen", "newline", "number", "op",         "other",     "ppBlock", "ppDefine",
    "ppInclude", "question", "rbrace", "rbracket", "regex",  "rparen",    "semi",   "string",
};
static_assert(kNames.size() == size_t(TokKind::string) + 1);
} // namespace

QString tokKindName(TokKind kind) { return QString::fromLatin1(kNames[size_t(kind)]); }
QString tokKindText(TokKind kind) { return QStringLiteral("_TokKind.") + tokKindName(kind); }

} // namespace pelidorn::semantic
