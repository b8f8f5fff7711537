// The chip table and identification: which controller answers on the programming pins, which
// family of instructions it takes, whether the programming executive sits in executive memory.
#include "upicLib/picpriv.h"

#include "utLib/clock.h"

#include <deque>
#include <vector>

using namespace picpriv;

namespace {

const TCHIP_DATA& configChip(qint32 family, quint16 devID);

QString layoutRow1()
{
    return QStringLiteral(
        "0F,CF,00,FBS,2:RBS,-1,-1,3:BSS,1:BWRP\u00A6CF,CF,00,FSS,2:RSS,-1,-1,3:SSS,1:SWRP\u00A6"
        "07,07,00,FGS,-1,-1,-1,-1,-1,2:GSS,1:GWRP\u00A687,87,00,FOSCSEL,1:IESO,-1,-1,-2,3:FNOSC\u00A6"
        "EF,E7,00,FOSC,2:FCKSM,1:IOL1WAY,-1,-1,1:OSCIOFNC,2:POSCMD\u00A6"
        "DF,DF,00,FWDT,1:FWDTEN,1:WINDIS,-1,1:WDTPRE,4:WDTPOST\u00A6F7,17,D0,FPOR,-3,1:ALTI2C,-1,2:FPWRT\u00A6"
        "E3,23,C0,FICD,-2,1:JTAGEN,-1,-1,-1,2:ICS\u00A6FF,FF,00,FUID0,8:FUID0\u00A6FF,FF,00,FUID1,8:FUID1\u00A6"
        "FF,FF,00,FUID2,8:FUID2\u00A6FF,FF,00,FUID3,8:FUID3");
}

QString layoutRow2()
{
    return QStringLiteral(
        "03,33,00,FGS,-1,-1,2:GSSK,-1,-1,1:GSS,1:GWRP\u00A687,87,00,FOSCSEL,1:IESO,-1,-1,-2,3:FNOSC\u00A6"
        "E7,E7,00,FOSC,2:FCKSM,1:IOL1WAY,-1,-1,1:OSCIOFNC,2:POSCMD\u00A6"
        "FF,FF,00,FWDT,1:FWDTEN,1:WINDIS,1:PLLKEN,1:WDTPRE,4:WDTPOST\u00A6"
        "3F,3F,00,FPOR,-1,-1,1:ALTI2C2,1:ALTI2C1,1:BOREN,3:FPWRT\u00A6"
        "D7,27,D0,FICD,-2,1:JTAGEN,-1,-1,1:RSTPRI,2:ICS\u00A603,33,00,FAS,-1,-1,2:APLK,-1,-1,1:APL,1:AWRP\u00A6"
        "FF,FF,00,FUID0,8:FUID0");
}

// Pin table of the 44-pin part: the reset and programming pins are known; the other pins carry
// their number only (nothing reads their functions).
QString pinsRow1()
{
    const QStringList known = {
        QStringLiteral("009  ,        ,PGED2 ,RP11 ,RB11 ,     ,CN15 ,      ,     ,      ,PMD1 "),
        QStringLiteral("010  ,        ,PGEC2 ,RP12 ,RB12 ,AN12 ,CN14 ,      ,     ,      ,PMD0 "),
        QStringLiteral("018  ,/MCLR   ,      ,     ,     ,     ,     ,      ,     ,      ,     "),
        QStringLiteral("021  ,        ,PGED1 ,RP00 ,RB00 ,AN02 ,CN04 ,      ,     ,C2IN- ,     "),
        QStringLiteral("022  ,        ,PGEC1 ,RP01 ,RB01 ,AN03 ,CN05 ,      ,     ,C2IN+ ,     "),
        QStringLiteral("041  ,        ,PGED3 ,RP05 ,RB05 ,     ,CN27 ,ASDA1 ,     ,      ,PMD7 "),
        QStringLiteral("042  ,        ,PGEC3 ,RP06 ,RB06 ,     ,CN24 ,ASCL1 ,     ,      ,PMD6 "),
    };
    QStringList lines = {QStringLiteral("PIN  ,SYSTEM  ,PROG  ,RPxx ,RXxx ,Anxx ,CNxx ,I2C   ,JTAG ,COMP  ,MISC ")};
    for (int pin = 1; pin <= 44; ++pin) {
        const QString number = QString::number(pin).rightJustified(3, QLatin1Char('0'));
        QString line = number + QStringLiteral("  ,        ,      ,     ,     ,     ,     ,      ,     ,      ,     ");
        for (const QString& k : known)
            if (k.startsWith(number))
                line = k;
        lines << line;
    }
    return lines.join(QLatin1Char('\r'));
}

void appendWord(QByteArray& bytes, quint16 w)
{
    bytes.append(char(w & 0xFF));
    bytes.append(char(w >> 8));
}

quint16 blockWord(const QByteArray& block, int i)
{
    if (block.size() < 2 * i + 2)
        return 0;
    return quint16(quint8(block[2 * i]) | (quint8(block[2 * i + 1]) << 8));
}

QString registerName(const QString& layout, int index)
{
    const QStringList records = layout.split(QChar(0x00A6));
    if (index >= records.size())
        return QString();
    return records[index].section(QLatin1Char(','), 3, 3).section(QLatin1Char(';'), 0, 0);
}

// Two table reads through [W6++] into W0 and W1, then both out through VISI.
void readTwoWordsE(quint16 page, quint16 offset, quint16& first, quint16& second)
{
    picWriteSfr(0, 0x0054, page);
    picMovLit(6, offset);
    picSix(0xEB0380);
    picNop(1);
    picSix(0xBA1BB6);
    picNop(5);
    picSix(0xBA1BB6);
    picNop(5);
    picSix(0x887C40);
    picNop(1);
    first = picRegout();
    picNop(1);
    picSix(0x887C41);
    picNop(1);
    second = picRegout();
    picNop(1);
}

QByteArray readIdBlockE(bool withConfig)
{
    QByteArray block;
    picExitResetVector();
    quint16 id = 0, rev = 0, appId = 0, version = 0;
    readTwoWordsE(0xFF, 0x0000, id, rev);
    trace(PIC_LOG_STEPS, QStringLiteral("devil=%1/%2").arg(hex(id, 4), hex(rev, 4)));
    readTwoWordsE(0x80, 0x0FF0, appId, version);
    trace(PIC_LOG_STEPS, QStringLiteral("magic=") + hex(appId, 4));
    appendWord(block, id);
    appendWord(block, rev);
    appendWord(block, appId);
    appendWord(block, version);
    appendWord(block, appId == 0x00DD ? 1 : 0);
    picExitResetVector();

    if (withConfig) {
        const TCHIP_DATA& row = configChip(PIC_FAMILY_E, id);
        QByteArray bytes;
        picWriteSfr(0, 0x0054, quint16(row.confAddr >> 16));
        picMovLit(6, quint16(row.confAddr & 0xFFFF));
        picMovLit(7, 0x0F88);
        picNop(1);
        for (quint32 i = 0; i < row.confRegs; ++i) {
            picSix(0xBA0BB6);
            picNop(5);
            const quint8 v = quint8(picRegout() & 0xFF);
            bytes.append(char(v));
            trace(PIC_LOG_CONFIG, QStringLiteral("cfg[%1]=0x%2").arg(registerName(row.confLayout, int(i)), hex(v, 2)));
        }
        block.append(char(bytes.size()));
        block.append(bytes);
        picExitResetVector();
    }
    return block;
}

void sixAll(std::initializer_list<quint32> ops)
{
    for (quint32 op : ops)
        picSix(op);
}

QByteArray readIdBlockH(bool withConfig)
{
    QByteArray block;
    sixAll({0x040200, 0x040200, 0x000000, 0x200FF0, 0x880190, 0x200006, 0xEB0380, 0x000000,
            0xBA1B96, 0x000000, 0x000000, 0xBADBB6, 0x000000, 0x000000, 0xBADBD6, 0x000000, 0x000000,
            0xBA1BB6, 0x000000, 0x000000, 0x883C20, 0x000000});
    const quint16 id = picRegout();
    sixAll({0x000000, 0x883C22, 0x000000});
    const quint16 rev = picRegout();
    picSix(0x000000);
    sixAll({0x200800, 0x880190, 0x207F00, 0x207841, 0x000000, 0xBA0890, 0x000000, 0x000000});
    const quint16 appId = picRegout();
    appendWord(block, id);
    appendWord(block, rev);
    appendWord(block, appId);
    appendWord(block, 0);
    appendWord(block, appId == 0x00CB ? 1 : 0);
    sixAll({0x040200, 0x000000});

    if (withConfig) {
        const TCHIP_DATA& row = configChip(PIC_FAMILY_H, id);
        const quint16 low = quint16(row.confAddr & 0xFFFF);
        QByteArray bytes;
        sixAll({0x040200, 0x040200, 0x000000});
        picMovLit(0, quint16(row.confAddr >> 16));   // TBLPAG
        picSix(0x880190);
        if (low == 0)
            picSix(0xEB0300);   // CLR W6
        else
            picMovLit(6, low);
        sixAll({0x207847, 0x000000});
        for (quint32 i = 0; i < row.confRegs; ++i) {
            sixAll({0xBA0BB6, 0x000000, 0x000000});
            const quint8 v = quint8(picRegout() & 0xFF);
            bytes.append(char(v));
            trace(PIC_LOG_CONFIG, QStringLiteral("cfg[%1]=0x%2").arg(registerName(row.confLayout, int(i)), hex(v, 2)));
        }
        block.append(char(bytes.size()));
        block.append(bytes);
    }
    sixAll({0x040200, 0x000000});
    return block;
}

} // namespace

