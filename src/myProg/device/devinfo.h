// The device's identity record as the firmware reports it (command 0x16, value 0x0200), and the
// procedures that read it and show it in the side panel.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct TDEVICE_INFO {
    quint32 eBits = 0;
    qint32 eCod = 0;
    quint32 upTime = 0;
    quint32 opTime = 0;       // operating time in seconds
    quint32 features = 0;
    quint32 serial = 0;
    QString vers;             // firmware version; empty: the identity is unusable
    QString proj;
    QString hard;
    QString pcbID;
    qint32 pcbIdx = 0;
    qint32 prodY = 0;
    qint32 prodM = 0;
    QString featCOD;
    QString sid;              // build identifier; 28 hex digits when it carries build data
    quint16 buildID = 0;
    quint32 uniqueID = 0;
    quint32 stp1 = 0;         // build time stamp, low word
    quint32 stp2 = 0;         // build time stamp, high word
    double stamp = 0;         // build time, days since 1899-12-30
    quint32 ffBits = 0;
    quint32 hfBits = 0;
    quint32 sfBits = 0;
    quint32 typeCode = 0;
};

// Decodes an identity reply (the reply data of the identity request), build data included.
TDEVICE_INFO DEV_DecodeInfo(const QByteArray& reply);

// Reads the identity from the device; the exchange's result is in devLastError. After a failed
// exchange every field is 0 or empty.
TDEVICE_INFO DEV_ReadInfo();

// The devWatch procedures: the guard that reads and shows the identity, the down procedure that
// empties the panel, and the coloured device name shared by both watches.
bool DEV_Identify();
void DEV_Clear();
void DEV_ShowState();

// Texts of the panel: LB_DevType ("PRJ-PRJ-OPT-000042") and the LB_DevVer hint
// ("BUILD:291,0x5A3C19E7,2024-03-15_10:30:00").
QString DEV_TypeText(const TDEVICE_INFO& info);
QString DEV_BuildText(const TDEVICE_INFO& info);
// A date-time float (days since 1899-12-30, fraction = time of day) as a local date and time.
QDateTime DEV_DaysToDateTime(double days);

// 0 nothing, 1 device without link (transient), 2 link only, 3 link and device.
int DEV_State();

// The identity last accepted by DEV_Identify (empty record while the device contact is down).
const TDEVICE_INFO& DEV_CurrentInfo();
void DEV_ResetInfo();   // no identity accepted (resetAll)
