/*
 * Loads a whole regular file into one buffer, either mapped read-only or read into anonymous
 * memory, and keeps reads of a mapping going when the file shrinks. readWholeFile picks the way.
 * mapFile registers the mapping's addresses in g_ranges, which onBusError searches while a
 * MappedFileGuard is set up; the handler lays zero pages over the lost part and sets g_lost. The
 * guard has to exist as long as mapped bytes are read, and lostPages() is asked after the reading.
 */
#include "app/file_bytes.h"
#include "engine/local_names.h"

#include "engine/text_decoding.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidorn {

namespace {

// The mapped files' address ranges, as the signal handler reads them.
struct MappedRange {
    std::atomic<uintptr_t> begin{0}, end{0};
};
MappedRange g_ranges[2];
std::atomic<bool> g_lost{false};
// Holds one action only: a second guard set up inside the first would save onBusError here as the
// action to go back to.
struct sigaction g_previous {};
const uintptr_t g_pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));

bool addRange(const char *begin, size_t length) {
    for (auto &range : g_ranges) {
        uintptr_t expected = 0;
        // Claims the slot in one step, so two threads mapping at once cannot both take it. Until
        // end is stored it is 0, and the handler matches no address.
        if (range.begin.compare_exchange_strong(expected, reinterpret_cast<uintptr_t>(begin))) {
            range.end.store(reinterpret_cast<uintptr_t>(begin) + length);
            return true;
        }
    }
    return false;
}

void removeRange(const char *begin) {
    for (auto &range : g_ranges)
        if (range.begin.load() == reinterpret_cast<uintptr_t>(begin)) {
            range.end.store(0);
            range.begin.store(0);
        }
}

void onBusError(int, siginfo_t *info, void *) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (auto &range : g_ranges) {
        const uintptr_t begin = range.begin.load(), end = range.end.load();
        if (begin == 0 || at < begin || at >= end)
            continue;
        // Zero pages from the lost one to the end of the mapping: the access that failed reads
        // a zero when the handler returns, and so does every later one.
        const uintptr_t page = at & ~(g_pageSize - 1);
        // end need not lie on a page boundary, as the kernel rounds the length up: with 4096-byte
        // pages, a loss at offset 5000 of a 10000-byte mapping replaces 5904 bytes from offset
        // 4096, which is two pages.
        if (::mmap(reinterpret_cast<void *>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                   -1, 0) != MAP_FAILED) {
            g_lost.store(true);
            return;
        }
    }
    // Not a page of a mapped file: the previous action takes over. A fault runs again when the
    // handler returns; a signal sent by a program is sent again.
    ::sigaction(SIGBUS, &g_previous, nullptr);
    if (info->si_code <= 0)
        ::raise(SIGBUS);
}

} // namespace

MappedFileGuard::MappedFileGuard() {
    struct sigaction action {};
    action.sa_sigaction = &onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
    g_lost.store(false);
}

MappedFileGuard::~MappedFileGuard() { ::sigaction(SIGBUS, &g_previous, nullptr); }

bool MappedFileGuard::lostPages() { return g_lost.load(); }

// mmap refuses a length of 0, so an empty buffer still maps one byte; m_size keeps the 0, while
// m_mapped is what the destructor unmaps.
ByteBuffer::ByteBuffer(size_t size) : m_size(size), m_mapped(std::max<size_t>(size, 1)) {
    void *p = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<char *>(p);
    // Huge pages are asked for from 8 MiB up, and before the populate call, since that call brings
    // the pages in.
    if (m_mapped >= (size_t(8) << 20))
        ::madvise(p, m_mapped, MADV_HUGEPAGE);
    ::madvise(p, m_mapped, MADV_POPULATE_WRITE); // a kernel without it faults the pages in as before
}

std::optional<ByteBuffer> ByteBuffer::mapFile(int fd, size_t size) {
    if (size == 0)
        return std::nullopt;
    void *p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED)
        return std::nullopt;
    if (!addRange(static_cast<char *>(p), size)) {
        ::munmap(p, size);
        return std::nullopt;
    }
    ByteBuffer buffer;
    buffer.m_data = static_cast<char *>(p);
    buffer.m_size = buffer.m_mapped = size;
    buffer.m_fileMapped = true;
    return buffer;
}

ByteBuffer::~ByteBuffer() {
    if (!m_data)
        return;
    // Unregistered before the unmapping: the kernel may give the same addresses to another
    // mapping, which the handler would then overwrite with zeros.
    if (m_fileMapped)
        removeRange(m_data);
    ::munmap(m_data, m_mapped);
}

bool ByteBuffer::operator==(const ByteBuffer &other) const {
    return m_size == other.m_size && std::memcmp(m_data, other.m_data, m_size) == 0;
}

void ByteBuffer::swap(ByteBuffer &other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_mapped, other.m_mapped);
    std::swap(m_fileMapped, other.m_fileMapped);
}

std::optional<ByteBuffer> readWholeFile(const QString &path) {
    const QByteArray name = localPath(path);
    struct stat st {};
    // Looked at before opening: opening a FIFO would wait for a writer.
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTextFileBytes)
        return std::nullopt;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The name may have come to mean another file since the stat, so the opened one is checked as
    // well and its size is the one used.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTextFileBytes)
        return std::nullopt;
    const size_t size = size_t(st.st_size);
    char more;
    if (size >= kMappedFileBytes) {
        if (auto mapped = ByteBuffer::mapFile(fd, size)) {
            // pread returns 0 only at the end of the file; a byte at offset size means that the
            // file has grown.
            if (::pread(fd, &more, 1, off_t(size)) != 0)
                return std::nullopt;
            return mapped;
        }
    }
    ByteBuffer bytes{size};
    size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.writableData() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        // A 0 here is an end of file before the expected size: the file shrank while it was read.
        if (n <= 0)
            return std::nullopt;
        have += size_t(n);
    }
    if (::read(fd, &more, 1) != 0)
        return std::nullopt;
    return bytes;
}

} // namespace pelidorn
