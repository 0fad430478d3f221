// The TypeScript and JavaScript front end: lexer, statement and declaration parsers, converter
// and the two parse entries.
#include "semantic/front_end.h"
#include "semantic/lang/js/js_front_end.h"
#include "semantic/lang/js/js_lexer.h"
#include "tests/semantic/semantic_dump.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
using namespace pelidorn::semantic::js;
using pelidorn::semantic::testing::dump;
using pelidorn::semantic::testing::dumpDecls;
using pelidorn::semantic::testing::dumpTokens;

namespace {

QString fixture(const char *name) {
    QFile f(QStringLiteral(PELIDORN_FIXTURES "/semantic/js/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(JsParseEntryTest, RealFilesOfBothLanguagesParse) {
    auto ts = parseToUsir(QStringLiteral("typescript"), fixture("shop.ts"));
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->children.size(), 12u);
    auto js = parseToUsir(QStringLiteral("javascript"), fixture("widget.js"));
    ASSERT_TRUE(js);
    EXPECT_EQ(js->children.size(), 6u);
}
