// Flash service of the application and the boot loader's byte protocol.
#include "myProg/firmware/flush.h"

#include "myProg/device/devframe.h"
#include "myProg/firmware/estimate.h"
#include "myProg/firmware/update.h"
#include "uhLib/ihex.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"
#include "utLib/chkfile.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

namespace {

// Shared by the whole file and read at the moment of use, so FLUSH_SetOptions also affects a run
// already in progress.
TFLUSH_OPTIONS options;



// The number goes out high byte first, matching what TMessageReader expects back: command('p',
// 0x0123) starts with the bytes 70 01 23, followed by the row data.
QByteArray command(char letter, quint16 number, const QByteArray& data = QByteArray())
{
    QByteArray c(1, letter);
    c.append(char(number >> 8));
    c.append(char(number & 0xFF));
    c.append(data);
    return c;
}

// A command the bridge did not take whole reaches the boot loader cut short, and every byte after
// it would be read out of step: the run stops here instead of waiting for an answer.
void transmit(const QByteArray& bytes)
{
    if (!serTx(bytes))
        UPD_Error(FLUSHY_SendFailed, QStringLiteral("FLUSHY SEND FAILED ") + FMT_BytesToHex(bytes.left(3)));
}

void send(const QByteArray& bytes)
{
    if (options.debug)
        UPD_Line(QStringLiteral("cmd ") + FMT_BytesToHex(bytes));
    transmit(bytes);
}

qint64 nowMs() { return TIM_Clock().nowNs() / 1'000'000; }

// The geometry comes from the device: a row it names beyond the image is a blank row, never an
// index that wraps around into the image.
bool rowHoldsData(const THexImage& image, qint64 index, int n, QByteArray& packed)
{
    // The test is made on the 64-bit index, before the cast to quint32 below could fold a large
    // value back into the image.
    if (index < 0 || index >= qint64(image.size())) {
        packed = QByteArray(3 * n, HEX_Blank);
        return false;
    }
    return picGetRow(image, quint32(index), n, packed);
}

// The boot loader's messages arrive as letter + 16-bit big-endian number; one is taken per pass.
class TMessageReader {
public:
    // False at the deadline (or when the run has an error) with no whole message.
    bool next(qint64 deadlineMs, char& letter, quint16& number)
    {
        for (;;) {
            const qint32 waiting = serGetRxBytes();
            if (waiting > 0)
                buf.append(serRx(waiting));
            if (buf.size() >= 3) {
                letter = buf.at(0);
                number = quint16((quint8(buf.at(1)) << 8) | quint8(buf.at(2)));
                buf.remove(0, 3);
                return true;
            }
            if (nowMs() >= deadlineMs || UPD_State().code != 0 || UPD_LinkLost())
                return false;
            serWaitRx(deadlineMs * 1'000'000);
        }
    }

private:
    // Bytes beyond the message just taken stay here for the next call. FLUSHY_Program therefore
    // uses one reader for both erasing and programming; a second one would lose what the first had
    // read ahead.
    QByteArray buf;
};

// The boot loader answers each command with one letter: a message that is not among the awaited
// ones is out of step (a lost or corrupted byte), and going on from it could end the run over a
// half-written application.
bool awaitedAnswer(char letter, quint16 number, const char* awaited)
{
    for (const char* a = awaited; *a; ++a)
        if (letter == *a)
            return true;
    QByteArray message(1, letter);
    message.append(char(number >> 8));
    message.append(char(number & 0xFF));
    UPD_Error(FLUSHY_OutOfStep, QStringLiteral("FLUSHY UNEXPECTED ANSWER ") + FMT_BytesToHex(message)
                                    + QStringLiteral(" INSTEAD OF ") + QString::fromLatin1(awaited));
    return false;
}

} // namespace

void FLUSH_SetOptions(const TFLUSH_OPTIONS& o) { options = o; }
const TFLUSH_OPTIONS& FLUSH_Options() { return options; }

TBOOT_INFO FLUSH_DefaultInfo(qint32 chipType)
{
    const TCHIP_DATA& chip = picChip(chipType);
    picCfg().curChip = chip;
    return chip.boot;
}

