// Writes the program icon of the Windows .exe files: the shapes of varnoluxe.svg drawn at the
// sizes the shell asks for, each stored as PNG in one .ico file.
//   icogen OUTPUT.ico
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// varnoluxe.svg, on its 64 x 64 grid.
QImage draw(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b3a4a));
    p.drawRoundedRect(QRectF(4, 10, 56, 44), 6, 6);
    p.setBrush(QColor(0x8fd16a));
    p.drawRoundedRect(QRectF(10, 16, 44, 18), 2, 2);
    p.setBrush(QColor(0x1d2a16));
    for (const QRectF& bar : {QRectF(14, 20, 4, 10), QRectF(20, 20, 4, 10), QRectF(26, 24, 4, 6), QRectF(32, 22, 4, 8)})
        p.drawRect(bar);
    p.setBrush(QColor(0xc9d3dc));
    for (int x : {16, 26, 36, 46})
        p.drawEllipse(QPointF(x, 44), 3, 3);
    QPainterPath arrow;
    arrow.moveTo(44, 20);
    arrow.lineTo(50, 26);
    arrow.lineTo(44, 32);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x1d2a16), 3));
    p.drawPath(arrow);
    return img;
}

void put16(QByteArray& out, int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void put32(QByteArray& out, qint64 v) { put16(out, int(v & 0xFFFF)); put16(out, int((v >> 16) & 0xFFFF)); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: icogen OUTPUT.ico\n");
        return 2;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    QList<QByteArray> pngs;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        if (!draw(size).save(&buf, "PNG"))
            return 1;
        pngs.append(png);
    }
    // ICONDIR, one ICONDIRENTRY per image, then the images.
    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, int(pngs.size()));
    qint64 offset = 6 + 16 * pngs.size();
    for (int i = 0; i < pngs.size(); ++i) {
        const int size = sizes[i];
        ico.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));
        ico.append(char(0)).append(char(0));   // no palette, reserved
        put16(ico, 1);                          // planes
        put16(ico, 32);                         // bits per pixel
        put32(ico, pngs[i].size());
        put32(ico, offset);
        offset += pngs[i].size();
    }
    for (const QByteArray& png : pngs)
        ico += png;
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size() || !out.flush())
        return 1;
    return 0;
}
