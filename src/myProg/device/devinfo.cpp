// Reading the identity record and showing it in the side panel, with the coloured device name.
#include "myProg/device/devinfo.h"

#include "myProg/device/devframe.h"
#include "myProg/device/display.h"
#include "myProg/device/supervision.h"
#include "usLib/serobj.h"
#include "utLib/chkfile.h"
#include "utLib/fmt.h"
#include "utLib/uiview.h"

#include <QDateTime>
#include <cmath>

namespace {

// Replaced as a whole when DEV_Identify accepts a record, emptied by DEV_Clear and DEV_ResetInfo.
// DEV_CurrentInfo hands out a reference to it, so a caller that keeps the reference sees the next
// identity or the empty record.
TDEVICE_INFO currentInfo;

// The firmware's texts are 8-bit strings in the Windows ANSI code page; they reach the panel,
// the log and the terminal to be shown, never obeyed.
QString ansi(const QByteArray& b) { return FMT_Printable(CHK_FromCodePage(b)); }

QString orQuestion(const QString& s) { return s.isEmpty() ? QStringLiteral("?") : s; }

const QStringList CaptionLabels = {
    QStringLiteral("LB_CefPrj"), QStringLiteral("LB_CefOpt"), QStringLiteral("LB_CefPcb"), QStringLiteral("LB_CefSer"),
    QStringLiteral("LB_CefVer"), QStringLiteral("LB_CefPrd"), QStringLiteral("LB_CefHrs"),
};
// The labels DEV_Identify fills. One missing here would keep the previous device's value after
// DEV_Clear.
const QStringList ValueLabels = {
    QStringLiteral("LB_DevType"), QStringLiteral("LB_DevSer"), QStringLiteral("LB_DevVer"), QStringLiteral("LB_DevPcb"),
    QStringLiteral("LB_DevPrj"), QStringLiteral("LB_DevPrd"), QStringLiteral("LB_DevOpt"), QStringLiteral("LB_DevHrs"),
};

} // namespace

