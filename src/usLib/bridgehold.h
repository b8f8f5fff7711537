// The mark a process of this program keeps on a bridge while it has it open: a lock on
// "qrs-bridge-<serial>.lock" in the user's runtime folder, dropped by the system with the
// process. A second qrsflash or the window that finds the bridge held by someone can so tell one
// of its own kind (wait for it, or close it) from a foreign program or the serial driver.
#pragma once

#include <QByteArray>
#include <QString>

// Takes the mark for the bridge with this serial number, giving up any taken before; an empty
// serial takes none.
void USL_MarkBridgeOpen(const QByteArray& serial);
void USL_UnmarkBridge();
// Whether another process of this program has the bridge open (holds its mark).
bool USL_BridgeOpenInOtherProcess(const QByteArray& serial);
// The folder of the marks ("" for the user's runtime folder): tests keep theirs apart.
void USL_SetBridgeMarkFolder(const QString& folder);
