#include "engine/local_names.h"

#include <QFile>

#include <gtest/gtest.h>

#include <clocale>

using namespace pelidorn;

// The shortcut for plain ASCII must give exactly what Qt's own conversion gives, for ASCII and for
// everything else, in the locale the process runs under and in a UTF-8 one.
TEST(LocalNames, ConvertAsQtDoes) {
    const char *samples[] = {"", "plain/ascii name.txt", "tab\there", "\x7f", "caf\xc3\xa9/\xe2\x82\xac.txt",
                             "\xff\xfe broken utf-8", "a\xc3"};
    for (const char *locale : {"", "C.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        for (const char *bytes : samples) {
            SCOPED_TRACE(testing::Message() << "locale '" << locale << "', bytes '" << bytes << "'");
            const QString text = fromLocalBytes(bytes);
            EXPECT_EQ(text, QString::fromLocal8Bit(bytes));
            EXPECT_EQ(fromLocalBytes(QByteArray(bytes)), text);
            EXPECT_EQ(localPath(text), QFile::encodeName(text));
        }
        const QString wide = QStringLiteral("\u00e9\u4e2d/\U0001F600");
        EXPECT_EQ(localPath(wide), QFile::encodeName(wide));
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(fromLocalBytes(nullptr).isNull());
    // A size stops the text before the end of the buffer, also inside a multi-byte sequence.
    EXPECT_EQ(fromLocalBytes("abc\xc3\xa9", 2), QStringLiteral("ab"));
    EXPECT_EQ(fromLocalBytes("ab\0cd", 5), QString::fromLocal8Bit("ab\0cd", 5));
}
