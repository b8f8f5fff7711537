// The main settings file: window position, auto-quit and menu accelerator modes, last device.
#include "myProg/device/settings.h"

#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/inifile.h"
#include "utLib/log.h"

#include <QFileInfo>

namespace {

struct TSETTINGS_STATE {
    TSYS_SETTINGS values;
    TSettingsWindow* window = nullptr;
};

TSETTINGS_STATE& state()
{
    static TSETTINGS_STATE s;
    return s;
}

const QString kConfig = QStringLiteral("Config");
const QString kWindow = QStringLiteral("Window");

// Keeps an edge on the desktop: 0 .. extent - 1 (no limit while the extent is unknown).
int onDesktop(int value, int extent)
{
    return extent > 0 ? NUM_Clamp(value, 0, extent - 1) : qMax(0, value);
}

// A missing file starts as "[Config]"; an 8-bit or UTF-8 file is converted to UTF-16LE once.
void prepareFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        CHK_WriteLines(path, {QStringLiteral("[Config]")}, TCHK_ENCODING::Utf16LE);
        return;
    }
    QStringList lines;
    TCHK_ENCODING encoding = TCHK_ENCODING::Utf16LE;
    if (CHK_ReadLines(path, lines, &encoding, nullptr, CHK_SettingsLimit) && encoding != TCHK_ENCODING::Utf16LE)
        CHK_WriteLines(path, lines, TCHK_ENCODING::Utf16LE);
}

} // namespace

void SYS_SetSettingsWindow(TSettingsWindow* window) { state().window = window; }

TSYS_SETTINGS& SYS_Settings() { return state().values; }

void SYS_ResetSettings() { state() = TSETTINGS_STATE(); }

QString SYS_SettingsFile()
{
    return ENV_WorkFolder() + QString::fromLatin1(SYS_SettingsName) + QStringLiteral(".ini");
}

void SYS_LoadSettings()
{
    const QString path = SYS_SettingsFile();
    prepareFile(path);

    TIniFile ini(path);
    // A file that exists but cannot be read is read as empty and never replaced by the defaults.
    const bool loaded = ini.load();
    TSYS_SETTINGS& v = state().values;
    TSettingsWindow* window = state().window;
    const QRect frame = window ? window->frame() : QRect();
    const QSize screen = window ? window->screenSize() : QSize();
    const QSize desktop = window ? window->desktopSize() : QSize();

    v.version = ini.readDefault(kConfig, QStringLiteral("Version"), QStringLiteral("0"));
    v.autoQuit = STR_ToBool(ini.readDefault(kConfig, QStringLiteral("AutoQuit"), QStringLiteral("1")));
    v.menuAutoHotKeys = STR_ToBool(ini.readDefault(kConfig, QStringLiteral("MenuAutoHotKeys"), QStringLiteral("0")));
    const int x0 = STR_ToInt(ini.readDefault(kWindow, QStringLiteral("x0"),
                                             QString::number((screen.width() - frame.width()) / 2)));
    v.left = onDesktop(x0, desktop.width());
    const int y0 = STR_ToInt(ini.readDefault(kWindow, QStringLiteral("y0"),
                                             QString::number((screen.height() - frame.height()) / 2)));
    v.top = onDesktop(y0, desktop.height());
    v.preferredDevice = ini.readDefault(kConfig, QStringLiteral("Device"), QString());
    if (loaded && !ini.save())
        LOG_Write(LOG_Value(QStringLiteral("SettingsNotWritten"), CHK_LastWriteError()));

    if (window)
        window->moveTo(v.left, v.top);
}

void SYS_SaveSettings(const QString& device)
{
    const QString path = SYS_SettingsFile();
    if (!QFileInfo::exists(path))
        return;
    TIniFile ini(path);
    if (!ini.load())
        return;
    const TSYS_SETTINGS& v = state().values;
    const QRect frame = state().window ? state().window->frame() : QRect(v.left, v.top, 0, 0);
    ini.write(kWindow, QStringLiteral("x0"), QString::number(frame.left()));
    ini.write(kWindow, QStringLiteral("y0"), QString::number(frame.top()));
    if (state().window) {
        ini.write(kWindow, QStringLiteral("dx"), QString::number(frame.width()));
        ini.write(kWindow, QStringLiteral("dy"), QString::number(frame.height()));
    }
    ini.write(kConfig, QStringLiteral("Device"), device);
    if (!ini.save())
        LOG_Write(LOG_Value(QStringLiteral("SettingsNotWritten"), CHK_LastWriteError()));
}
