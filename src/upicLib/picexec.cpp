// Commands to the programming executive in Enhanced ICSP mode: version, row, configuration
// register, bulk erase.
#include "upicLib/picpriv.h"

using namespace picpriv;

namespace {

// A response shorter than one word becomes 0xFFFF, which equals none of the success words compared
// below. Bytes 00 14 give 0x1400.
quint16 firstWord(const QByteArray& response)
{
    if (response.size() < 2)
        return 0xFFFF;
    return quint16(quint8(response[0]) | (quint8(response[1]) << 8));
}

void appendWord(QByteArray& bytes, quint16 w)
{
    bytes.append(char(w & 0xFF));
    bytes.append(char(w >> 8));
}

// Upper address byte first, each word low byte first: 0xF80004 becomes F8 00 04 00.
QByteArray addressWords(quint32 address)
{
    QByteArray data;
    appendWord(data, quint16((address >> 16) & 0xFF));
    appendWord(data, quint16(address & 0xFFFF));
    return data;
}

} // namespace

QString picQueryVersion()
{
    // The version comes in the low byte of the response header, one nibble per part: 0x1B25 reads
    // as V2.5.
    const quint16 w = firstWord(picExecCommand(0xB, QByteArray(), 2));
    return QStringLiteral("V%1.%2").arg((w >> 4) & 0xF).arg(w & 0xF);
}

bool picProgConfig(quint32 address, quint8 byte)
{
    const TCHIP_DATA& chip = picCfg().curChip;
    // Registers lie two addresses apart, hence 2 * confRegs. For an odd or outside address no
    // command is sent, and the result just reflects the current error state.
    if (!(address & 1) && address >= chip.confAddr && address < chip.confAddr + 2 * chip.confRegs) {
        QByteArray data = addressWords(address);
        appendWord(data, byte);
        const quint16 w = firstWord(picExecCommand(0x4, data, 100));
        if (w != 0x1400)
            picSetError(801, QStringLiteral("PROGC FAILED 0x%1:0x%2 (0x%3)").arg(hex(address, 6), hex(byte, 2), hex(w, 4)));
    }
    trace(PIC_LOG_STEPS, QStringLiteral("FUSE(0x%1)=0x%2 %3").arg(hex(address, 6), hex(byte, 2), boolText(picOk())));
    return picOk();
}

bool picProgRow(quint32 address, const QByteArray& data)
{
    // Three bytes per instruction; longer data is cut to a row and shorter data filled with 0xFF.
    const int rowBytes = int(picCfg().curChip.rowInst * 3);
    QByteArray packet = addressWords(address);
    QByteArray row = data.left(rowBytes);
    if (row.size() < rowBytes)
        row.append(QByteArray(rowBytes - row.size(), char(0xFF)));
    packet.append(row);
    // Sampled before the command, so the address is logged only when this row raised the first
    // error.
    const bool hadError = !picOk();
    const quint16 w = firstWord(picExecCommand(0x5, packet, 130));
    if (!hadError && !picOk())
        log(QStringLiteral("adr=0x") + hex(address, 8));
    return w == 0x1500;
}

bool picExecBulkErase()
{
    return firstWord(picExecCommand(0x7, QByteArray(), 8000)) == 0x1700;
}
