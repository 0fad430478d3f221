#include "engine/local_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <clocale>
#include <fcntl.h>
#include <unistd.h>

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

// A file name that is not UTF-8 names the same file after a trip through text, whether it came
// from a folder listing or from the command line, and a stream cut inside a character still
// decodes it whole.
TEST(LocalNames, NamesThatAreNotUtf8RoundTrip) {
    installLocalNameCodec();
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray names[] = {"bad\xff.txt", "\xc3(\x80.txt", "cut\xe2\x82", "caf\xc3\xa9 \xf0\x9f\x98\x80.txt"};
    for (const QByteArray &raw : names) {
        SCOPED_TRACE(raw.toHex().toStdString());
        const QByteArray full = folder + "/" + raw;
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
        const QString text = fromLocalBytes(raw);
        EXPECT_EQ(localPath(text), raw);
        EXPECT_EQ(QFile::encodeName(text), raw);
        QFile file(dir.path() + "/" + text);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "x");
    }
    QStringList listed = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(listed.size(), 4) << listed.join('|').toUtf8().toHex().toStdString();
    for (const QString &name : listed)
        EXPECT_TRUE(QFile::exists(dir.path() + "/" + name)) << name.toStdString();

    QTextDecoder decoder(QTextCodec::codecForLocale());
    QString streamed = decoder.toUnicode("caf\xc3", 4);
    streamed += decoder.toUnicode("\xa9!", 2);
    EXPECT_EQ(streamed, QString::fromUtf8("café!"));
    EXPECT_EQ(QTextCodec::codecForLocale()->toUnicode("\xe2\x82\xac \xed\xa0\x80"),
              QString::fromUtf8("€ ") + QChar(0xDCED) + QChar(0xDCA0) + QChar(0xDC80));
}
