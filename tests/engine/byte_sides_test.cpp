// Binary sides read piece by piece: rows, searches and counts must agree with the whole-list row
// diff at every width and offset; overwritten bytes, go-to texts, widths, the jump between groups
// of differing rows, a file shortened under the reader, and streaming a side back to its file.

#include "engine/byte_sides.h"
#include "engine/write_guard.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <unistd.h>

using namespace pelidorn;

namespace {

QByteArray randomBytes(int n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray out(n, '\0');
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

ByteSide sideOf(const QByteArray &bytes) { return ByteSide(ByteSource::fromBytes(bytes)); }

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Row i against row i of the whole lists, as the console prints them.
TEST(BytePair, PiecesAgreeWithTheWholeListRowDiff) {
    const QByteArray base = randomBytes(3000, 7);
    QByteArray edited = base;
    for (int at : {0, 9, 10, 511, 2047, 2999})
        edited[at] = char(edited[at] ^ 0x41);
    const struct {
        const char *name;
        QByteArray left, right;
    } cases[] = {
        {"same size, scattered changes", base, edited},
        {"right shorter, not on a row boundary", base, edited.left(2005)},
        {"left shorter, on a row boundary", base.left(1024), edited},
        {"one inserted byte never realigns", base, QByteArray("x") + base},
        {"identical", base, base},
        {"one side empty", QByteArray(), base.left(40)},
    };
    for (const auto &c : cases) {
        for (int width : {8, 16, 32}) {
            const QList<HexRowDiff> whole = diffByteRows(c.left, c.right, width);
            const BytePair pair(sideOf(c.left), sideOf(c.right), width);
            ASSERT_EQ(pair.rowCount(), whole.size()) << c.name;
            qint64 differing = 0;
            for (const HexRowDiff &row : whole)
                differing += row.status != DiffStatus::same;
            EXPECT_EQ(pair.countDifferingRows(), differing) << c.name << " " << width;
            EXPECT_EQ(pair.identical(), c.left == c.right) << c.name;
            for (qint64 first : {qint64(0), qint64(3), qint64(whole.size()) - 2}) {
                const QList<HexRowDiff> piece = pair.rows(first, 5);
                ASSERT_EQ(piece, whole.mid(int(std::max<qint64>(first, 0)), 5)) << c.name << " " << width;
            }
            // Each search against a walk over the whole rows, from every row in both directions.
            for (qint64 from = 0; from < whole.size(); from += 7) {
                for (bool wantDiffering : {true, false}) {
                    std::optional<qint64> forward, backward;
                    for (qint64 i = from; i < whole.size() && !forward; ++i)
                        if ((whole[int(i)].status != DiffStatus::same) == wantDiffering)
                            forward = i;
                    for (qint64 i = from; i >= 0 && !backward; --i)
                        if ((whole[int(i)].status != DiffStatus::same) == wantDiffering)
                            backward = i;
                    EXPECT_EQ(pair.findRow(from, true, wantDiffering), forward) << c.name << " from " << from;
                    EXPECT_EQ(pair.findRow(from, false, wantDiffering), backward) << c.name << " from " << from;
                }
            }
        }
    }
}

TEST(BytePair, JumpsBetweenGroupsOfDifferingRows) {
    // 8 bytes per row, 10 rows; differing rows 1-2, 5 and 8-9 (the last two by length).
    QByteArray left(80, 'a');
    QByteArray right = left;
    right[9] = 'b';
    right[17] = 'b';
    right[40] = 'b';
    right.truncate(66);
    const BytePair pair(sideOf(left), sideOf(right), 8);
    const struct {
        std::optional<qint64> cursor;
        bool forward;
        std::optional<qint64> target;
    } cases[] = {
        {std::nullopt, true, 1},  // no cursor: the first group
        {1, true, 5},             // inside a group: the next one
        {2, true, 5},
        {3, true, 5},             // between groups: the next start
        {8, true, 1},             // from the last group: wraps to the first
        {9, true, 1},
        {std::nullopt, false, 8}, // no cursor backwards: the last group
        {6, false, 5},
        {5, false, 1},            // on a group's first row: the one before
        {9, false, 8},            // inside a group: its own start first
        {1, false, 8},            // before the first group: wraps to the last
    };
    for (const auto &c : cases)
        EXPECT_EQ(pair.jumpTarget(c.cursor, c.forward), c.target)
            << (c.cursor ? *c.cursor : -1) << (c.forward ? " forward" : " backward");
    const BytePair same(sideOf(left), sideOf(left), 8);
    EXPECT_EQ(same.jumpTarget(std::nullopt, true), std::nullopt);
    EXPECT_EQ(same.jumpTarget(3, false), std::nullopt);
}

TEST(ByteSide, OverwrittenBytesLieOverTheSource) {
    const ByteSide side = sideOf("0123456789");
    const ByteSide edited = side.withByte(2, 'x').withByte(9, 'y').withByte(10, 'z'); // past the end: ignored
    EXPECT_EQ(edited.read(0, 100), QByteArray("01x345678y"));
    EXPECT_EQ(edited.read(2, 1), QByteArray("x"));
    EXPECT_EQ(edited.size(), 10);
    EXPECT_EQ(side.read(0, 10), QByteArray("0123456789")); // the copy it came from is unchanged
    // Writing the original value back drops the edit.
    EXPECT_FALSE(edited.withByte(2, '2').withByte(9, '9').edited());
    const BytePair pair(side, edited, 8);
    EXPECT_EQ(pair.countDifferingRows(), 2);
}

TEST(ByteOffsets, GoToTextsAndWidths) {
    const struct {
        const char *text;
        std::optional<qint64> value;
    } texts[] = {{"0x1F", 31}, {"31", 31}, {"1f", 31}, {" 0X1f ", 31}, {"ff", 255}, {"10", 10},
                 {"0x", std::nullopt}, {"", std::nullopt}, {"zz", std::nullopt}, {"-1", -1}};
    for (const auto &t : texts)
        EXPECT_EQ(parseByteOffset(QString::fromLatin1(t.text)), t.value) << t.text;
    const struct {
        double width;
        int bytesPerRow;
    } widths[] = {{1100, 16}, {1032, 8}, {1033, 16}, {1877, 16}, {1878, 32}, {400, 8}};
    for (const auto &w : widths)
        EXPECT_EQ(bytesPerRowForWidth(w.width, 19.8, 6.6), w.bytesPerRow) << w.width;
}

TEST(ByteSource, FilesAreReadInPiecesAndAShortenedFileIsAnError) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    const QByteArray bytes = randomBytes(5 << 20, 3);
    writeFile(path, bytes);
    const ByteSource source = ByteSource::openFile(path);
    EXPECT_EQ(source.size(), bytes.size());
    const BytePair pair(ByteSide(source), sideOf(bytes), 16);
    EXPECT_TRUE(pair.identical());
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 1000), 0);
    EXPECT_THROW(pair.countDifferingRows(), ByteReadError);
    EXPECT_THROW(ByteSource::openFile(dir.filePath("missing")), ByteReadError);
    EXPECT_THROW(ByteSource::openFile(dir.path()), ByteReadError); // a folder is no file
}

TEST(ByteSource, ASideIsStreamedBackOnlyInsideASaveFlow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    const QByteArray bytes = randomBytes(3 << 20, 5);
    writeFile(path, bytes);
    const ByteSide side = ByteSide(ByteSource::openFile(path)).withByte(0, 'A').withByte((3 << 20) - 1, 'Z');
    EXPECT_THROW(writeByteSide(path, side, false), StateError);
    WriteGuard::run([&] { writeByteSide(path, side, false); });
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray expected = bytes;
    expected[0] = 'A';
    expected[expected.size() - 1] = 'Z';
    EXPECT_EQ(f.readAll(), expected);
    // The side that was read keeps reading the file it opened, not the one written over it.
    EXPECT_EQ(side.read(1, 4), bytes.mid(1, 4));
}

} // namespace
