// Picture of the configuration registers: one row per register, one cell per bit, the value read
// against the expected value of the chip's layout.
#include "upicLib/picpriv.h"

#include "utLib/desktop.h"

using namespace picpriv;

namespace {

struct TBitCell {
    QString field;     // name shown at the bottom ("BSS.2"), empty for unnamed bits
    bool fieldStart = true;
};

struct TRegLayout {
    quint8 expected = 0, mask = 0, unimpl = 0;
    QString name;
    TBitCell bits[8];   // index 0 = bit 7
};

TRegLayout parseRecord(const QString& record)
{
    TRegLayout r;
    const QStringList cells = record.split(QLatin1Char(','));
    r.expected = quint8(cells.value(0).toUInt(nullptr, 16));
    r.mask = quint8(cells.value(1).toUInt(nullptr, 16));
    r.unimpl = quint8(cells.value(2).toUInt(nullptr, 16));
    r.name = cells.value(3).section(QLatin1Char(';'), 0, 0);
    int pos = 0;
    for (int c = 4; c < cells.size() && pos < 8; ++c) {
        const QString f = cells[c].trimmed();
        if (f.startsWith(QLatin1Char('-'))) {
            for (int k = f.mid(1).toInt(); k > 0 && pos < 8; --k)
                r.bits[pos++] = TBitCell{QString(), true};
            continue;
        }
        const int width = f.section(QLatin1Char(':'), 0, 0).toInt();
        const QString name = f.section(QLatin1Char(':'), 1);
        for (int k = width - 1; k >= 0 && pos < 8; --k)
            r.bits[pos++] = TBitCell{width > 1 ? name + QLatin1Char('.') + QString::number(k) : name, k == width - 1};
    }
    return r;
}

TRegLayout registerLayout(int index)
{
    const QStringList records = picCfg().curChip.confLayout.split(QChar(0x00A6), Qt::SkipEmptyParts);
    return index >= 0 && index < records.size() ? parseRecord(records[index]) : TRegLayout();
}

// Protection fields: segment write protection (..WRP), code protection (..SS) and the auxiliary
// segment's code protection (APL).
bool protects(const QString& field)
{
    const QString name = field.section(QLatin1Char('.'), 0, 0);
    return name.endsWith(QLatin1String("WRP")) || name.endsWith(QLatin1String("SS")) || name == QLatin1String("APL");
}

} // namespace

quint8 picConfigMask(int index)
{
    const TRegLayout r = registerLayout(index);
    return r.name.isEmpty() ? 0xFF : r.mask;
}

quint8 picProtectionBits(int index)
{
    const TRegLayout r = registerLayout(index);
    quint8 bits = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (!r.bits[bit].field.isEmpty() && protects(r.bits[bit].field))
            bits |= quint8(0x80 >> bit);
    return bits & r.mask;
}

bool picDrawConfigMap(const QByteArray& bytes, const QString& file)
{
    const TCHIP_DATA& chip = picCfg().curChip;
    const QStringList records = chip.confLayout.split(QChar(0x00A6), Qt::SkipEmptyParts);
    constexpr quint32 white = 0xFFFFFF, black = 0x000000, silver = 0xC0C0C0, grey = 0x808080,
                      green = 0x008000, red = 0xFF0000;
    TPicture map(1000, 500, white);
    auto font = [](int size) { TFont f; f.pixelSize = size * 4 / 3; return f; };
    const int cellW = (999 - 300) / 8;

    for (int k = 0; k < 12; ++k) {
        const int y0 = qRound(k * 499.0 / 12), y1 = qRound((k + 1) * 499.0 / 12);
        const int h = y1 - y0;
        const TRegLayout reg = k < records.size() ? parseRecord(records[k]) : TRegLayout();
        const quint8 value = k < bytes.size() ? quint8(bytes[k]) : 0;
        const quint32 addr = chip.confAddr + 2u * quint32(k);
        for (int bit = 0; bit < 8; ++bit) {
            const int x = 300 + bit * cellW;
            const quint8 m = quint8(0x80 >> bit);
            map.fillRect(QRect(x, y0, cellW, h), (reg.mask & m) ? white : silver);
        }
        if (k < records.size()) {
            const int middleLeft = Qt::AlignLeft | Qt::AlignVCenter;
            map.drawText(QRect(5, y0, 95, h), middleLeft, hex0x(addr, 6), font(10), black);
            map.drawText(QRect(105, y0, 95, h), middleLeft, reg.name, font(10), black);
            map.drawText(QRect(200, y0, 50, h), Qt::AlignCenter, hex0x(reg.expected, 2), font(10), black);
            map.drawText(QRect(250, y0, 50, h), Qt::AlignCenter, hex0x(value, 2), font(10), black);
            for (int bit = 0; bit < 8; ++bit) {
                const QRect cell(300 + bit * cellW, y0, cellW, h);
                const quint8 m = quint8(0x80 >> bit);
                const int top = Qt::AlignHCenter | Qt::AlignTop;
                if (reg.mask & m) {
                    const bool v = value & m;
                    map.drawText(cell, top, v ? QStringLiteral("1") : QStringLiteral("0"), font(16),
                                 v == bool(reg.expected & m) ? green : red);
                } else {
                    map.drawText(cell, top, (reg.unimpl & m) ? QStringLiteral("+++") : QStringLiteral("---"),
                                 font(16), grey);
                }
                map.drawText(cell.adjusted(0, 0, 0, -2), Qt::AlignHCenter | Qt::AlignBottom, reg.bits[bit].field,
                             font(8), silver);
            }
        }
        // Cell separators: solid between fields, dotted inside one.
        for (int bit = 1; bit < 8; ++bit) {
            const int x = 300 + bit * cellW;
            map.drawLine(QLine(x, y0, x, y1), black, 1, !reg.bits[bit].fieldStart);
        }
        map.drawLine(QLine(0, y1, 999, y1), black, 3);
    }
    for (int x : {100, 200, 250})
        map.drawLine(QLine(x, 0, x, 499), black);
    map.drawLine(QLine(300, 0, 300, 499), black, 3);
    map.drawOutline(QRect(1, 1, 997, 497), black, 3);

    // A picture that could not be written is not reported as drawn.
    const QString lower = file.toLower();
    if (lower.endsWith(QLatin1String(".bmp")))
        return DESK_SavePicture(map, file, "BMP");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return DESK_SavePicture(map, file, "JPEG");
    return true;
}