// A stamp put together from arbitrary hex digits can be NaN, infinite or huge. Such values give
// day zero at midnight, before the integer conversions below, which are undefined for them.
QDateTime DEV_DaysToDateTime(double days)
{
    // Days since 1899-12-30; the fraction is the time of day.
    if (!std::isfinite(days) || std::fabs(days) > 3e6)
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    // Rounding down keeps the fraction positive for dates before day zero: -1.25 becomes day -2
    // plus 0.75, which is 1899-12-28 18:00.
    const double whole = std::floor(days);
    qint64 ms = qint64(std::llround((days - whole) * 86'400'000.0));
    qint64 dayCount = qint64(whole);
    // Rounding to milliseconds can fill up the day: a fraction of 0.999999999 gives 86,400,000 ms,
    // which QTime does not accept. It becomes 0:00 of the next day.
    if (ms >= 86'400'000) {
        ms -= 86'400'000;
        ++dayCount;
    }
    return QDateTime(QDate(1899, 12, 30).addDays(dayCount), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDEVICE_INFO DEV_DecodeInfo(const QByteArray& reply)
{
    // Each read takes its bytes off the front, so the order of the reads below is the record's
    // format. Moving one line shifts the meaning of everything after it.
    QByteArray s = reply;
    TDEVICE_INFO i;
    i.eBits = BIN_GetU(s, 4);
    i.eCod = qint32(BIN_GetU(s, 2));
    i.upTime = BIN_GetU(s, 4);
    i.opTime = BIN_GetU(s, 4);
    i.features = BIN_GetU(s, 2);
    i.serial = BIN_GetU(s, 4);
    i.vers = ansi(BIN_GetCounted(s, 0));
    i.proj = ansi(BIN_GetCounted(s, 0));
    i.hard = ansi(BIN_GetCounted(s, 0));
    i.pcbID = ansi(BIN_GetCounted(s, 0));
    i.pcbIdx = qint32(BIN_GetU(s, 2));
    i.prodY = qint32(BIN_GetU(s, 2));
    i.prodM = qint32(BIN_GetU(s, 2));
    i.featCOD = ansi(BIN_GetCounted(s, 0));
    i.sid = ansi(BIN_GetCounted(s, 0));
    i.ffBits = BIN_GetU(s, 4);
    // The type code comes between the flag words in the record, although the struct declares it
    // last.
    i.typeCode = BIN_GetU(s, 2);
    i.hfBits = BIN_GetU(s, 4);
    i.sfBits = BIN_GetU(s, 4);
    // 4 + 8 + 8 + 8 digits. With any other length the build fields stay 0. An identifier that
    // starts with 01235A3C19E7 gives buildID 291 and uniqueID 0x5A3C19E7.
    if (i.sid.size() == 28) {
        i.buildID = quint16(STR_HexToInt(i.sid.mid(0, 4)));
        i.uniqueID = STR_HexToInt(i.sid.mid(4, 8));
        i.stp1 = STR_HexToInt(i.sid.mid(12, 8));
        i.stp2 = STR_HexToInt(i.sid.mid(20, 8));
        i.stamp = NUM_DoubleFromWords(i.stp1, i.stp2);
    }
    return i;
}

TDEVICE_INFO DEV_ReadInfo() { return DEV_DecodeInfo(DEV_RequestRead(DEV_CMD_STATE, 0x0200)); }

QString DEV_TypeText(const TDEVICE_INFO& i)
{
    QString t = i.proj + QLatin1Char('-') + i.proj + QLatin1Char('-');
    // Without an option code its dash goes too: project PRJ and serial 42 give "PRJ-PRJ-000042".
    if (!i.featCOD.isEmpty())
        t += i.featCOD + QLatin1Char('-');
    return t + FMT_UIntPad(i.serial, 6, true);
}

// A record without build data still gives a text, with build 0 and the date of day zero.
QString DEV_BuildText(const TDEVICE_INFO& i)
{
    return QStringLiteral("BUILD:") + QString::number(i.buildID) + QStringLiteral(",0x") + FMT_Hex(i.uniqueID, 8)
           + QLatin1Char(',') + FMT_Stamp(DEV_DaysToDateTime(i.stamp));
}

bool DEV_Identify()
{
    const TDEVICE_INFO i = DEV_ReadInfo();
    // An exchange can succeed and still bring no version, so both are tested. If refused, the
    // previous record and labels stay as they are.
    const bool ok = devLastError == DEV_OK && !i.vers.isEmpty();
    if (ok) {
        currentInfo = i;
        UI_Caption(QStringLiteral("LB_DevType"), DEV_TypeText(i));
        SUP_Sink().showVersion(i);   // version colour by the current firmware image
        UI_Caption(QStringLiteral("LB_DevSer"), i.serial != 0 ? FMT_UIntPad(i.serial, 6, true) : QString());
        UI_Caption(QStringLiteral("LB_DevVer"), orQuestion(i.vers));
        UI_Caption(QStringLiteral("LB_DevPcb"), orQuestion(i.pcbID));
        UI_Caption(QStringLiteral("LB_DevPrj"), orQuestion(i.proj));
        UI_Caption(QStringLiteral("LB_DevPrd"), FMT_IntPad(i.prodY, 4, true, false) + QLatin1Char('.')
                                                    + FMT_IntPad(i.prodM, 2, true, false));
        UI_Caption(QStringLiteral("LB_DevOpt"), i.featCOD);
        // KEY_HandleStatus writes the same label from each valid status reply, so this value
        // stands until the first one.
        UI_Caption(QStringLiteral("LB_DevHrs"), FMT_OperatingTime(i.opTime, 7));
        UI_Hint(QStringLiteral("LB_DevVer"), DEV_BuildText(i));
        SUP_Sink().showUpdateButton(i);   // button word and colour
    }
    DEV_ShowState();
    return ok;
}

void DEV_Clear()
{
    currentInfo = TDEVICE_INFO();
    DSP_Clear(QStringLiteral("IMG_DotMatrix"));
    for (const QString& label : ValueLabels)
        UI_Caption(label, QString());
    UI_Hint(QStringLiteral("LB_DevVer"), QString());
    DEV_TextList().clear();   // read again at the next contact: it may be another device
    SUP_Sink().resetUpdateButton();   // the button belongs to the firmware-image side
    DEV_ShowState();
}

// Any cur other than 1 counts as down. The sum stays within 0..3, which DEV_ShowState needs for
// its brush index.
int DEV_State() { return (devWatch.cur == 1 ? 1 : 0) + (linkWatch.cur == 1 ? 2 : 0); }

void DEV_ShowState()
{
    const int s = DEV_State();
    static const quint32 brushes[4] = {CLR_Red, CLR_Orange, CLR_Yellow, CLR_Lime};
    // With a link, the name is the bracketed part of the open port's name, such as A1 from
    // "USB:[A1] QRS-480V", whether or not the device answers.
    QString name;
    if (s == 0)
        name = QStringLiteral("no device");
    else if (s == 1)
        name = QStringLiteral("?");
    else
        name = STR_Between(serGetCurrentDevice(), u'[', u']');
    UI_Caption(QStringLiteral("LB_Device"), name);
    UI_Brush(QStringLiteral("SHP_Device"), brushes[s]);
    for (const QString& label : CaptionLabels)
        UI_Visible(label, s == 3);
    // True in states 2 and 3: the update shape needs only the link, while the captions above also
    // need the device.
    const bool linkUp = linkWatch.cur == 1;
    UI_Visible(QStringLiteral("SHP_Update"), linkUp);
    UI_Brush(QStringLiteral("SHP_PwrLED"), linkUp ? CLR_Lime : CLR_Silver);
}

const TDEVICE_INFO& DEV_CurrentInfo() { return currentInfo; }

// Forgets the record only. Panel, text list and display picture stay, unlike in DEV_Clear.
void DEV_ResetInfo() { currentInfo = TDEVICE_INFO(); }
