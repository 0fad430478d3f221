#pragma once
// The names of the normalising rules, recorded on the nodes of the declarations they applied in.
// The parsers record some of them and the rewrite rules the others, so the names sit below both.

#include <QString>

namespace pelidorn::semantic {

namespace rule {
inline const QString forToWhile = QStringLiteral("for→while");
inline const QString forCToWhile = QStringLiteral("for-c→while");
inline const QString forEachToWhile = QStringLiteral("for-each→while");
inline const QString forInToWhile = QStringLiteral("for-in→while");
inline const QString forOfToWhile = QStringLiteral("for-of→while");
inline const QString doWhileToWhile = QStringLiteral("do-while→while");
inline const QString loopToWhile = QStringLiteral("loop→while");
inline const QString whileLet = QStringLiteral("while-let");
inline const QString ifLet = QStringLiteral("if-let");
inline const QString ifNoBlock = QStringLiteral("if-noblock");
inline const QString whileNoBlock = QStringLiteral("while-noblock");
inline const QString loopBreakToWhile = QStringLiteral("loop-break→while");
inline const QString whileTrueBreak = QStringLiteral("while-true-break");
inline const QString ifNegSwap = QStringLiteral("if-neg-swap");
inline const QString guardClause = QStringLiteral("guard-clause");
inline const QString returnIfFold = QStringLiteral("return-if-fold");
inline const QString ternaryToIf = QStringLiteral("ternary→if");
} // namespace rule

} // namespace pelidorn::semantic
