#include "engine/regular_file.h"
#include "engine/local_names.h"
#include "engine/system_error.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidorn {

namespace {
QString systemError(const QString &path) {
    return QStringLiteral("%1: %2").arg(path, systemErrorText(errno));
}
} // namespace

RegularFile::~RegularFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RegularFile::open(const QString &path, QString *error) {
    m_path = path;
    // O_NONBLOCK keeps the open itself from waiting for a writer on a pipe.
    m_fd = ::open(localPath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        *error = systemError(path);
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        *error = systemError(path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("Not a regular file: %1").arg(path);
        return false;
    }
    m_size = st.st_size;
    return true;
}

qint64 RegularFile::read(char *buffer, qint64 n, QString *error) {
    qint64 total = 0;
    while (total < n) {
        const ssize_t got = ::read(m_fd, buffer + total, size_t(n - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = systemError(m_path);
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace pelidorn
