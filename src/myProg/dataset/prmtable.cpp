// Parameter descriptors over the frame protocol and their value texts.
#include "myProg/dataset/prmtable.h"

#include "myProg/device/display.h"
#include "myProg/device/devframe.h"
#include "utLib/fmt.h"

namespace {

constexpr quint16 TableValue = 0x0101;
constexpr quint16 WriteValue = 0x0002;

QByteArray tableRequest(int first, int count)
{
    QByteArray payload = BIN_MakeLE(2, quint32(first));
    BIN_PutLE(payload, 2, quint32(count));
    return DEV_RequestRead(DEV_CMD_TABLES, TableValue, payload);
}

// The first n bytes (1-based 1..n) as an unsigned little-endian number; missing bytes are 0.
quint64 unsignedBytes(const QByteArray& bytes, int from, int n)
{
    QByteArray part = bytes.mid(from, n);
    return BIN_GetU64(part, n);
}

QString fixedPointText(const TPRM_DATA& p, qint64 value)
{
    const int d = p.fmt & 0xF;
    const int w = PRM_DigitCount(p.min, p.max);
    // A table whose limits have fewer digits than decimals would ask for a negative digit count;
    // the integer part then stays empty instead.
    const QString format = (p.min < 0 ? QStringLiteral("-") : QString()) + u'0'
                           + QString::number(qMax(0, w - d)) + u'.' + QString::number(d);
    return FMT_NumS64(value, format);
}

QString styleText(const TPRM_DATA& p, qint64 value)
{
    switch ((p.fmt >> 8) & 0xF) {
    case 0:
    case 11:
        return QString();
    case 1:
        return fixedPointText(p, value);
    case 2:
        return FMT_NumU32(quint32(unsignedBytes(p.raw, 8, 4) % 1000000000u), QStringLiteral("09"))
               + FMT_NumU64(unsignedBytes(p.raw, 0, 8) / 1000000u, QStringLiteral("011.1"));
    case 3:
        return DEV_CharsToText(p.raw);
    case 4:
        return FMT_NumU64(unsignedBytes(p.raw, 0, 8), QStringLiteral("018.0"));
    case 5:
        return PRM_AddressText(p.raw);
    case 6:
        return PRM_DateTimeText(p.raw);
    case 8:
        return FMT_Hex0x(quint64(value) & 0xFFFFFFFFu, 8);
    case 9:
        return FMT_OperatingTime(quint32(quint64(value)), 7);
    case 10:
        return QString::fromLatin1(p.raw);
    default:   // 7, 12-15: no text form
        return QStringLiteral("???");
    }
}

} // namespace

int PRM_Count()
{
    QByteArray reply = DEV_RequestRead(DEV_CMD_TABLES, TableValue, BIN_MakeLE(2, 0xFFFF));
    return int(BIN_GetU(reply, 2));
}

QByteArray PRM_ReadBatch(int first, int count) { return tableRequest(first, count); }

TPRM_DATA PRM_Read(int key)
{
    QByteArray reply = tableRequest(key & 0xFFFF, 1);
    return PRM_TakeDescriptor(reply);
}

QByteArray TPRM_BATCH_READER::request(int first, int n)
{
    QByteArray reply = PRM_ReadBatch(first, n);
    if (devLastError != DEV_OK && failedRequests++ == 0)
        firstError = devLastError;
    return reply;
}

bool TPRM_BATCH_READER::next(int j, TPRM_DATA& p)
{
    const auto takeIndex = [&] {
        const qsizetype before = pending.size();
        p = PRM_TakeDescriptor(pending);
        return pending.size() < before && p.idx == j;
    };
    if (pending.isEmpty())
        pending = request(j, qBound(1, count - j, qMax(1, count)));
    if (takeIndex())
        return true;
    pending = request(j, 1);
    if (takeIndex())
        return true;
    pending.clear();
    return false;
}

TPRM_DATA PRM_TakeDescriptor(QByteArray& buf)
{
    QByteArray d = BIN_GetCounted(buf, 0);
    TPRM_DATA p;
    p.idx = qint32(BIN_GetU(d, 2));
    p.cod = qint32(BIN_GetU(d, 2));
    p.flg = qint32(BIN_GetU(d, 2));
    p.xfg = qint32(BIN_GetU(d, 2));
    p.len = qint32(BIN_GetU(d, 2));
    p.fmt = qint32(BIN_GetU(d, 2));
    p.min = qint32(BIN_GetU(d, 4));
    p.max = qint32(BIN_GetU(d, 4));
    p.def = BIN_GetCounted(d, 0);
    p.zOrder = qint32(BIN_GetU(d, 1));
    p.lstCod = qint32(BIN_GetU(d, 2));
    p.nxtCod = qint32(BIN_GetU(d, 2));
    p.raw = BIN_GetCounted(d, 0);
    const quint32 live = BIN_GetU(d, 1);
    p.mayLive = live & 1;
    p.canSee = live & 2;
    p.eep = qint32(BIN_GetU(d, 4));
    p.uni = DEV_CharsToText(BIN_GetCounted(d, 0));
    for (QString& name : p.nam)
        name = DEV_CharsToText(BIN_GetCounted(d, 0));

    p.val = unsignedBytes(p.raw, 0, 8);
    const int kind = p.flg & PRM_KindMask;
    p.isParam = kind == 0;
    p.isEnum = kind == 0 && (p.fmt & 0x9000) == 0x9000;
    p.isDirCmd = kind == PRM_KindDirCmd;
    p.isMenu = kind == PRM_KindMenu;
    return p;
}

