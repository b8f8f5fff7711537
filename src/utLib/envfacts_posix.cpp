// The environment's facts on Linux: /proc, /sys, the C library and the XDG folders. The local
// per-user data root is the cache folder (~/.cache), the roaming root the configuration folder
// (~/.config).
#include "utLib/envfacts.h"
#include "utLib/osfile.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

QString ENVF_RunningProgram() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

QString ENVF_SpecialFolder(TENV_FOLDER folder)
{
    switch (folder) {
    case TENV_FOLDER::Desktop: return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case TENV_FOLDER::DesktopDirectory: return QDir::homePath() + QStringLiteral("/Desktop");
    case TENV_FOLDER::LocalAppData: return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    case TENV_FOLDER::RoamingAppData: return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    case TENV_FOLDER::Home: return QDir::homePath();
    case TENV_FOLDER::Documents: return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    return QString();
}

int ENVF_DriveType(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return 1;  // no root
    const QStorageInfo storage(folder);
    if (!storage.isValid())
        return 0;
    const QString fs = QString::fromLatin1(storage.fileSystemType()).toLower();
    static const QStringList remote = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs",
                                       "9p", "afs", "ceph", "glusterfs", "davfs", "fuse.rclone"};
    if (remote.contains(fs))
        return 4;
    if (fs == QLatin1String("iso9660") || fs == QLatin1String("udf"))
        return 5;
    if (fs == QLatin1String("tmpfs") || fs == QLatin1String("ramfs"))
        return 6;
    const QString device = QString::fromLocal8Bit(storage.device());
    if (device.startsWith(QLatin1String("/dev/"))) {
        // A partition's removable flag is its disk's: /sys/class/block/sdb1/../removable.
        const QString name = device.mid(5);
        for (const QString& p : {QStringLiteral("/sys/class/block/%1/removable"),
                                 QStringLiteral("/sys/class/block/%1/../removable")}) {
            QFile f(p.arg(name));
            if (f.open(QIODevice::ReadOnly))
                return f.readAll().trimmed() == "1" ? 2 : 3;
        }
    }
    return 3;
}

void ENVF_SystemLocale(quint16& lcid, QString& code) { ENV_LocaleOf(QLocale::system(), lcid, code); }

bool ENVF_FileVersion(const QString& path, const QString& ownProgram, TENV_FILE_VERSION& version)
{
    // Program files carry no version here: the running program's is the one the build gave it.
    if (QFileInfo(path).canonicalFilePath() != QFileInfo(ownProgram).canonicalFilePath())
        return false;
    version.major = QRS_VERSION_MAJOR;
    version.minor = QRS_VERSION_MINOR;
    version.release = QRS_VERSION_PATCH;
    version.flags = QRS_VERSION_FLAGS;
    return true;
}

bool ENVF_SoundOutput()
{
    // ALSA playback devices, or a PulseAudio or PipeWire server of the session.
    const QStringList pcm = QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*D*p")}, QDir::System | QDir::Files);
    if (!pcm.isEmpty())
        return true;
    const QString runtime = ENV_Variable(QStringLiteral("XDG_RUNTIME_DIR"));
    return !runtime.isEmpty() && (QFileInfo::exists(runtime + QStringLiteral("/pulse/native")) ||
                                  QFileInfo::exists(runtime + QStringLiteral("/pipewire-0")));
}

QString ENV_WindowsName()
{
    QStringList words;
    for (const QString& w : QSysInfo::prettyProductName().split(u' ', Qt::SkipEmptyParts))
        words << w;
    if (words.isEmpty())
        return QStringLiteral("Unknown OS version");
    words << QStringLiteral("Build:") + QSysInfo::kernelVersion();
    const bool is64 = ENV_IsWow64() || QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
    return words.join(u' ') + (is64 ? QStringLiteral(", 64-bit") : QStringLiteral(", 32-bit"));
}

bool ENV_IsWow64()
{
    return QSysInfo::WordSize == 32 && QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
}

quint32 ENV_VolumeSerial(QChar drive)
{
    if (drive.toUpper() != u'C')
        return 0;
    struct statvfs st {};
    if (statvfs("/", &st) != 0)
        return 0;
    return quint32(st.f_fsid & 0xFFFFFFFFu);
}

QString ENV_MacAddresses()
{
    // The kernel lists every interface with its hardware address and index; the network
    // library would cost every command its start-up for these few lines.
    constexpr int loopbackType = 772;   // ARPHRD_LOOPBACK
    QMap<int, QString> byIndex;
    const QDir net(QStringLiteral("/sys/class/net"));
    for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        auto read = [&](const char* file) {
            QFile f(net.filePath(name) + u'/' + QLatin1String(file));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
        };
        if (read("type").toInt() == loopbackType)
            continue;
        const QString mac = read("address").toUpper();
        if (mac.size() != 17 || mac == QLatin1String("00:00:00:00:00:00"))
            continue;
        byIndex.insert(read("ifindex").toInt(), QString(mac).replace(u':', u'-'));
    }
    return QStringList(byIndex.values()).join(u'\r');
}

bool ENV_WindowSystemMissing()
{
    return ENV_Variable(QStringLiteral("DISPLAY")).isEmpty() && ENV_Variable(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

void ENV_ProvideRuntimeFolder()
{
    const QString given = ENV_Variable(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!given.isEmpty() && QFileInfo(given).isDir())
        return;
    // The folder Qt itself falls back to, so every program of the user meets the same one (the
    // bridge holds are marked there); taken only when it is the user's alone.
    const QString folder = QDir::tempPath() + QStringLiteral("/runtime-") + ENV_UserName();
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    const QFileDevice::Permissions shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!QFileInfo(folder).isDir() || !OSF_UntrustedFolder(folder).isEmpty() || (QFile::permissions(folder) & shared))
        return;   // someone else's: Qt says so itself
    qputenv("XDG_RUNTIME_DIR", path);
}

QString ENV_UserName()
{
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = ENV_Variable(QStringLiteral("USER"));
    return user.isEmpty() ? ENV_Variable(QStringLiteral("LOGNAME")) : user;
}
