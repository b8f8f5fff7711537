#include "myProg/shell/ui/shape.h"

#include <QPainter>

TShape::TShape(Kind k, QWidget* parent) : QWidget(parent), kind(k)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, kind != Kind::Rectangle);
    // The pen lies inside the control, as the platform's shapes draw it.
    const qreal half = penWidth / 2.0;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setBrush(brush);
    if (penWidth > 0)
        p.setPen(QPen(pen, penWidth));
    else
        p.setPen(Qt::NoPen);
    switch (kind) {
    case Kind::Rectangle: p.drawRect(r); break;
    case Kind::RoundRect: {
        const qreal radius = qMin(width(), height()) / 4.0;
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    case Kind::Circle: p.drawEllipse(r); break;
    }
}
