// The HEX loader on any text: both windows the program loads with (strict with a written map,
// tolerant signature scan), into buffers just large enough to catch a write past their end.
#include "fuzzsupport.h"
#include "uhLib/ihex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = FZ_Lines(data, size);
    THEX_LOAD r;
    QByteArray image(0x10000, HEX_Blank), map(0x10000, 0);
    hLoadFromTSLHex(lines, image, &map, 0, 0, 0xFFFFFF, false, r);
    hLoadFromTSLHex(lines, image, nullptr, 0x1000000, 0x1000000, 0x100FFFF, true, r);
    qint32 type, address, length;
    QByteArray bytes;
    for (const QString& line : lines.mid(0, 8))
        hParseRecord(line, type, address, bytes, length);
    return 0;
}
