#include "usLib/bridgehold.h"
#include "utLib/osfile.h"

#include <QDir>
#include <QStandardPaths>

namespace {

struct TBridgeMark {
    QString folder;
    TFileLock lock;
    QByteArray serial;
};

TBridgeMark& mark()
{
    static TBridgeMark m;
    return m;
}

// A serial number is the bridge's own EEPROM text: only letters and digits name the file.
QString markFile(const QByteArray& serial)
{
    QString name;
    for (const char c : serial)
        name += QChar::isLetterOrNumber(uint(uchar(c))) && uchar(c) < 0x80 ? QChar(c) : QChar(u'_');
    const QString folder = mark().folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                                   : mark().folder;
    return QDir(folder).filePath(QStringLiteral("qrs-bridge-%1.lock").arg(name));
}

} // namespace

void USL_MarkBridgeOpen(const QByteArray& serial)
{
    USL_UnmarkBridge();
    if (serial.isEmpty())
        return;
    mark().lock.take(markFile(serial));
    mark().serial = serial;
}

void USL_UnmarkBridge()
{
    mark().lock.release();
    mark().serial.clear();
}

bool USL_BridgeOpenInOtherProcess(const QByteArray& serial)
{
    if (serial.isEmpty() || serial == mark().serial)
        return false;
    TFileLock probe;
    return !probe.take(markFile(serial));
}

void USL_SetBridgeMarkFolder(const QString& folder)
{
    USL_UnmarkBridge();
    mark().folder = folder;
}
