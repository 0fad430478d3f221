#pragma once
// The memory a whole-file transfer lands in. A file of up to 50 MiB is held in one QByteArray;
// the first write to each fresh 4 KiB page of it costs a page fault, and on a virtual machine
// with shadow page tables each of those is tens of microseconds, so the 12,800 faults of 50 MiB
// cost more than decrypting the file. Large buffers therefore ask the kernel for huge pages (one
// fault per 2 MiB) where it offers them; elsewhere this is a plain reserve.

#include <QByteArray>

namespace pelidorn {

// Reserves room for at least `bytes` (as QByteArray::reserve) and, for buffers of a few MiB or
// more, advises the kernel to back them with huge pages.
void reserveTransferBuffer(QByteArray &buffer, qint64 bytes);

// Makes room to append `more` bytes: keeps the capacity when it suffices, else grows it at least
// twofold (never past `limit`, the most the transfer may hold) through reserveTransferBuffer, so
// a body of unknown length is not copied once per chunk.
void growTransferBuffer(QByteArray &buffer, qint64 more, qint64 limit);

} // namespace pelidorn