namespace {

// One row per chip, at the position of its type. The boot loader sits in program addresses 2048
// to 4095 of every chip, which makes it one erase page on the larger rows and two on the smaller.
const std::vector<TCHIP_DATA>& builtInChips()
{
    static const std::vector<TCHIP_DATA> rows = {
        {.name = QStringLiteral("NONE"), .index = PIC_CHIP_NONE, .boot = {.eraseLo = 2048, .eraseHi = 4095, .pagRows = 8}},
        {.name = QStringLiteral("PIC24HJ128GP504"), .index = PIC_CHIP_PIC24HJ128GP504, .execName = QStringLiteral("RIPE_01B_000033"),
         .devID = 0x067F, .pinCount = 44, .rows = 688, .rowInst = 64, .pagRows = 8, .pages = 68, .instPerRow = 64,
         .execRows = 16, .execAddr = 0x800000, .devIdAddr = 0xFF0000, .confAddr = 0xF80000, .confRegs = 12,
         .confLayout = layoutRow1(), .ioaLayout = pinsRow1(),
         .ppsIn = QStringLiteral("INT1,INT2,T2CK,T3CK,T4CK,T5CK,IC1,IC2,IC7,IC8,OCFA,U1RX,U1CTS,U2RX,U2CTS,SDI1,SCK1,SS1,SDI2,SCK2,SS2,C1RX"),
         .ppsOut = QStringLiteral("0:NULL,1:C1OUT,2:C2OUT,3:U1TX,4:#U1RTS,5:U2TX,6:#U2RTS,7:SDO1,8:SCK1,9:#SS1,10:SDO2,11:SCK2,12:#SS2,16:C1TX,18:OC1,19:OC2,20:OC3,21:OC4"),
         .family = PIC_FAMILY_H,
         .boot = {.eraseLo = 2048, .eraseHi = 4095, .bootRowLo = 16, .bootRowHi = 31, .pagRows = 8, .rowBytes = 192,
                  .rowAdr = 128, .rows = 688, .extRowLo = 0x10000, .extRowHi = 0x1001F}},
        {.name = QStringLiteral("PIC24EP512GP806"), .index = PIC_CHIP_PIC24EP512GP806, .execName = QStringLiteral("RIPE_10_000031"),
         .devID = 0x183D, .pinCount = 64, .rows = 1368, .rowInst = 128, .pagRows = 8, .pages = 171, .instPerRow = 128,
         .execRows = 16, .execAddr = 0x800000, .devIdAddr = 0xFF0000, .confAddr = 0xF80004, .confRegs = 8,
         .confLayout = layoutRow2(), .family = PIC_FAMILY_E,
         .boot = {.eraseLo = 2048, .eraseHi = 4095, .bootRowLo = 8, .bootRowHi = 15, .pagRows = 8, .rowBytes = 384,
                  .rowAdr = 256, .rows = 1368, .extRowLo = 0x8000, .extRowHi = 0x800F}},
    };
    return rows;
}

// The table's list of rows: the built-in ones, then those added at run time (a deque, so that
// adding one moves none).
struct TChipTable {
    std::deque<TCHIP_DATA> added;
    QList<const TCHIP_DATA*> rows;
};

TChipTable& chipTable()
{
    static TChipTable table = [] {
        TChipTable t;
        for (const TCHIP_DATA& row : builtInChips())
            t.rows.append(&row);
        return t;
    }();
    return table;
}

// The chip whose configuration registers an ID block of family reads: the one that answered with
// devID, else the family's first chip in the table.
const TCHIP_DATA& configChip(qint32 family, quint16 devID)
{
    const TCHIP_DATA* first = nullptr;
    for (const TCHIP_DATA* row : picChipTable()) {
        if (row->family != family)
            continue;
        if (row->devID == devID)
            return *row;
        if (!first)
            first = row;
    }
    return first ? *first : picChip(PIC_CHIP_NONE);
}

} // namespace

