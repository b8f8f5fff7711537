// The environment's facts on Windows, from their Win32 sources: the known folders of the shell,
// the user's locale and the "intl" section of WIN.INI, the system version, the volume, the
// adapters, the user and the program file's own version resource.
#include "utLib/envfacts.h"
#include "utLib/fil.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <vector>

#include <winsock2.h>   // before windows.h: the adapter list's address types
#include <windows.h>
#include <iphlpapi.h>
#include <shlobj.h>

namespace {

QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return folder;
}

std::wstring nativePath(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

} // namespace

QString ENVF_RunningProgram()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0)
            return QString();
        if (n < buf.size())
            return QDir::fromNativeSeparators(QString::fromWCharArray(buf.data(), int(n)));
        buf.resize(buf.size() * 2);
    }
}

QString ENVF_SpecialFolder(TENV_FOLDER folder)
{
    switch (folder) {
    case TENV_FOLDER::Desktop: return knownFolder(FOLDERID_Desktop);
    case TENV_FOLDER::DesktopDirectory: return knownFolder(FOLDERID_PublicDesktop);
    case TENV_FOLDER::LocalAppData: return knownFolder(FOLDERID_LocalAppData);
    case TENV_FOLDER::RoamingAppData: return knownFolder(FOLDERID_RoamingAppData);
    case TENV_FOLDER::Home: return knownFolder(FOLDERID_Profile);
    case TENV_FOLDER::Documents: return knownFolder(FOLDERID_Documents);
    }
    return QString();
}

int ENVF_DriveType(const QString& folder)
{
    const QString root = QStorageInfo(folder).rootPath();
    if (root.isEmpty())
        return 1;  // no root
    // The system's numbers are the list's.
    return int(GetDriveTypeW(nativePath(FIL_Slash(root)).c_str()));
}

void ENVF_SystemLocale(quint16& lcid, QString& code)
{
    lcid = quint16(LANGIDFROMLCID(GetUserDefaultLCID()));
    wchar_t language[16] = {};
    GetProfileStringW(L"intl", L"sLanguage", L"enu", language, DWORD(std::size(language)));
    code = QString::fromWCharArray(language);
}

bool ENVF_FileVersion(const QString& path, const QString&, TENV_FILE_VERSION& version)
{
    const std::wstring file = nativePath(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return false;
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())
        || !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize)
        || infoSize < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != 0xFEEF04BD)
        return false;
    version.major = HIWORD(info->dwFileVersionMS);
    version.minor = LOWORD(info->dwFileVersionMS);
    version.release = HIWORD(info->dwFileVersionLS);
    version.build = LOWORD(info->dwFileVersionLS);
    version.flags = info->dwFileFlags & info->dwFileFlagsMask;
    return true;
}

bool ENVF_SoundOutput()
{
    // The audio library is loaded for the question only.
    const HMODULE winmm = LoadLibraryW(L"winmm.dll");
    if (!winmm)
        return false;
    using TCount = UINT(WINAPI*)();
    const auto count = reinterpret_cast<TCount>(reinterpret_cast<void*>(GetProcAddress(winmm, "waveOutGetNumDevs")));
    const bool present = count && count() > 0;
    FreeLibrary(winmm);
    return present;
}

QString ENV_WindowsName()
{
    // The true version: GetVersionEx answers what the program's manifest asks for.
    using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto rtlGetVersion = ntdll ? reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
    if (!rtlGetVersion || rtlGetVersion(&v) != 0)
        return QStringLiteral("Unknown OS version");
    QString text = QStringLiteral("Windows %1.%2").arg(v.dwMajorVersion).arg(v.dwMinorVersion);
    if (v.szCSDVersion[0])
        text += u' ' + QString::fromWCharArray(v.szCSDVersion);
    text += QStringLiteral(" Build:%1").arg(v.dwBuildNumber);
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    const bool is64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 || si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
    return text + (is64 ? QStringLiteral(", 64-bit") : QStringLiteral(", 32-bit"));
}

bool ENV_IsWow64()
{
    BOOL wow = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

quint32 ENV_VolumeSerial(QChar drive)
{
    const std::wstring root = QString(drive).toUpper().toStdWString() + L":\\";
    DWORD serial = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return 0;
    return quint32(serial);
}

QString ENV_MacAddresses()
{
    // Every adapter but the loopback with a hardware address, in the system's order.
    ULONG size = 16 * 1024;
    std::vector<char> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    if (rc != NO_ERROR)
        return QString();
    QStringList macs;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->PhysicalAddressLength != 6)
            continue;
        QStringList bytes;
        bool zero = true;
        for (ULONG i = 0; i < a->PhysicalAddressLength; ++i) {
            bytes << QStringLiteral("%1").arg(a->PhysicalAddress[i], 2, 16, QLatin1Char('0')).toUpper();
            zero = zero && a->PhysicalAddress[i] == 0;
        }
        const QString mac = bytes.join(u'-');
        if (!zero && !macs.contains(mac))
            macs << mac;
    }
    return macs.join(u'\r');
}

bool ENV_WindowSystemMissing() { return false; }

void ENV_ProvideRuntimeFolder() {}

QString ENV_UserName()
{
    wchar_t name[257] = {};
    DWORD size = DWORD(std::size(name));
    if (!GetUserNameW(name, &size))
        return QString();
    return QString::fromWCharArray(name);
}
