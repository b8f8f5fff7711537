#include "utLib/osfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <io.h>
#include <windows.h>

namespace {
bool fail(QString& why)
{
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    why = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return false;
}

HANDLE osHandle(QFileDevice& file) { return HANDLE(_get_osfhandle(file.handle())); }

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}
} // namespace

bool OSF_SyncFile(QFileDevice& file, QString& why)
{
    return FlushFileBuffers(osHandle(file)) || fail(why);
}

bool OSF_ReserveFile(QFileDevice& file, qint64 size, QString& why)
{
    FILE_ALLOCATION_INFO info{};
    info.AllocationSize.QuadPart = size;
    return SetFileInformationByHandle(osHandle(file), FileAllocationInfo, &info, sizeof info) || fail(why);
}

bool OSF_ReplaceFile(const QString& from, const QString& to, QString& why)
{
    return MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           || fail(why);
}

TOSF_PUBLISH OSF_PublishFile(const QString& from, const QString& to, QString& why)
{
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return TOSF_PUBLISH::Done;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return TOSF_PUBLISH::Exists;
    fail(why);
    return TOSF_PUBLISH::Failed;
}

// Qt opens files without FILE_SHARE_DELETE: nobody deletes an open file, there is nothing to add.
void OSF_HoldOpenFile(QFileDevice&) {}

bool OSF_RemoveIfUnheldEmpty(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() && !fi.isSymLink() && fi.size() == 0 && DeleteFileW(nativePath(path).c_str());
}

bool TFileLock::take(const QString& path)
{
    release();
    const HANDLE h = CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    OVERLAPPED whole{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(h);
        return false;
    }
    handle = qintptr(h);
    return true;
}

void TFileLock::release()
{
    if (handle != -1)
        CloseHandle(HANDLE(handle));
    handle = -1;
}

namespace {
// Asked of the name itself: with a trailing separator the question goes through a folder link to
// the folder it points to.
bool isReparsePoint(const QString& path)
{
    const DWORD a = GetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(QDir::cleanPath(path)).utf16()));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
} // namespace

// The owner is not compared: a folder of the program's in another user's profile is not reached.
// The folder's attributes say nothing about its access rights (a Program Files folder is not
// read-only, yet only an administrator may write there): a file is made in it and is gone again
// as its handle closes.
bool OSF_FolderWritable(const QString& folder)
{
    const DWORD attributes = GetFileAttributesW(nativePath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString probe = QDir(folder).filePath(
            QStringLiteral("~write-probe-%1-%2.tmp").arg(GetCurrentProcessId()).arg(GetTickCount64() + attempt));
        const HANDLE h = CreateFileW(nativePath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

QString OSF_UntrustedFolder(const QString& path)
{
    return isReparsePoint(path) ? QStringLiteral("is a symbolic link") : QString();
}

// A folder cannot be locked like a file: a named mutex of the session, named after the folder's
// full path (case folded, as the file system compares names), stands for it.
qintptr OSF_HoldFolder(const QString& path)
{
    const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toLower().toUtf8(),
                                                    QCryptographicHash::Sha1).toHex();
    const QString name = QStringLiteral("Local\\Varnoluxe_folder_") + QString::fromLatin1(key);
    HANDLE m = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!m)
        return -1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        return -1;
    }
    return reinterpret_cast<qintptr>(m);
}

void OSF_ReleaseFolder(qintptr hold)
{
    if (hold != -1)
        CloseHandle(reinterpret_cast<HANDLE>(hold));
}

bool OSF_OpenAppend(QFile& f, bool fresh)
{
    if (isReparsePoint(f.fileName()))
        return false;
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    if (fresh)
        mode |= QIODevice::NewOnly;
    return f.open(mode);
}