const QList<const TCHIP_DATA*>& picChipTable() { return chipTable().rows; }

const TCHIP_DATA& picChip(qint32 type)
{
    const QList<const TCHIP_DATA*>& rows = picChipTable();
    return *rows.at(type > 0 && type < rows.size() ? type : PIC_CHIP_NONE);
}

qint32 picAddChip(const TCHIP_DATA& chip)
{
    TChipTable& t = chipTable();
    TCHIP_DATA& row = t.added.emplace_back(chip);
    row.index = qint32(t.rows.size());
    t.rows.append(&row);
    return row.index;
}

void picpriv::dropAddedChips()
{
    TChipTable& t = chipTable();
    t.rows.resize(qsizetype(builtInChips().size()));
    t.added.clear();
}

QString picRevisionText(quint32 revision)
{
    switch (revision) {
    case 0x3004: return QStringLiteral("A4");
    case 0x3005: return QStringLiteral("A5");
    case 0x4002: return QStringLiteral("B1");
    default: return hex0x(revision, 4);
    }
}

QByteArray picReadIdBlock(bool withConfig)
{
    TPinStep step;
    switch (picCfg().family) {
    case PIC_FAMILY_E: return readIdBlockE(withConfig);
    case PIC_FAMILY_H: return readIdBlockH(withConfig);
    default: return QByteArray(10, 0);
    }
}

