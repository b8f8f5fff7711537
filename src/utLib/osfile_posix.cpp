#include "utLib/osfile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

TOSF_PUBLISH OSF_PublishFile(const QString& from, const QString& to, QString& why)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return TOSF_PUBLISH::Done;
    int error = errno;
    // A file system without the no-replace rename still refuses a second link to a name.
    if (error == EINVAL || error == ENOSYS) {
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return TOSF_PUBLISH::Done;
        }
        error = errno;
    }
    if (error == EEXIST)
        return TOSF_PUBLISH::Exists;
    fail(why, error);
    return TOSF_PUBLISH::Failed;
}

void OSF_HoldOpenFile(QFileDevice& file)
{
    ::flock(file.handle(), LOCK_EX | LOCK_NB);
}

bool OSF_RemoveIfUnheldEmpty(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    const bool removed = stale && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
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

bool OSF_FolderWritable(const QString& folder)
{
    const QByteArray f = QFile::encodeName(folder);
    struct stat st = {};
    return ::stat(f.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(f.constData(), W_OK | X_OK) == 0;
}

QString OSF_UntrustedFolder(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    struct stat st {};
    if (::lstat(QFile::encodeName(p).constData(), &st) != 0)
        return QString();
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a symbolic link");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    return QString();
}

qintptr OSF_HoldFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void OSF_ReleaseFolder(qintptr hold)
{
    if (hold >= 0)
        ::close(int(hold));
}

bool OSF_OpenAppend(QFile& f, bool fresh)
{
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(QFile::encodeName(f.fileName()).constData(), flags, 0644);
    if (fd < 0)
        return false;
    if (f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}
