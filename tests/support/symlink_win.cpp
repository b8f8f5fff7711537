#include "symlink.h"

#include <QDir>
#include <QFileInfo>

#include <string>

#include <windows.h>

namespace {
std::wstring native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

bool present(const QString& path) { return GetFileAttributesW(native(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Wine (8.0) answers CreateSymbolicLinkW with success and makes nothing; the links it shows as
// such (a folder link as a reparse point) are the build machine's own, so there the machine's
// ln makes it, started through Wine as Wine starts any program of the machine.
bool hostLink(const QString& target, const QString& link)
{
    using ToUnix = char* (*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto toUnix = kernel ? reinterpret_cast<ToUnix>(GetProcAddress(kernel, "wine_get_unix_file_name")) : nullptr;
    if (!toUnix)
        return false;
    const auto unixPath = [&](const QString& path) {
        char* p = toUnix(native(path).c_str());
        const QString s = p ? QString::fromUtf8(p) : QString();
        HeapFree(GetProcessHeap(), 0, p);
        return s;
    };
    const QString from = unixPath(QFileInfo(target).absoluteFilePath()), to = unixPath(QFileInfo(link).absoluteFilePath());
    if (from.isEmpty() || to.isEmpty())
        return false;
    std::wstring command = (QStringLiteral("Z:\\bin\\ln -s -- \"%1\" \"%2\"").arg(from, to)).toStdWString();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // The handle of a program of the machine is signalled at its start, not at its end.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; waited < 10000 && !present(link); waited += 50)
        Sleep(50);
    return true;
}
} // namespace

bool TST_MakeSymbolicLink(const QString& target, const QString& link)
{
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (QFileInfo(target).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (CreateSymbolicLinkW(native(link).c_str(), native(target).c_str(), flags) && present(link))
        return true;
    return hostLink(target, link) && present(link);
}
