// The main settings file (work folder + "Varnoluxe.ini", UTF-16LE with BOM): read once at start-up,
// written once at shutdown. The window is reached through a small geometry interface, so the
// logic runs without a screen.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>


// What the settings need from the main window.
class TSettingsWindow {
public:
    virtual ~TSettingsWindow() = default;
    virtual QRect frame() const = 0;          // left, top, width, height of the window
    virtual QSize screenSize() const = 0;     // the whole screen (centring)
    virtual QSize desktopSize() const = 0;    // the desktop the window must stay on
    virtual void moveTo(int left, int top) = 0;
};
// The window the settings apply to; nullptr: none (positions are still computed and stored).
void SYS_SetSettingsWindow(TSettingsWindow* window);

// Values the main settings file gives the program.
struct TSYS_SETTINGS {
    QString version = QStringLiteral("0");
    bool autoQuit = true;          // end after start-up when the command line carried parameters
    bool menuAutoHotKeys = false;  // the main menu assigns accelerators by itself
    QString preferredDevice;       // the last device (port) used
    int left = 0, top = 0;         // window position as read
};
TSYS_SETTINGS& SYS_Settings();
void SYS_ResetSettings();

inline constexpr const char* SYS_SettingsName = "Varnoluxe";
QString SYS_SettingsFile();   // ENV_WorkFolder + "Varnoluxe.ini"

void SYS_LoadSettings();
// Saves the window's place and the device name given (the Device setting).
void SYS_SaveSettings(const QString& device);
