// A shape control: rectangle, rounded rectangle or circle with a brush and a pen, as the key
// shapes, the LEDs and the side panel's device badge are drawn.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundRect, Circle };
    TShape(Kind kind, QWidget* parent);

    void setBrushColor(const QColor& c) { brush = c; update(); }
    void setPenColor(const QColor& c) { pen = c; update(); }
    void setPenWidth(int w) { penWidth = qMax(0, w); update(); }
    QColor brushColor() const { return brush; }
    QColor penColor() const { return pen; }
    int penWidthValue() const { return penWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind;
    QColor brush = Qt::white;
    QColor pen = Qt::black;
    int penWidth = 1;
};
