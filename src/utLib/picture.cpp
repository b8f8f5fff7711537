#include "utLib/picture.h"

TPicture::TPicture(int width, int height, quint32 colour) : w(width), h(height)
{
    fillRect(QRect(0, 0, width, height), colour);
}

void TPicture::fillRect(const QRect& rect, quint32 colour)
{
    TPictureOp op;
    op.kind = TPictureOp::FillRect;
    op.rect = rect;
    op.colour = colour;
    list.append(std::move(op));
}

void TPicture::drawLine(const QLine& line, quint32 colour, int penWidth, bool dotted)
{
    TPictureOp op;
    op.kind = TPictureOp::Line;
    op.line = line;
    op.colour = colour;
    op.penWidth = penWidth;
    op.dotted = dotted;
    list.append(std::move(op));
}

void TPicture::drawOutline(const QRect& rect, quint32 colour, int penWidth)
{
    TPictureOp op;
    op.kind = TPictureOp::Outline;
    op.rect = rect;
    op.colour = colour;
    op.penWidth = penWidth;
    list.append(std::move(op));
}

void TPicture::drawText(const QRect& rect, int flags, const QString& text, const TFont& font, quint32 colour,
                        QSize fit, QRect clip)
{
    TPictureOp op;
    op.kind = TPictureOp::Text;
    op.rect = rect;
    op.flags = flags;
    op.text = text;
    op.font = font;
    op.colour = colour;
    op.fit = fit;
    op.clip = clip;
    list.append(std::move(op));
}

void TPicture::drawTextAbove(QPoint bottomLeft, const QString& text, const TFont& font, quint32 colour)
{
    TPictureOp op;
    op.kind = TPictureOp::TextAbove;
    op.rect = QRect(bottomLeft, QSize(0, 0));
    op.text = text;
    op.font = font;
    op.colour = colour;
    list.append(std::move(op));
}
