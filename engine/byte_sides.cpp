/*
 * Reads two byte sequences piece by piece, lays the user's edits over them, compares them in rows
 * and writes a side back to disk. Reads go down through BytePair and ByteSide to ByteSource, which
 * takes them from a file descriptor or from held bytes; ByteSide puts the edits on top on the way
 * back. BytePair fixes its row counts when it is built, and its searches rest on the split between
 * rows whose bytes need comparing and the rows after them that differ anyway. Jumps and the
 * identity test are built from findRow.
 */
#include "engine/byte_sides.h"

#include "engine/cancel_token.h"
#include "engine/system_error.h"
#include "engine/write_guard.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidorn {

namespace {
// The piece read at once by the scans: large enough that a read costs little per byte, small
// enough that two of them stay out of the way.
constexpr qint64 kPieceBytes = qint64(1) << 20;
} // namespace

// Owns the descriptor, which is closed when the last ByteSource sharing it goes. The path is kept
// for the messages of later read errors.
struct ByteSource::File {
    QString path;
    int fd = -1;
    ~File() {
        if (fd >= 0)
            ::close(fd);
    }
};

ByteSource ByteSource::openFile(const QString &path) {
    // The owner exists before the file is opened, so a throw from the checks below still closes
    // the descriptor.
    auto file = std::make_shared<File>();
    file->path = path;
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before the file type
    // check could refuse it.
    file->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file->fd < 0)
        throw ByteReadError(QStringLiteral("Could not open \"%1\": %2").arg(path, systemErrorText(errno)).toStdString());
    struct stat st {};
    if (::fstat(file->fd, &st) != 0)
        throw ByteReadError(QStringLiteral("Could not read \"%1\": %2").arg(path, systemErrorText(errno)).toStdString());
    // A FIFO or a device has no size to show and may never end.
    if (!S_ISREG(st.st_mode))
        throw ByteReadError(QStringLiteral("\"%1\" is not a regular file").arg(path).toStdString());
    ByteSource source;
    // The size is fixed at this moment: bytes appended to the file later are outside every range a
    // caller may ask for.
    source.m_size = st.st_size;
    source.m_file = std::move(file);
    return source;
}

ByteSource ByteSource::fromBytes(const QByteArray &bytes) {
    ByteSource source;
    source.m_bytes = bytes;
    source.m_size = bytes.size();
    return source;
}