TBOOT_INFO FLUSH_GetInfo(bool mode)
{
    // The reply is taken apart front to back, so the order and widths below are the wire format:
    // the two erase addresses take 4 bytes each, the nine other fields 2 bytes, 26 in all.
    QByteArray r = DEV_Request(DEV_CMD_FLASH, FLUSH_INFO, BIN_MakeLE(2, mode ? 1 : 0));
    TBOOT_INFO b;
    b.capa = qint32(BIN_GetU(r, 2));
    b.eraseLo = qint32(BIN_GetU(r, 4));
    b.eraseHi = qint32(BIN_GetU(r, 4));
    b.bootRowLo = qint32(BIN_GetU(r, 2));
    b.bootRowHi = qint32(BIN_GetU(r, 2));
    b.pagRows = qint32(BIN_GetU(r, 2));
    b.rowBytes = qint32(BIN_GetU(r, 2));
    b.rowAdr = qint32(BIN_GetU(r, 2));
    b.rows = qint32(BIN_GetU(r, 2));
    b.extRowLo = qint32(BIN_GetU(r, 2));
    b.extRowHi = qint32(BIN_GetU(r, 2));
    return b;
}

bool FLUSH_ErasePage(quint32 address)
{
    QByteArray r = DEV_Request(DEV_CMD_FLASH, FLUSH_ERASE, BIN_MakeLE(4, address), DEV_FlashTimeoutMs);
    const bool done = BIN_GetU(r, 2) != 0;
    if (options.debug)
        LOG_Write(QStringLiteral("FLUSH_ERASE_PAGE_0x") + FMT_Hex(address, 6) + (done ? QStringLiteral(" OK") : QStringLiteral(" FAIL")));
    return done;
}

bool FLUSH_WriteRow(quint32 address, const QByteArray& packed)
{
    QByteArray r = DEV_Request(DEV_CMD_FLASH, FLUSH_WRITE, BIN_MakeLE(4, address) + packed, DEV_FlashTimeoutMs);
    const bool done = BIN_GetU(r, 2) != 0;
    if (options.debug)
        LOG_Write(QStringLiteral("FLUSH_WRITE_ROW_0x") + FMT_Hex(address, 6) + (done ? QStringLiteral(" OK") : QStringLiteral(" FAIL")));
    return done;
}

void FLUSH_Restart()
{
    DEV_Request(DEV_CMD_FLASH, FLUSH_RESTART, {}, DEV_SendOnly);
}

// Compares the device's answer with the selected chip, so that the erase and write loops can rely
// on it. The result is false when no chip is selected; the zero tests also protect the divisions
// by page further down.
bool FLUSH_GeometryFits(const TBOOT_INFO& g)
{
    const TCHIP_DATA& chip = picCfg().curChip;
    const qint64 n = chip.instPerRow;
    if (chip.devID == 0 || n == 0 || chip.pagRows == 0)
        return false;
    // An instruction takes two program addresses and three packed bytes. With 128 instructions per
    // row that is 256 addresses and 384 bytes, and 8 rows make a page of 2048 addresses.
    const qint64 rowAdr = 2 * n, page = rowAdr * chip.pagRows;
    if (g.capa != FLUSH_Capability || g.rowAdr != rowAdr || g.rowBytes != 3 * n || g.rows != qint64(chip.rows)
        || g.pagRows != qint64(chip.pagRows))
        return false;
    // Row 0 can never count as a boot-loader row, and the range has to end inside the chip.
    if (g.bootRowLo < 1 || g.bootRowLo > g.bootRowHi || g.bootRowHi >= g.rows)
        return false;
    // The pages the erase loop touches are exactly the boot-loader rows: no application row of
    // the running firmware is erased, no boot-loader row is left out.
    const qint64 bootEnd = (qint64(g.bootRowHi) + 1) * rowAdr;
    if (g.eraseLo != qint64(g.bootRowLo) * rowAdr || g.eraseLo % page != 0 || g.eraseHi <= g.eraseLo)
        return false;
    // Rounds the erase range up to whole pages, as the loop in FLUSH_UpdateBootRows does. For 2048
    // to 4095 with pages of 1024: (2047 + 1023) / 1024 = 2 pages, ending at 4096, which equals (31
    // + 1) * 128 for boot rows 16 to 31.
    const qint64 erasedEnd = g.eraseLo + (qint64(g.eraseHi) - g.eraseLo + page - 1) / page * page;
    if (erasedEnd != bootEnd)
        return false;
    return qint64(g.extRowLo) * rowAdr == qint64(chip.execAddr) && qint64(g.extRowHi) - g.extRowLo + 1 == qint64(chip.execRows);
}

