#include "utLib/render/render.h"

#include "utLib/desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QUrl>

namespace {

QColor colourOf(quint32 rgb) { return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)); }

bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void drawText(QPainter& p, const TPictureOp& op)
{
    QFont font = UI_Font(op.font);
    if (op.fit.isValid())
        font.setPointSize(GUI_FitFontSize(op.text, font, op.fit.width(), op.fit.height()));
    p.setFont(font);
    p.setPen(colourOf(op.colour));
    if (op.kind == TPictureOp::TextAbove) {
        p.drawText(op.rect.left(), op.rect.top() - QFontMetrics(font).descent(), op.text);
        return;
    }
    if (op.clip.isValid())
        p.setClipRect(op.clip);
    p.drawText(op.rect, op.flags, op.text);
    p.setClipping(false);
}

qint64 paletteColour(quint32 index)
{
    using R = QPalette::ColorRole;
    static const R roles[] = {
        R::Mid,         R::Window,          R::Highlight,   R::Mid,         R::Window,
        R::Base,        R::Shadow,          R::WindowText,  R::Text,        R::HighlightedText,
        R::Button,      R::Button,          R::Mid,         R::Highlight,   R::HighlightedText,
        R::Button,      R::Dark,            R::PlaceholderText, R::ButtonText, R::WindowText,
        R::Light,       R::Shadow,          R::Midlight,    R::ToolTipText, R::ToolTipBase,
        R::Button,      R::Link,            R::Highlight,   R::Mid,         R::Highlight,
        R::Window,
    };
    if (!qGuiApp || index >= std::size(roles))
        return -1;
    const QColor c = QGuiApplication::palette().color(QPalette::Active, roles[index]);
    return c.red() + c.green() * 256 + c.blue() * 65536;
}

} // namespace

QFont UI_Font(const TFont& font)
{
    QFont f;
    if (font.families.size() == 1)
        f = QFont(font.families.first());
    else if (!font.families.isEmpty())
        f.setFamilies(font.families);
    if (font.pixelSize > 0)
        f.setPixelSize(font.pixelSize);
    else if (font.pointSize > 0)
        f.setPointSize(font.pointSize);
    return f;
}

void UI_PaintPicture(QPainter& p, const TPicture& picture)
{
    const bool text = canDrawText();
    for (const TPictureOp& op : picture.ops()) {
        switch (op.kind) {
        case TPictureOp::FillRect:
            p.fillRect(op.rect, colourOf(op.colour));
            break;
        case TPictureOp::Line:
            p.setPen(QPen(colourOf(op.colour), op.penWidth, op.dotted ? Qt::DotLine : Qt::SolidLine));
            p.drawLine(op.line);
            break;
        case TPictureOp::Outline:
            p.setPen(QPen(colourOf(op.colour), op.penWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRect(op.rect);
            break;
        case TPictureOp::Text:
        case TPictureOp::TextAbove:
            if (text)
                drawText(p, op);
            break;
        }
    }
}

QImage UI_RenderPicture(const TPicture& picture)
{
    if (picture.isNull())
        return QImage();
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    QPainter p(&image);
    UI_PaintPicture(p, picture);
    return image;
}

bool UI_SavePicture(const TPicture& picture, const QString& path, const char* format)
{
    return UI_RenderPicture(picture).save(path, format);
}

int GUI_FitFontSize(const QString& text, const QFont& font, int maxWidth, int maxHeight)
{
    // Text grows with the point size, so the largest size that fits is found by bisection: six
    // font matches instead of up to 58 (the window fits its texts at every start).
    QFont f = font;
    const auto fits = [&](int size) {
        f.setPointSize(size);
        const QFontMetrics fm(f);
        return fm.horizontalAdvance(text) <= maxWidth && fm.height() <= maxHeight;
    };
    int best = 5;
    for (int lo = 6, hi = 63; lo <= hi;) {
        const int mid = (lo + hi) / 2;
        if (fits(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

bool FIL_SaveImage(const QString& path, const QImage& image)
{
    if (image.isNull())
        return false;
    const QString ext = QFileInfo(path).suffix().toUpper();
    const char* format = nullptr;
    if (ext == QLatin1String("BMP"))
        format = "BMP";
    else if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG"))
        format = "JPG";
    else if (ext == QLatin1String("PNG"))
        format = "PNG";
    if (!format)
        return false;
    return image.save(path, format);
}

void UI_InstallRenderer()
{
    TDesktop d;
    d.fitFontSize = [](const QString& text, const TFont& font, int maxWidth, int maxHeight) {
        return canDrawText() ? GUI_FitFontSize(text, UI_Font(font), maxWidth, maxHeight) : -1;
    };
    d.savePicture = UI_SavePicture;
    d.systemColour = paletteColour;
    d.open = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    DESK_Install(d);
}
