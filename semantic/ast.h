#pragma once
// The syntax-tree records that front ends read source into. Statements and expressions are one
// closed family shared by every language, so the rewrite rules and the statement converter
// exist once; declarations are an open family: the common records are here, and a front end
// adds its own by deriving from AstDecl in semantic/lang/<language>/.
//
// Records are immutable and shared; a rewrite makes new records. Lines are 1-based token lines.

#include "semantic/arena.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace pelidorn::semantic {

struct AstExpr;
struct AstStmt;
struct AstDecl;
using AstExprPtr = std::shared_ptr<const AstExpr>;
using AstStmtPtr = std::shared_ptr<const AstStmt>;
using AstDeclPtr = std::shared_ptr<const AstDecl>;
// Lists of records take their memory from the parse's arena, like the records themselves.
using AstStmtList = std::vector<AstStmtPtr, ListAllocator<AstStmtPtr>>;
using AstDeclList = std::vector<AstDeclPtr, ListAllocator<AstDeclPtr>>;

struct AstExpr {
    int startLine = 0;
    int endLine = 0;
    QString text; // token texts joined by single spaces
    // Set only when the whole expression is the language's negation of one operand; holds that
    // operand. A leading "!" that binds to part of the expression ("!a && b") leaves it absent,
    // so no rule ever drops a negation.
    AstExprPtr negatedInner;
    // A conditional expression sets all three or none.
    AstExprPtr ternaryCond;
    AstExprPtr ternaryThen;
    AstExprPtr ternaryElse;

    bool isTernary() const { return ternaryCond && ternaryThen && ternaryElse; }
};

AstExprPtr makeExpr(int startLine, int endLine, QString text, AstExprPtr negatedInner = nullptr);

enum class StmtKind { simple, return_, while_, if_, block };

struct AstStmt {
    StmtKind kind;
    int startLine = 0;
    int endLine = 0;
    virtual ~AstStmt() = default;

protected:
    AstStmt(StmtKind kind, int startLine, int endLine) : kind(kind), startLine(startLine), endLine(endLine) {}
};

struct AstSimpleStmt : AstStmt {
    QString text;
    AstSimpleStmt(int startLine, int endLine, QString text) : AstStmt(StmtKind::simple, startLine, endLine), text(std::move(text)) {}
};

struct AstReturn : AstStmt {
    AstExprPtr value; // absent for a bare return
    AstReturn(int startLine, int endLine, AstExprPtr value) : AstStmt(StmtKind::return_, startLine, endLine), value(std::move(value)) {}
};

struct AstWhile : AstStmt {
    AstExprPtr cond;
    AstStmtPtr body;
    QStringList normRules;
    // Normalised text of the loop header that the condition does not hold (a three-clause or
    // range header), empty when the loop is fully described by its condition.
    QString detail;
    AstWhile(int startLine, int endLine, AstExprPtr cond, AstStmtPtr body, QStringList rules, QString detail = {})
        : AstStmt(StmtKind::while_, startLine, endLine), cond(std::move(cond)), body(std::move(body)), normRules(std::move(rules)),
          detail(std::move(detail)) {}
};

// A do-while loop: the while record with the "do" marker in its detail. The body runs once
// before the first test, which a while loop does not do, so the marker keeps the two apart in
// the comparison while the rule name still shows on the header.
AstStmtPtr makeDoWhile(int startLine, int endLine, AstExprPtr cond, AstStmtPtr body);

struct AstIf : AstStmt {
    AstExprPtr cond;
    AstStmtPtr then;
    AstStmtPtr else_; // absent when there is no else branch
    QStringList normRules;
    // Normalised text of what decides the if besides its condition: an initialiser, or what a
    // folded guard clause returned. Empty when nothing.
    QString detail;
    AstIf(int startLine, int endLine, AstExprPtr cond, AstStmtPtr then, AstStmtPtr else_, QStringList rules, QString detail = {})
        : AstStmt(StmtKind::if_, startLine, endLine), cond(std::move(cond)), then(std::move(then)), else_(std::move(else_)),
          normRules(std::move(rules)), detail(std::move(detail)) {}
};

struct AstBlock : AstStmt {
    AstStmtList stmts;
    AstBlock(int startLine, int endLine, AstStmtList stmts) : AstStmt(StmtKind::block, startLine, endLine), stmts(std::move(stmts)) {}
};

template <typename T, typename... A> std::shared_ptr<const T> make(A &&...args) {
    return makeShared<const T>(std::forward<A>(args)...);
}

// Declarations. `detail` is the normalised text of parts that carry meaning but become no node
// (a signature, type parameters, an import alias); converters pass it on to the node.
// Which common record a declaration is, or derives from (`own`: a front end's record that
// derives from none of them); set by the common records' constructors, read by the converter.
enum class DeclKind : quint8 { own, function, variable, typeAlias, enum_, class_, import };

struct AstDecl {
    int startLine = 0;
    int endLine = 0;
    QString detail;
    DeclKind declKind = DeclKind::own;
    virtual ~AstDecl() = default;

protected:
    AstDecl(int startLine, int endLine, QString detail = {}) : startLine(startLine), endLine(endLine), detail(std::move(detail)) {}
    AstDecl(DeclKind kind, int startLine, int endLine, QString detail)
        : startLine(startLine), endLine(endLine), detail(std::move(detail)), declKind(kind) {}
};

struct AstFunctionDecl : AstDecl {
    std::optional<QString> name;
    AstStmtList body;
    AstFunctionDecl(int startLine, int endLine, std::optional<QString> name, AstStmtList body, QString detail = {})
        : AstDecl(DeclKind::function, startLine, endLine, std::move(detail)), name(std::move(name)), body(std::move(body)) {}
};

struct AstVariableDecl : AstDecl {
    std::optional<QString> name;
    QString text; // the rest after the name, or the whole declaration (the front end says which)
    bool isConst = false;
    AstVariableDecl(int startLine, int endLine, std::optional<QString> name, QString text, bool isConst = false, QString detail = {})
        : AstDecl(DeclKind::variable, startLine, endLine, std::move(detail)), name(std::move(name)), text(std::move(text)),
          isConst(isConst) {}
};

struct AstClassDecl : AstDecl {
    std::optional<QString> name;
    AstDeclList members;
    AstClassDecl(int startLine, int endLine, std::optional<QString> name, AstDeclList members, QString detail = {})
        : AstDecl(DeclKind::class_, startLine, endLine, std::move(detail)), name(std::move(name)), members(std::move(members)) {}
};

struct AstEnumDecl : AstDecl {
    std::optional<QString> name;
    QStringList members;
    AstEnumDecl(int startLine, int endLine, std::optional<QString> name, QStringList members, QString detail = {})
        : AstDecl(DeclKind::enum_, startLine, endLine, std::move(detail)), name(std::move(name)), members(std::move(members)) {}
};

struct AstImportDecl : AstDecl {
    QString path;
    AstImportDecl(int startLine, int endLine, QString path, QString detail = {})
        : AstDecl(DeclKind::import, startLine, endLine, std::move(detail)), path(std::move(path)) {}
};

struct AstTypeAliasDecl : AstDecl {
    std::optional<QString> name;
    QString typeText;
    AstTypeAliasDecl(int startLine, int endLine, std::optional<QString> name, QString typeText, QString detail = {})
        : AstDecl(DeclKind::typeAlias, startLine, endLine, std::move(detail)), name(std::move(name)),
          typeText(std::move(typeText)) {}
};

} // namespace pelidorn::semantic