QString FLUSH_GeometryText(const TBOOT_INFO& g)
{
    // The first arg call fills %1 to %9, the most strings one call takes; the second fills the
    // remaining %10 and %11.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
        .arg(FMT_Hex(quint32(g.capa), 4), FMT_Hex(quint32(g.eraseLo), 8), FMT_Hex(quint32(g.eraseHi), 8), FMT_Hex(quint32(g.bootRowLo), 4),
             FMT_Hex(quint32(g.bootRowHi), 4), FMT_Hex(quint32(g.pagRows), 4), FMT_Hex(quint32(g.rowBytes), 4), FMT_Hex(quint32(g.rowAdr), 4),
             FMT_Hex(quint32(g.rows), 4))
        .arg(FMT_Hex(quint32(g.extRowLo), 4), FMT_Hex(quint32(g.extRowHi), 4));
}

bool FLUSH_CheckGeometry(const TBOOT_INFO& info)
{
    if (FLUSH_GeometryFits(info))
        return true;
    UPD_Error(812, QStringLiteral("FLUSH INFO IMPLAUSIBLE ") + FLUSH_GeometryText(info));
    return false;
}

namespace {

// Compares all eleven fields. A field added to TBOOT_INFO has to be added here too, and to
// FLUSH_GetInfo and FLUSH_GeometryText, or a difference in it goes unnoticed.
bool sameGeometry(const TBOOT_INFO& a, const TBOOT_INFO& b)
{
    return a.capa == b.capa && a.eraseLo == b.eraseLo && a.eraseHi == b.eraseHi && a.bootRowLo == b.bootRowLo
           && a.bootRowHi == b.bootRowHi && a.pagRows == b.pagRows && a.rowBytes == b.rowBytes && a.rowAdr == b.rowAdr
           && a.rows == b.rows && a.extRowLo == b.extRowLo && a.extRowHi == b.extRowHi;
}

// From the first erase on, a step the application did not do leaves a broken boot loader behind
// while the application still runs: a restart would lose the device, the in-circuit programmer
// still reaches it.
const QString NeedsRecovery = QStringLiteral(": RECOVER BY IN-CIRCUIT PROGRAMMER, KEEP DEVICE POWERED");

// A level of the progress bar that is closed however the step ends.
class TProgressLevel {
public:
    TProgressLevel(const QString& label, int max) { PRO_Init(label, 0, max, PRO_BarColour, false); }
    ~TProgressLevel() { PRO_Exit(); }
    void step() { PRO_Set(++done); }
    TProgressLevel(const TProgressLevel&) = delete;
    TProgressLevel& operator=(const TProgressLevel&) = delete;

private:
    int done = 0;
};

} // namespace

TBOOT_ROWS FLUSH_UpdateBootRows(const THexImage& image, TBOOT_INFO& info)
{
    UPD_Line(QStringLiteral("MODE=<LIVE>"));
    const TBOOT_INFO first = info;
    info = FLUSH_GetInfo(true);
    // The mode-1 answer is the one to write the boot loader by; firmware may answer the two
    // modes differently, so only an empty or implausible answer stops the run.
    if (info.capa == 0) {
        UPD_Error(811, QStringLiteral("FLUSH INFO MISMATCH ") + FLUSH_GeometryText(info));
        return TBOOT_ROWS::Refused;
    }
    if (!sameGeometry(info, first))
        UPD_Line(QStringLiteral("flash service geometry of mode 1 differs: ") + FLUSH_GeometryText(first) + QStringLiteral(" -> ")
                 + FLUSH_GeometryText(info));
    if (!FLUSH_CheckGeometry(info))
        return TBOOT_ROWS::Refused;

    const qint64 pageStep = qint64(info.rowAdr) * info.pagRows;
    // The geometry fits the chip, so these counts are bounded by its rows.
    TProgressLevel progress(UPD_PartRenew, int((info.eraseHi - info.eraseLo + pageStep - 1) / pageStep) + info.bootRowHi - info.bootRowLo + 1);
    for (qint64 a = info.eraseLo; a < info.eraseHi; a += pageStep) {
        if (!FLUSH_ErasePage(quint32(a))) {
            UPD_Error(813, QStringLiteral("FLUSH ERASE FAILED 0x") + FMT_Hex(quint64(a), 6) + NeedsRecovery);
            return TBOOT_ROWS::Damaged;
        }
        if (options.devl)
            LOG_Write(QStringLiteral("rasier=0x") + FMT_Hex(quint64(a), 8));
        progress.step();
    }

    const int n = picCfg().curChip.instPerRow > 0 ? int(picCfg().curChip.instPerRow) : FLUSH_InstPerRow;
    qint64 a = info.eraseLo;
    for (qint32 row = info.bootRowLo; row <= info.bootRowHi; ++row, a += info.rowAdr) {
        QByteArray packed;
        if (rowHoldsData(image, 2 * a, n, packed)) {
            if (options.devl)
                LOG_Write(QStringLiteral("proggy=0x") + FMT_Hex(quint64(a), 8) + QLatin1Char(' ') + FMT_BytesToHex(packed));
            if (!FLUSH_WriteRow(quint32(a), packed)) {
                UPD_Error(814, QStringLiteral("FLUSH WRITE FAILED 0x") + FMT_Hex(quint64(a), 6) + NeedsRecovery);
                return TBOOT_ROWS::Damaged;
            }
        } else if (options.debug) {
            LOG_Write(QStringLiteral("skippy=0x") + FMT_Hex(quint64(a), 8));
        }
        progress.step();
    }
    FLUSH_Restart();
    return TBOOT_ROWS::Written;
}