qint64 PRM_Value(const TPRM_DATA& p)
{
    QByteArray raw = p.raw;
    const int n = int(qMin<qsizetype>(raw.size(), 8));
    return p.len > 4 ? qint64(BIN_GetU64(raw, n)) : BIN_GetS64(raw, n);
}

QString PRM_ValueText(const TPRM_DATA& p)
{
    const qint64 value = PRM_Value(p);
    switch (p.fmt & 0xF000) {
    case 0x8000:
        return styleText(p, value);
    case 0x9000:
    case 0xD000: {
        const QString text = DEV_TextLookup(quint32(p.fmt), quint8(value & 0xFF), 0);
        return text.startsWith(u'"') ? text : u'?' + QString::number(value) + u'?';
    }
    default:
        return QString();
    }
}

int PRM_DigitCount(qint64 a, qint64 b)
{
    // Magnitudes in unsigned arithmetic, so the most negative number has its 19 digits too.
    const quint64 ua = a < 0 ? 0 - quint64(a) : quint64(a);
    const quint64 ub = b < 0 ? 0 - quint64(b) : quint64(b);
    quint64 m = qMax(ua, ub);
    int digits = 0;
    while (m > 0) {
        ++digits;
        m /= 10;
    }
    return digits;
}

QString PRM_AddressText(const QByteArray& bytes)
{
    const quint64 a = unsignedBytes(bytes, 0, 4);
    const quint64 b = unsignedBytes(bytes, 4, 1);
    QString text;
    for (int i = 0; i < 4; ++i) {
        if (i)
            text += u'.';
        text += QString::number((a >> (8 * i)) & 0xFF);
    }
    if (b != 0)
        text += u'/' + QString::number(b);
    return text;
}

QDateTime PRM_DeviceTime(const QByteArray& bytes)
{
    // The date-time origin: day 0 at midnight. UTC keeps every wall-clock time representable.
    const QDate origin(1899, 12, 30);
    if (bytes.isEmpty())
        return QDateTime(origin, QTime(0, 0), Qt::UTC);
    auto bcd = [&bytes](int i) { return int(NUM_BcdToInt(i < bytes.size() ? quint32(quint8(bytes[i])) : 0u)); };
    QTime time(bcd(2), bcd(1), bcd(0));
    if (!time.isValid())
        time = QTime(0, 0);
    QDate date(2000 + bcd(6), bcd(5), bcd(4));
    if (!date.isValid())
        date = origin;
    return QDateTime(date, time, Qt::UTC);
}

QString PRM_DateTimeText(const QByteArray& bytes)
{
    return FMT_DateTime(QStringLiteral("%4y-%2o-%2d %2h:%2i:%2s"), PRM_DeviceTime(bytes));
}

TPRM_SECTION PRM_Section(const TPRM_DATA& p)
{
    if (p.cod < 1 || p.cod > 9999)
        return TPRM_SECTION::None;
    if (p.cod >= 1840 && p.cod <= 1899)
        return TPRM_SECTION::Calibration;
    if (p.cod >= 2100 && p.cod <= 2399)
        return TPRM_SECTION::Curve;
    if (p.flg & PRM_FlagSystem)
        return TPRM_SECTION::System;
    return TPRM_SECTION::Setup;
}

bool PRM_InSection(const TPRM_DATA& p, const TDATASET_OPT& opt)
{
    switch (PRM_Section(p)) {
    case TPRM_SECTION::System: return opt.sysData != 0;
    case TPRM_SECTION::Calibration: return opt.calData != 0;
    case TPRM_SECTION::Curve: return opt.curveData != 0;
    case TPRM_SECTION::Setup: return opt.setupData != 0;
    default: return false;
    }
}

bool PRM_Write(const TPRM_DATA& p, const QByteArray& value, bool flag)
{
    QByteArray bytes = value;
    if (bytes.size() < p.len)
        bytes.append(QByteArray(p.len - bytes.size(), '\0'));
    QByteArray payload = BIN_MakeLE(2, quint32(p.cod));
    BIN_PutCounted(payload, bytes);
    payload.append(char(flag ? 1 : 0));
    QByteArray reply = DEV_Request(DEV_CMD_PRMWRITE, WriteValue, payload);
    if (devLastError != DEV_OK)
        return false;
    return BIN_GetCounted(reply, 0) == value;
}
