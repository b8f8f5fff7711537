#include "utLib/osfile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
bool fail(QString& why, int error)
{
    why = QString::fromLocal8Bit(std::strerror(error));
    return false;
}
} // namespace

bool OSF_SyncFile(QFileDevice& file, QString& why)
{
    return ::fsync(file.handle()) == 0 || fail(why, errno);
}

bool OSF_ReserveFile(QFileDevice& file, qint64 size, QString& why)
{
    const int e = ::posix_fallocate(file.handle(), 0, size);
    return e == 0 || fail(why, e);
}

bool OSF_ReplaceFile(const QString& from, const QString& to, QString& why)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 || fail(why, errno);
}

bool TFileLock::take(const QString& path)
{
    release();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    handle = fd;
    return true;
}

void TFileLock::release()
{
    if (handle >= 0)
        ::close(int(handle));
    handle = -1;
}