QString FLUSH_RowLine(quint32 row, const QByteArray& packed)
{
    return FMT_Hex(row, 4) + QLatin1Char(':') + FMT_BytesToHex(packed);
}

bool FLUSHY_StartMessage(qint32& version, QByteArray* received)
{
    // The boot loader announces itself as soon as it runs: the message is taken once it is
    // whole, within the 250 ms the boot loader is given.
    const qint64 deadlineNs = TIM_Clock().nowNs() + 250'000'000;
    QByteArray msg;
    for (;;) {
        msg += serRx(serGetRxBytes());
        if (msg.size() >= 3 || TIM_Clock().nowNs() >= deadlineNs)
            break;
        serWaitRx(deadlineNs);
        TIM_Clock().pump();
    }
    const QString text = FMT_BytesToHex(msg);
    UPD_Line(QStringLiteral("flushyStartMsg=<") + text + QStringLiteral(">"));
    if (options.debug)
        UPD_Line(QStringLiteral("flushyStartMsg=<") + text + QStringLiteral(">"));
    version = msg.size() >= 3 ? (quint8(msg.at(1)) << 8) | quint8(msg.at(2)) : 0;
    if (received)
        *received = msg;
    return msg.size() >= 3 && msg.at(0) == 'A' && version >= FLUSHY_MinVersion;
}

bool FLUSHY_WaitStart(qint32* version)
{
    qint32 v = 0;
    QByteArray msg;
    const bool ok = FLUSHY_StartMessage(v, &msg);
    if (version)
        *version = v;
    if (!ok)
        UPD_Error(801, QStringLiteral("FLUSHY error ") + FMT_BytesToHex(msg));
    return ok;
}

QList<TFLASH_ROW> FLUSHY_RowList(const TBOOT_INFO& info, const THexImage& image, const QStringList& extra,
                                 QStringList* dump)
{
    QList<TFLASH_ROW> list;
    for (qint32 r = 0; r < info.rows; ++r) {
        // Leaves out the rows of the boot loader that is doing the programming.
        if (r >= info.bootRowLo && r <= info.bootRowHi)
            continue;
        QByteArray packed;
        if (rowHoldsData(image, 2 * qint64(r) * info.rowAdr, FLUSH_InstPerRow, packed)) {
            if (dump)
                *dump << FLUSH_RowLine(quint32(r), packed);
            list.append({quint32(r), std::move(packed)});
        }
    }
    // The order matters: FLUSHY_Program sends the list from its end, so the extra rows go first,
    // in ascending order, and then the application rows from the highest down to the lowest.
    return list + FLUSH_ExtraRows(info, extra, dump);
}

