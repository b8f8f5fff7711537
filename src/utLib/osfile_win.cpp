#include "utLib/osfile.h"

#include <QDir>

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
