// The console's byte comparison holds a file's bytes read or mapped; a mapped file that shrinks
// while it is compared must not end the process.

#include "app/file_bytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace pelidorn;

namespace {

// No byte is ever zero: positions 63, 127 and so on hold a line break, the others a letter.
// Position 299999 holds 'l' (299999 % 26 = 11), so a zero read there later cannot come from the
// file.
QByteArray patterned(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 64 == 63 ? '\n' : 'a' + i % 26);
    return bytes;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(FileBytes, WholeFileIsReadOrMappedByItsSize) {
    QTemporaryDir dir;
    const struct {
        int size;
        bool mapped;
    } cases[] = {{0, false}, {10, false}, {int(kMappedFileBytes) - 1, false}, {int(kMappedFileBytes), true},
                 {300000, true}};
    for (const auto &c : cases) {
        const QByteArray bytes = patterned(c.size);
        // The sizes sit on both sides of the limit: one byte below kMappedFileBytes is read,
        // exactly that many is mapped.
        const auto buffer = readWholeFile(writeFile(dir, QString::number(c.size), bytes));
        ASSERT_TRUE(buffer) << c.size;
        EXPECT_EQ(buffer->isFileMapped(), c.mapped) << c.size;
        EXPECT_EQ(QByteArray(buffer->data(), int(buffer->size())), bytes) << c.size;
    }
    EXPECT_FALSE(readWholeFile(dir.filePath("missing")));
    EXPECT_FALSE(readWholeFile(dir.path()));
}

TEST(FileBytes, MappedFileThatShrinksReadsZerosAndIsReportedLost) {
    QTemporaryDir dir;
    const QByteArray bytes = patterned(300000);
    const QString path = writeFile(dir, "big", bytes);
    const MappedFileGuard guard;
    const auto buffer = readWholeFile(path);
    ASSERT_TRUE(buffer && buffer->isFileMapped());
    EXPECT_EQ(buffer->data()[299999], bytes[299999]);
    EXPECT_FALSE(MappedFileGuard::lostPages());

    // The bytes read next lie on pages wholly past the new end, where access to a mapping raises
    // SIGBUS. The reads must come before the lostPages check, since touching a page is what
    // reveals the loss.
    ASSERT_TRUE(QFile::resize(path, 1000));
    EXPECT_EQ(buffer->data()[299999], '\0');
    EXPECT_EQ(buffer->data()[200000], '\0');
    EXPECT_TRUE(MappedFileGuard::lostPages());
}

// The mapping is made with mmap directly, so the guard does not know its address. EXPECT_EXIT runs
// the block in a child process; if the signal were swallowed, the child would reach exit(0) and
// the test would fail. The volatile pointer keeps the otherwise unused read from being optimised
// away.
TEST(FileBytesDeathTest, SignalForAnyOtherAddressStillEndsTheProcess) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "other", patterned(300000));
    EXPECT_EXIT(
        {
            const MappedFileGuard guard;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
            auto *p = static_cast<volatile const char *>(::mmap(nullptr, 300000, PROT_READ, MAP_PRIVATE, fd, 0));
            QFile::resize(path, 0);
            const char c = p[200000];
            (void)c;
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}
