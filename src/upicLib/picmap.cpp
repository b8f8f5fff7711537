// Picture of the configuration registers: one row per register, one cell per bit, the value read
// against the expected value of the chip's layout.
#include "upicLib/picpriv.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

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

} // namespace

bool picDrawConfigMap(const QByteArray& bytes, const QString& file)
{
    const TCHIP_DATA& chip = picCfg().curChip;
    const QStringList records = chip.confLayout.split(QChar(0x00A6), Qt::SkipEmptyParts);
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Text needs the font machinery of a GUI application; without one the grid is drawn alone.
    const bool text = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const QColor silver(0xC0, 0xC0, 0xC0), grey(0x80, 0x80, 0x80), green(0x00, 0x80, 0x00), red(0xFF, 0x00, 0x00);
    auto font = [&](int size) { QFont f = p.font(); f.setPixelSize(size * 4 / 3); p.setFont(f); };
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
            p.fillRect(QRect(x, y0, cellW, h), (reg.mask & m) ? Qt::white : silver);
        }
        if (text && k < records.size()) {
            font(10);
            p.setPen(Qt::black);
            p.drawText(QRect(5, y0, 95, h), Qt::AlignLeft | Qt::AlignVCenter, hex0x(addr, 6));
            p.drawText(QRect(105, y0, 95, h), Qt::AlignLeft | Qt::AlignVCenter, reg.name);
            p.drawText(QRect(200, y0, 50, h), Qt::AlignCenter, hex0x(reg.expected, 2));
            p.drawText(QRect(250, y0, 50, h), Qt::AlignCenter, hex0x(value, 2));
            for (int bit = 0; bit < 8; ++bit) {
                const int x = 300 + bit * cellW;
                const quint8 m = quint8(0x80 >> bit);
                font(16);
                if (reg.mask & m) {
                    const bool v = value & m;
                    p.setPen(v == bool(reg.expected & m) ? green : red);
                    p.drawText(QRect(x, y0, cellW, h), Qt::AlignHCenter | Qt::AlignTop, v ? QStringLiteral("1") : QStringLiteral("0"));
                } else {
                    p.setPen(grey);
                    p.drawText(QRect(x, y0, cellW, h), Qt::AlignHCenter | Qt::AlignTop,
                               (reg.unimpl & m) ? QStringLiteral("+++") : QStringLiteral("---"));
                }
                font(8);
                p.setPen(silver);
                p.drawText(QRect(x, y0, cellW, h - 2), Qt::AlignHCenter | Qt::AlignBottom, reg.bits[bit].field);
            }
        }
        // Cell separators: solid between fields, dotted inside one.
        for (int bit = 1; bit < 8; ++bit) {
            const int x = 300 + bit * cellW;
            p.setPen(QPen(Qt::black, 1, reg.bits[bit].fieldStart ? Qt::SolidLine : Qt::DotLine));
            p.drawLine(x, y0, x, y1);
        }
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(0, y1, 999, y1);
    }
    p.setPen(QPen(Qt::black, 1));
    for (int x : {100, 200, 250})
        p.drawLine(x, 0, x, 499);
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(300, 0, 300, 499);
    p.drawRect(1, 1, 997, 497);
    p.end();

    // A picture that could not be written is not reported as drawn.
    const QString lower = file.toLower();
    if (lower.endsWith(QLatin1String(".bmp")))
        return image.save(file, "BMP");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return image.save(file, "JPEG");
    return true;
}
