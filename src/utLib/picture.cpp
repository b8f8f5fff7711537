#include "utLib/picture.h"

TPicture::TPicture(int width, int height, quint32 colour) : w(width), h(height)
{
    fillRect(QRect(0, 0, width, height), colour);
}

void TPicture::fillRect(const QRect& rect, quint32 colour)
{
    list.append({.kind = TPictureOp::FillRect, .colour = colour, .rect = rect});
}

void TPicture::drawLine(const QLine& line, quint32 colour, int penWidth, bool dotted)
{
    list.append({.kind = TPictureOp::Line, .colour = colour, .line = line, .penWidth = penWidth, .dotted = dotted});
}

void TPicture::drawOutline(const QRect& rect, quint32 colour, int penWidth)
{
    list.append({.kind = TPictureOp::Outline, .colour = colour, .rect = rect, .penWidth = penWidth});
}

void TPicture::drawText(const QRect& rect, int flags, const QString& text, const TFont& font, quint32 colour,
                        QSize fit, QRect clip)
{
    list.append({.kind = TPictureOp::Text, .colour = colour, .rect = rect, .flags = flags, .text = text,
                 .font = font, .fit = fit, .clip = clip});
}

void TPicture::drawTextAbove(QPoint bottomLeft, const QString& text, const TFont& font, quint32 colour)
{
    list.append({.kind = TPictureOp::TextAbove, .colour = colour, .rect = QRect(bottomLeft, QSize(0, 0)),
                 .text = text, .font = font});
}
