#pragma once
// A whole file's bytes in memory for the console's byte comparison: small files are read, larger
// ones mapped read-only, so that the page cache's own pages are shown instead of fresh pages being
// cleared and every byte copied into them (on a virtual machine most of the time a 1 MB file
// takes).
//
// A mapped file that another program shortens while it is compared would end the process with
// SIGBUS when a page past its new end is read. While a MappedFileGuard is set up, the pages of a
// mapped file that are gone read as zeros instead and lostPages() says so: the comparison then
// gives up its result and the decoded comparison reads the file again.

#include <QString>

#include <cstddef>
#include <optional>

namespace pelidorn {

// Files from this size on are mapped; smaller ones, and files that cannot be mapped, are read.
constexpr size_t kMappedFileBytes = size_t(64) << 10;

class MappedFileGuard {
public:
    // Sets up the SIGBUS handler; the destructor puts the previous action back. One at a time.
    MappedFileGuard();
    ~MappedFileGuard();
    MappedFileGuard(const MappedFileGuard &) = delete;
    MappedFileGuard &operator=(const MappedFileGuard &) = delete;

    // Whether a mapped file lost pages since the guard was set up.
    static bool lostPages();
};

class ByteBuffer {
public:
    ByteBuffer() = default;
    // `size` bytes of fresh memory, all of its pages present.
    explicit ByteBuffer(size_t size);
    // The first `size` bytes of the open file, mapped read-only; none when the file cannot be
    // mapped (or two files are mapped already).
    static std::optional<ByteBuffer> mapFile(int fd, size_t size);
    ByteBuffer(ByteBuffer &&other) noexcept { swap(other); }
    ByteBuffer &operator=(ByteBuffer &&other) noexcept {
        swap(other);
        return *this;
    }
    ~ByteBuffer();

    // Null for a mapped file.
    char *writableData() { return m_fileMapped ? nullptr : m_data; }
    const char *data() const { return m_data; }
    size_t size() const { return m_size; }
    bool isFileMapped() const { return m_fileMapped; }
    bool operator==(const ByteBuffer &other) const;

private:
    void swap(ByteBuffer &other) noexcept;
    char *m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0;
    bool m_fileMapped = false;
};

// The whole of a regular file in one buffer of its size; none on any failure, and also when the
// file changes size while it is read or is longer than it says (as some system files are).
std::optional<ByteBuffer> readWholeFile(const QString &path);

} // namespace pelidorn
