// Connection to the device: choosing the bridge among the ports, opening the link with the fixed
// line settings, closing it at shutdown.
#pragma once

#include <QString>

constexpr const char* LINK_ModelName = "QRS-480V";

struct TLINK_STATE {
    QString lastDevice;   // interface name of the last link opened; empty after a failed open
    bool settingTaken = false;   // the Device setting was taken over (first connection attempt)
};
// Written only by this unit's operations.
extern const TLINK_STATE& linkState;

void LINK_ResetState();
// The device the next connection attempt tries first (one whose open fails is forgotten again).
void LINK_Prefer(const QString& device);
void LINK_Connect();
// The connection search among the discovered ports: the index of the model's first bridge, one
// without a COM name before one with it; 0 (the "NONE" entry) when there is none.
qint32 LINK_FindModelBridge(const QStringList& ports);
bool LINK_Open(const QString& name);
void LINK_Close();
// Chooses the driver for real bridges: the one asked for, else the setting Interface/BridgeDriver
// ("auto", "libftdi1", "vendor"). False for a name asked for that is none of them; an unknown
// setting counts as "auto".
bool LINK_ChooseDriver(const QString& asked = {});
// The Device setting to save at shutdown: the last link opened, once the first connection
// attempt has taken the setting over; empty before.
QString LINK_DeviceToSave();