void picMatchChip(quint32 devID, const TCHIP_DATA& row)
{
    TPicCfg& cfg = picCfg();
    if (cfg.curChip.devID == 0 && row.devID == devID)
        cfg.curChip = row;
}

TPIC_IDENT picIdentify(bool withConfig)
{
    TPicCfg& cfg = picCfg();
    TPIC_IDENT id;
    id.execVersion = QStringLiteral("?");
    QByteArray block;
    for (qint32 family : {PIC_FAMILY_E, PIC_FAMILY_H}) {
        picEnterIcsp();
        cfg.family = family;
        block = picReadIdBlock(withConfig);
        if (devMode() || traced(PIC_LOG_STEPS))
            log(QStringLiteral("PIC_ID[%1]=<%2>").arg(family).arg(bytesHex(block)));
        const quint16 w3 = blockWord(block, 3);
        id.execVersion = QStringLiteral("%1.%2").arg((w3 >> 4) & 0xF).arg(w3 & 0xF);
        const quint16 w0 = blockWord(block, 0), w1 = blockWord(block, 1);
        if (w0 != 0 && w0 != 0xFFFF && w1 != 0 && w1 != 0xFFFF) {
            id.execPresent = blockWord(block, 4) == 1;
            if (block.size() > 10) {
                const int n = quint8(block[10]);
                id.config = block.mid(11, n);
            }
            break;
        }
    }
    const quint16 devID = blockWord(block, 0), revision = blockWord(block, 1);
    id.devID = devID;
    id.revision = revision;
    cfg.curChip = picChip(PIC_CHIP_NONE);
    for (const TCHIP_DATA* row : picChipTable().mid(1))
        picMatchChip(devID, *row);
    if (cfg.curChip.devID != 0) {
        cfg.curChip.name = cfg.curChip.name + QLatin1Char('(') + picRevisionText(revision) + QLatin1Char(')');
    } else {
        id.execPresent = false;
        id.config.clear();
        cfg.curChip.name = QStringLiteral("DEVID:0x") + hex(devID, 4);
        picSetError(101, QStringLiteral("NO DEVICE 0x%1/0x%2").arg(hex(devID, 4), hex(revision, 4)));
    }
    id.name = cfg.curChip.name;
    return id;
}