QList<TFLASH_ROW> FLUSH_ExtraRows(const TBOOT_INFO& info, const QStringList& extra, QStringList* dump)
{
    QList<TFLASH_ROW> list;
    for (qint32 r = info.extRowHi; !extra.isEmpty() && r >= info.extRowLo; --r) {
        const qint32 k = r - info.extRowLo;
        if (k >= extra.size())
            continue;
        const QString& line = extra.at(k);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString bytes = colon < 0 ? QString() : line.mid(colon + 1);
        if (bytes.isEmpty())
            continue;
        if (dump)
            *dump << FMT_Hex(quint64(r), 4) + QLatin1Char(':') + bytes;
        list.append({quint32(r), QByteArray::fromHex(bytes.toLatin1())});
    }
    return list;
}

void FLUSHY_Program(const TBOOT_INFO& info, const THexImage& image, const QStringList& extra,
                    const QByteArray& fuses)
{
    QStringList dump;
    const QList<TFLASH_ROW> list = FLUSHY_RowList(info, image, extra, options.devl ? &dump : nullptr);
    if (options.devl)
        CHK_WriteLines(ENV_TempFolder() + QStringLiteral("_flashData_.txt"), dump, TCHK_ENCODING::CodePage);

    const int pages = info.pagRows > 0 ? info.rows / info.pagRows : 0;
    const int total = int(list.size()) + pages;
    // The bar weighs a page erased against a row written as the boot loader takes them.
    PRO_Init(UPD_PartBootLoader, 0, int(list.size()) * UPD_BootLoaderRowWeight + pages * UPD_BootLoaderPageWeight, PRO_BarColour, false);
    int step = 0, done = 0;
    TMessageReader reader;
    char letter;
    quint16 number;

    send(command('e', extra.isEmpty() ? 0 : 1));

    if (UPD_State().code == 0) {
        qint64 deadline = nowMs() + 1000;
        bool ended = false;
        while (!ended && UPD_State().code == 0) {
            if (!reader.next(deadline, letter, number)) {
                if (UPD_State().code == 0)
                    UPD_Error(803, QStringLiteral("FLUSHY ERASE TIMEOUT"));
                break;
            }
            if (!awaitedAnswer(letter, number, "EX"))
                break;
            if (letter == 'E') {
                if (options.debug)
                    LOG_Write(QStringLiteral("ERASE 0x") + FMT_Hex(number, 4));
                ++step;
                PRO_Set(done += UPD_BootLoaderPageWeight);
                deadline = nowMs() + 1000;
                TIM_Clock().pump();
            } else if (letter == 'X') {
                ended = true;
            }
        }
    }

    send(command('i', 0));

    if (UPD_State().code == 0) {
        qsizetype n = list.size();
        qint64 deadline = nowMs() + 1000;
        const char* awaited = "I";
        bool ended = false;
        while (!ended && UPD_State().code == 0) {
            if (!reader.next(deadline, letter, number)) {
                if (UPD_State().code == 0)
                    UPD_Error(807, QStringLiteral("FLUSHY PROGRAM TIMEOUT"));
                break;
            }
            if (options.debug)
                LOG_Write(QStringLiteral("#") + FMT_Hex(quint8(letter), 2) + QLatin1Char(':') + FMT_Hex(number, 4));
            if (!awaitedAnswer(letter, number, awaited))
                break;
            if (letter == 'P' || letter == 'I') {
                deadline = nowMs() + 1000;
                if (n > 0 && UPD_StopPoint(TUPD_STOP::BootLoader))
                    break;
                if (n > 0) {
                    ++step;
                    PRO_Set(done += UPD_BootLoaderRowWeight);
                    const TFLASH_ROW& row = list.at(--n);
                    transmit(command('p', quint16(row.row), row.packed));
                    awaited = "P";
                    if (options.debug)
                        LOG_Write(QStringLiteral("PROG 0x") + FMT_Hex(row.row, 4) + QLatin1Char(' ') + FMT_BytesToHex(row.packed));
                    TIM_Clock().pump();
                } else if (!fuses.isEmpty()) {
                    send(command('f', quint16(fuses.size()), fuses));
                    awaited = "F";
                } else {
                    send(command('b', 0));
                    awaited = "B";
                }
            } else if (letter == 'F') {
                deadline = nowMs() + 4000;
                send(command('b', 0));
                awaited = "B";
            } else if (letter == 'B') {
                ended = true;
            }
        }
    }

    if (options.debug)
        LOG_Write(QStringLiteral("FINISCH %1 %2 %3").arg(step).arg(list.size()).arg(total));
    // Its own level only: the run's bar stays open over the check of the new firmware.
    PRO_Exit();
}