void ByteSource::read(qint64 offset, qint64 length, char *out) const {
    Q_ASSERT(offset >= 0 && length >= 0 && offset + length <= m_size);
    if (!m_file) {
        std::memcpy(out, m_bytes.constData() + offset, size_t(length));
        return;
    }
    // pread takes its own offset and leaves the descriptor's position alone, so copies sharing the
    // file don't disturb each other. It may return fewer bytes than asked, so the loop goes on
    // from what is done.
    for (qint64 done = 0; done < length;) {
        const ssize_t n = ::pread(m_file->fd, out + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ByteReadError(
                QStringLiteral("Could not read \"%1\": %2").arg(m_file->path, systemErrorText(errno)).toStdString());
        // Zero bytes means the end of the file, here before the length that the size at opening
        // promised; going on would loop forever.
        if (n == 0)
            throw ByteReadError(
                QStringLiteral("\"%1\" became shorter while it was compared").arg(m_file->path).toStdString());
        done += n;
    }
}

ByteSide::ByteSide(ByteSource source, ByteEdits edits) : m_source(std::move(source)) {
    // An empty edit list is stored as a null pointer, so an unedited side skips the overlay in
    // read.
    if (!edits.empty())
        m_edits = std::make_shared<const ByteEdits>(std::move(edits));
}

const ByteEdits &ByteSide::edits() const {
    static const ByteEdits none;
    return m_edits ? *m_edits : none;
}

void ByteSide::read(qint64 offset, qint64 length, char *out) const {
    m_source.read(offset, length, out);
    if (!m_edits)
        return;
    // The map is ordered by offset, so only the edits inside the range are visited. With edits at
    // 5 and 20, reading 16 bytes from 16 starts at 20 and sets out[4].
    for (auto it = m_edits->lower_bound(offset); it != m_edits->end() && it->first < offset + length; ++it)
        out[it->first - offset] = it->second;
}

QByteArray ByteSide::read(qint64 offset, qint64 length) const {
    offset = std::clamp<qint64>(offset, 0, size());
    // The end is cut to the size: 16 bytes from offset 32 of a 40-byte side give 8, and an offset
    // past the end gives an empty array.
    length = std::clamp<qint64>(length, 0, size() - offset);
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    read(offset, length, out.data());
    return out;
}

ByteSide ByteSide::withByte(qint64 offset, char value) const {
    if (offset < 0 || offset >= size())
        return *this;
    ByteEdits edits = this->edits();
    char original = 0;
    // The original comes from the source, below the edits. If the source has 'a' and an edit made
    // it 'b', writing 'a' must compare with the source's 'a' to drop the edit.
    m_source.read(offset, 1, &original);
    if (original == value)
        edits.erase(offset);
    else
        edits[offset] = value;
    return ByteSide(m_source, std::move(edits));
}

BytePair::BytePair(ByteSide left, ByteSide right, int bytesPerRow)
    : m_left(std::move(left)), m_right(std::move(right)), m_bytesPerRow(bytesPerRow) {
    // Must come before the divisions below, which a row width of 0 would break.
    if (bytesPerRow < 1)
        throw std::invalid_argument("bytes per row must be at least 1");
    const qint64 l = m_left.size(), r = m_right.size();
    // Rounds up, so a last partial row counts. With sizes 40 and 35 and 16 bytes per row there are
    // 3 rows, of which 35 / 16 = 2 are comparable; row 2 holds 8 bytes against 3.
    m_rows = (std::max(l, r) + bytesPerRow - 1) / bytesPerRow;
    // Equal sizes: every row has the same length on both sides. Otherwise the row that holds the
    // shorter side's end (or starts past it) and all after it differ whatever their bytes.
    m_comparable = l == r ? m_rows : std::min(l, r) / bytesPerRow;
}

QList<HexRowDiff> BytePair::rows(qint64 first, qint64 count) const {
    first = std::clamp<qint64>(first, 0, m_rows);
    count = std::clamp<qint64>(count, 0, m_rows - first);
    const qint64 at = first * m_bytesPerRow;
    const qint64 length = count * m_bytesPerRow;
    // The slices start on a row boundary, so their rows are the pair's rows, but the offsets count
    // from the slice. From row 100 at 16 bytes per row, 1600 is added below.
    QList<HexRowDiff> out = diffByteRows(m_left.read(at, length), m_right.read(at, length), m_bytesPerRow);
    for (HexRowDiff &row : out) {
        if (row.leftOffset)
            *row.leftOffset += at;
        if (row.rightOffset)
            *row.rightOffset += at;
    }
    return out;
}

bool BytePair::rowDiffers(qint64 row) const {
    if (row < 0 || row >= m_rows)
        return false;
    if (row >= m_comparable)
        return true;
    const qint64 at = row * m_bytesPerRow;
    return m_left.read(at, m_bytesPerRow) != m_right.read(at, m_bytesPerRow);
}

std::optional<qint64> BytePair::findRow(qint64 from, bool forward, bool wantDiffering) const {
    const qint64 bpr = m_bytesPerRow;
    // Pieces hold whole rows, at least one, so no row is split between two reads: 32 bytes per row
    // gives 32768 rows.
    const qint64 piece = std::max<qint64>(1, kPieceBytes / bpr);
    QByteArray lb(qsizetype(piece * bpr), Qt::Uninitialized), rb(qsizetype(piece * bpr), Qt::Uninitialized);
    // Compares rows [a, b) (all below m_comparable); gives the first match in the direction.
    auto scan = [&](qint64 a, qint64 b) -> std::optional<qint64> {
        const qint64 start = a * bpr;
        // The left size matters only when both sides are equally long and the last row is partial;
        // with unequal sizes the comparable rows are all full.
        const qint64 length = std::min(b * bpr, m_left.size()) - start;
        m_left.read(start, length, lb.data());
        m_right.read(start, length, rb.data());
        // One comparison dismisses a piece without differences. It can't serve the search for an
        // equal row, which such a piece would satisfy at once.
        if (wantDiffering && std::memcmp(lb.constData(), rb.constData(), size_t(length)) == 0)
            return std::nullopt;
        auto differs = [&](qint64 row) {
            const qint64 off = (row - a) * bpr;
            const qint64 n = std::min(bpr, length - off);
            return std::memcmp(lb.constData() + off, rb.constData() + off, size_t(n)) != 0;
        };
        if (forward) {
            for (qint64 row = a; row < b; ++row)
                if (differs(row) == wantDiffering)
                    return row;
        } else {
            for (qint64 row = b - 1; row >= a; --row)
                if (differs(row) == wantDiffering)
                    return row;
        }
        return std::nullopt;
    };
    if (forward) {
        for (qint64 a = std::max<qint64>(from, 0); a < m_comparable; a += piece) {
            pollCancellation();
            if (const auto hit = scan(a, std::min(a + piece, m_comparable)))
                return hit;
        }
        // From m_comparable on every row differs, so the first one at or after the start is the
        // answer without reading, and a search for an equal row ends empty.
        const qint64 tail = std::max<qint64>(from, m_comparable);
        if (wantDiffering && tail < m_rows)
            return tail;
        return std::nullopt;
    }
    // b is the end just past the rows still to search, so a start of -1 or a pair without rows
    // gives 0 and finds nothing.
    qint64 b = std::min(from, m_rows - 1) + 1;
    if (b <= 0)
        return std::nullopt;
    if (b > m_comparable) {
        if (wantDiffering)
            return b - 1;
        // No row from m_comparable on can be equal, so the search goes on below it.
        b = m_comparable;
    }
    for (; b > 0; b -= piece) {
        pollCancellation();
        if (const auto hit = scan(std::max<qint64>(0, b - piece), b))
            return hit;
    }
    return std::nullopt;
}

qint64 BytePair::countDifferingRows() const {
    const qint64 bpr = m_bytesPerRow;
    const qint64 piece = std::max<qint64>(1, kPieceBytes / bpr);
    QByteArray lb(qsizetype(piece * bpr), Qt::Uninitialized), rb(qsizetype(piece * bpr), Qt::Uninitialized);
    // Rows beyond the comparable ones are counted without being read.
    qint64 count = m_rows - m_comparable;
    for (qint64 a = 0; a < m_comparable; a += piece) {
        pollCancellation();
        const qint64 b = std::min(a + piece, m_comparable);
        const qint64 start = a * bpr;
        const qint64 length = std::min(b * bpr, m_left.size()) - start;
        m_left.read(start, length, lb.data());
        m_right.read(start, length, rb.data());
        if (std::memcmp(lb.constData(), rb.constData(), size_t(length)) == 0)
            continue;
        // The last row of the last piece may be partial, hence the shorter length there.
        for (qint64 off = 0; off < length; off += bpr)
            count += std::memcmp(lb.constData() + off, rb.constData() + off, size_t(std::min(bpr, length - off))) != 0;
    }
    return count;
}

bool BytePair::identical() const {
    // Different sizes settle it without reading; two empty sides are identical because no
    // differing row is found.
    return m_left.size() == m_right.size() && !findRow(0, true, true);
}

std::optional<qint64> BytePair::jumpTarget(std::optional<qint64> cursorRow, bool forward) const {
    const qint64 c = cursorRow.value_or(-1);
    if (forward) {
        qint64 from = c + 1;
        // Starting at the next equal row keeps the rest of the cursor's own group from being taken
        // for the next one.
        if (c >= 0 && rowDiffers(c))
            from = findRow(c, true, false).value_or(m_rows); // past the end of the cursor's group
        if (const auto next = findRow(from, true, true))
            return next;
        return findRow(0, true, true); // wrap to the first group
    }
    std::optional<qint64> last = c > 0 ? findRow(c - 1, false, true) : std::nullopt;
    if (!last)
        last = findRow(m_rows - 1, false, true); // wrap to the last group
    if (!last)
        return std::nullopt;
    // Walks back from the group's last row to the equal row before it. If rows 4 to 6 differ and
    // the cursor is on 9, last is 6, same is 3 and the result 4; without an equal row the group
    // starts at 0.
    const auto same = *last > 0 ? findRow(*last - 1, false, false) : std::nullopt;
    return same ? *same + 1 : 0;
}

std::optional<qint64> parseByteOffset(const QString &text) {
    const QString t = text.trimmed();
    bool ok = false;
    qint64 value = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        value = t.mid(2).toLongLong(&ok, 16);
    } else {
        // Decimal is tried first, so hexadecimal is reached only by text that fails as decimal,
        // such as "1f", which gives 31.
        value = t.toLongLong(&ok, 10);
        if (!ok)
            value = t.toLongLong(&ok, 16);
    }
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

int bytesPerRowForWidth(double width, double cellWidth, double charWidth) {
    // With a cell of 20 and a character of 8, w is 28: 32 bytes need (896 + 89) * 2 + 10 = 1980,
    // and 16 need 1084.
    const double w = cellWidth + charWidth;
    // 89: change bar, offset column, divider, gap and the ASCII column's extra pixels of one
    // side; 10: the gutter between the sides.
    if (width >= (32 * w + 89) * 2 + 10)
        return 32;
    if (width >= (16 * w + 89) * 2 + 10)
        return 16;
    return 8;
}

void writeByteSide(const QString &path, const ByteSide &side, bool followLink) {
    assertInsideWriteGuard(path);
    replaceFileAtomically(
        path,
        [&side](const ContentSink &write) {
            // At least one byte, though an empty side never enters the loop and writes no content.
            QByteArray buffer(qsizetype(std::min(kPieceBytes, std::max<qint64>(side.size(), 1))), Qt::Uninitialized);
            for (qint64 at = 0; at < side.size(); at += buffer.size()) {
                const qint64 n = std::min<qint64>(buffer.size(), side.size() - at);
                side.read(at, n, buffer.data());
                write(buffer.constData(), n);
            }
        },
        followLink);
}

void writeByteSideOver(const QString &path, const ByteSide &side, const SaveBaseline &baseline) {
    // The check runs before any writing starts, so a changed target is left as it is.
    const TargetChange change = targetChangeSince(path, baseline);
    if (change != TargetChange::none)
        throw WriteTargetChangedError(path, change);
    writeByteSide(path, side, baseline.followLink);
}

} // namespace pelidorn
