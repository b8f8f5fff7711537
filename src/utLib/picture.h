// A picture as what to draw, not as pixels: the logic describes its dot matrix, notification strips
// and register map as filled rectangles, lines and texts, and the face that has a window system
// turns the description into an image (utLib/render). So the logic, and the command-line tool
// that runs it, need no graphics library; the texts are laid out with the face's fonts.
#pragma once

#include <QLine>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

// Colours of a picture are 0xRRGGBB.
struct TFont {
    QStringList families = {};   // empty: the application's default font
    int pixelSize = 0;      // 0: pointSize counts
    int pointSize = 0;      // 0 with pixelSize 0: the font's own size
};

struct TPictureOp {
    enum Kind : quint8 {
        FillRect,    // rect filled with colour
        Line,        // line, pen of penWidth in colour, dotted or solid
        Outline,     // rect outlined with the pen (as a painter's rectangle: right and bottom edge
                     // on x + width and y + height)
        Text,        // text in rect aligned by flags (Qt::Alignment); fit valid: the largest point
                     // size 63..6 at which it fits into fit; clip valid: drawn only inside clip
        TextAbove,   // text starting at rect's left whose descent ends on rect's top
    };
    Kind kind = FillRect;
    quint32 colour = 0;
    QRect rect = {};
    QLine line = {};
    int penWidth = 1;
    bool dotted = false;
    int flags = 0;
    QString text = {};
    TFont font = {};
    QSize fit = {};
    QRect clip = {};
};

class TPicture {
public:
    TPicture() = default;
    // A picture of the size filled with colour.
    TPicture(int width, int height, quint32 colour);

    bool isNull() const { return w <= 0 || h <= 0; }
    int width() const { return w; }
    int height() const { return h; }
    const QList<TPictureOp>& ops() const { return list; }

    void fillRect(const QRect& rect, quint32 colour);
    void drawLine(const QLine& line, quint32 colour, int penWidth = 1, bool dotted = false);
    void drawOutline(const QRect& rect, quint32 colour, int penWidth = 1);
    void drawText(const QRect& rect, int flags, const QString& text, const TFont& font, quint32 colour,
                  QSize fit = QSize(), QRect clip = QRect());
    void drawTextAbove(QPoint bottomLeft, const QString& text, const TFont& font, quint32 colour);

private:
    int w = 0, h = 0;
    QList<TPictureOp> list;
};
