#pragma once
// The two sides of a binary comparison without holding a file whole in memory. A local side is an
// open file read piece by piece (pread), a fetched remote side the bytes held for it; the bytes
// the user overwrote in the hex view are a sparse list of changed bytes on top, until saved.
// Rows, the next or previous difference, the count of differing rows and the identity test read
// only the pieces they need, so a pair of 1 GB files costs a few megabytes, and every long scan
// polls the job's cancel token.
//
// Files are read rather than mapped: a mapped file that another program shortens ends the process
// with SIGBUS when a page past its new end is read, while a read just comes back short (reported
// as ByteReadError).

#include "engine/hex_rows.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace pelidorn {

class ByteReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where one side's bytes come from. Copies share the open file; reading is safe from any thread.
class ByteSource {
public:
    ByteSource() = default;
    // Opens a regular file for reading; throws ByteReadError when it cannot.
    static ByteSource openFile(const QString &path);
    static ByteSource fromBytes(const QByteArray &bytes);

    qint64 size() const { return m_size; }
    bool isFile() const { return bool(m_file); }
    // Copies [offset, offset + length) into out; the range must lie inside size(). Throws
    // ByteReadError when the file gives fewer bytes (it was shortened since it was opened).
    void read(qint64 offset, qint64 length, char *out) const;

private:
    struct File;
    std::shared_ptr<const File> m_file;
    QByteArray m_bytes;
    qint64 m_size = 0;
};

// Overwritten bytes of one side: offset -> new value.
using ByteEdits = std::map<qint64, char>;

// One side as shown: its source with the user's overwritten bytes on top. A value: the edit list
// is shared between copies and copied only when a copy changes it.
class ByteSide {
public:
    ByteSide() = default;
    explicit ByteSide(ByteSource source, ByteEdits edits = {});

    qint64 size() const { return m_source.size(); }
    const ByteSource &source() const { return m_source; }
    const ByteEdits &edits() const;
    bool edited() const { return m_edits && !m_edits->empty(); }

    // The bytes [offset, offset + length) clipped to the size, edits applied.
    QByteArray read(qint64 offset, qint64 length) const;
    void read(qint64 offset, qint64 length, char *out) const;
    // A copy with the byte at the offset overwritten; writing back the original value drops the
    // edit. Only overwriting exists: the size never changes. An offset outside the side is ignored.
    ByteSide withByte(qint64 offset, char value) const;
    ByteSide withEdits(ByteEdits edits) const { return ByteSide(m_source, std::move(edits)); }

private:
    ByteSource m_source;
    std::shared_ptr<const ByteEdits> m_edits;
};

// Row counts, rows and searches over two sides at one row width (the rules of diffByteRows:
// row i against row i, a row of another length or on one side only differs).
class BytePair {
public:
    BytePair(ByteSide left, ByteSide right, int bytesPerRow);

    const ByteSide &left() const { return m_left; }
    const ByteSide &right() const { return m_right; }
    int bytesPerRow() const { return m_bytesPerRow; }
    qint64 rowCount() const { return m_rows; }

    // The rows [first, first + count) clipped to the row count, with their file offsets.
    QList<HexRowDiff> rows(qint64 first, qint64 count) const;
    bool rowDiffers(qint64 row) const;
    // The first row at or after `from` (forward), or the last at or before it, that differs
    // (wantDiffering) or is the same; none when there is none.
    std::optional<qint64> findRow(qint64 from, bool forward, bool wantDiffering) const;
    qint64 countDifferingRows() const;
    bool identical() const;

    // The start row of the next (forward) or previous group of consecutive differing rows seen
    // from the cursor's row (none: no cursor), wrapping at both ends; none without differences.
    // Forward from inside a group goes to the next group; backward goes to the start of the last
    // group that starts before the cursor's row.
    std::optional<qint64> jumpTarget(std::optional<qint64> cursorRow, bool forward) const;

private:
    // Rows below this one hold full-width (or, for equal sizes, equally long) rows on both sides
    // and differ only by their bytes; every row from it on differs by its length or existence.
    qint64 comparableRows() const { return m_comparable; }

    ByteSide m_left, m_right;
    int m_bytesPerRow;
    qint64 m_rows = 0;
    qint64 m_comparable = 0;
};

// The go-to field's text as a byte offset: "0x" (any case) and hexadecimal digits, else a decimal
// number, else hexadecimal digits ("ff" is 255, "10" is 10). None when nothing could be read.
std::optional<qint64> parseByteOffset(const QString &text);

// 32, 16 or 8 bytes per row for the view's width with the measured cell and character widths.
int bytesPerRowForWidth(double width, double cellWidth, double charWidth);

// Writes the side (its source with the edits) to the path, replacing the file atomically; must
// run inside a save flow (assertInsideWriteGuard). The file is streamed from its source.
void writeByteSide(const QString &path, const ByteSide &side, bool followLink);
// The same, only while the path is still the file the edits were made over (its baseline, taken
// when the side was read); else throws WriteTargetChangedError and writes nothing.
struct SaveBaseline;
void writeByteSideOver(const QString &path, const ByteSide &side, const SaveBaseline &baseline);

} // namespace pelidorn
