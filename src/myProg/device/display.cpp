// Dot-matrix rendering, the layout of display, keys and side panel, and the device character
// code. Drawing happens in an off-screen bitmap that reaches the view in one copy, so the mirror
// never shows a half-drawn frame.
#include "myProg/device/display.h"

#include "myProg/device/devframe.h"
#include "utLib/desktop.h"
#include "utLib/fmt.h"
#include "utLib/uiview.h"

namespace {
TDSP_STATE dspState;

const QString imgDotMatrix = QStringLiteral("IMG_DotMatrix");

// The index in keyPlaces is the key number: the n of SHP_KeyTn and LB_KeyTn and the bit number in
// KEY_Flags.
struct TKEY_PLACE {
    int cx, cy;
    const char16_t* caption;
};
// Key centres in PNL_Keys and their captions, T0..T5.
constexpr TKEY_PLACE keyPlaces[6] = {
    {90, 33, u"Esc"}, {250, 33, u"\u25B2"}, {410, 33, u"Ok"},
    {170, 100, u"\u25C0"}, {330, 100, u"\u25B6"}, {250, 166, u"\u25BC"},
};
// Both sizes are odd, so a shape has a true centre pixel: 55 / 2 is 27, and a key centred on x 90
// covers 63 to 117.
constexpr int keySize = 55;
constexpr int ledSize = 15;

void setGeometry(TView& view, const QString& control, int left, int top, int width, int height)
{
    view.setProp(control, TViewProp::Left, left);
    view.setProp(control, TViewProp::Top, top);
    view.setProp(control, TViewProp::Width, width);
    view.setProp(control, TViewProp::Height, height);
}

int labelFontSize(const QString& caption, int width, int height)
{
    // Font metrics need a window system; the command-line tool keeps the designed size.
    return DESK_FitFontSize(caption, DSP_KeyCaptionFont(40), width, height, 20);
}

// Plain background without cells or edge. DSP_ClearImage is what gives a picture the look of an
// empty display.
TPicture blankImage() { return TPicture(DSP_ImageWidth, DSP_ImageHeight, DSP_ClrBackground); }

void drawEdge(TPicture& p, int w, int h) { p.drawOutline(QRect(0, 0, w - 1, h - 1), 0x000000); }
} // namespace

TDSP_STATE& DSP_State() { return dspState; }

// Also brings back layoutMode -1 and the pending captions, so the next DSP_SetLayout writes
// captions and layout again. The view itself is not touched.
void DSP_Reset()
{
    dspState = TDSP_STATE();
}

TFont DSP_KeyCaptionFont(int pixels)
{
    TFont f;
    f.families = {QStringLiteral("Arial Unicode MS"), QStringLiteral("DejaVu Sans")};
    f.pixelSize = pixels;
    return f;
}

QString DSP_KeyCaption(int key)
{
    return key >= 0 && key < 6 ? QString::fromUtf16(keyPlaces[key].caption) : QString();
}

void DSP_SetKeyCaptions()
{
    UI_Brush(QStringLiteral("PNL_Keys"), 0xC0C0C0);
    for (int n = 0; n < 6; ++n)
        UI_Caption(QStringLiteral("LB_KeyT%1").arg(n), QString::fromUtf16(keyPlaces[n].caption));
    dspState.captionsPending = false;
}

// Only mode 1 places controls; the other modes are just recorded, so going from 1 to 2 and back to
// 1 places everything again. Pending captions are written first, ahead of the early return for an
// unchanged mode.
void DSP_SetLayout(int mode)
{
    if (dspState.captionsPending)
        DSP_SetKeyCaptions();
    // Clamped before the comparison, so 7 counts as 3. The starting value -1 equals no clamped
    // mode, so the first call takes effect whatever its mode.
    mode = qBound(0, mode, 3);
    if (mode == dspState.layoutMode)
        return;
    if (mode == 1) {
        TView& view = UI_View();
        setGeometry(view, imgDotMatrix, 0, 0, DSP_ImageWidth, DSP_ImageHeight);
        // DSP_Clear keeps the size of a stored picture. Dropping it first makes the new one 500 x
        // 200, matching the geometry just set.
        dspState.images.remove(imgDotMatrix);
        DSP_Clear(imgDotMatrix);
        setGeometry(view, QStringLiteral("PNL_Keys"), 0, 200, 500, 200);
        for (int n = 0; n < 6; ++n) {
            const QString shape = QStringLiteral("SHP_KeyT%1").arg(n);
            const QString label = QStringLiteral("LB_KeyT%1").arg(n);
            // Positions are relative to PNL_Keys, which lies directly below the display. Key 1
            // with centre (250, 33) gets left 223 and top 6.
            const int left = keyPlaces[n].cx - keySize / 2;
            const int top = keyPlaces[n].cy - keySize / 2;
            setGeometry(view, shape, left, top, keySize, keySize);
            // The shape is raised before its label, so that the caption ends up on top of the key
            // face.
            view.setProp(shape, TViewProp::Front, true);
            // An inset of 10 on each side leaves a box of 35 x 35, the same box the font size is
            // fitted to.
            setGeometry(view, label, left + 10, top + 10, keySize - 20, keySize - 20);
            view.setProp(label, TViewProp::Front, true);
            view.setProp(label, TViewProp::FontSize,
                         labelFontSize(QString::fromUtf16(keyPlaces[n].caption), keySize - 20, keySize - 20));
        }
        // The LEDs take the free places in the row of the left and right keys, below Esc (x 90)
        // and Ok (x 410).
        setGeometry(view, QStringLiteral("SHP_SysLED"), 90 - ledSize / 2, 100 - ledSize / 2, ledSize, ledSize);
        setGeometry(view, QStringLiteral("SHP_PwrLED"), 410 - ledSize / 2, 100 - ledSize / 2, ledSize, ledSize);
        UI_Visible(QStringLiteral("PNL_Keys"), true);
        view.setProp(QStringLiteral("PNL_SideCar"), TViewProp::Left, 500);
        view.setProp(QStringLiteral("PNL_SideCar"), TViewProp::Top, 0);
        view.setProp(QStringLiteral("PNL_SideCar"), TViewProp::Height, 400);
        // The side panel keeps its own width. If the view has none yet, 130 is used and the form
        // becomes 630 wide.
        int sideWidth = view.prop(QStringLiteral("PNL_SideCar"), TViewProp::Width).toInt();
        if (sideWidth <= 0)
            sideWidth = 130;
        view.setProp(QStringLiteral("Form1"), TViewProp::Width, 500 + sideWidth);
        view.setProp(QStringLiteral("Form1"), TViewProp::Height, 400);
    }
    dspState.layoutMode = mode;
}

void DSP_ClearImage(TPicture& image)
{
    // The cell colour and the edge cover every pixel: what was drawn before is gone.
    const int w = image.isNull() ? DSP_ImageWidth : image.width();
    const int h = image.isNull() ? DSP_ImageHeight : image.height();
    image = TPicture(w, h, DSP_ClrBackground);
    // Leaves a rim of one pixel for the edge: at 500 x 200 the fill covers columns 1 to 498 and
    // rows 1 to 198.
    image.fillRect(QRect(1, 1, w - 2, h - 2), DSP_ClrCell);
    drawEdge(image, w, h);
}

// Draws only the set dots, so the cell behind must already be painted. A quint8 code fits the 256
// glyphs without a range check.
void DSP_DrawChar(TPicture& bitmap, int x, int y, quint8 code, int dw, int dh)
{
    // Large dots keep a one-pixel gap so the matrix stays visible; tiny ones fill their cell.
    const bool gap = dw >= 2 && dh >= 2;
    // The gap needs both sizes to be at least 2, otherwise a dot could shrink to nothing: 4 x 5 is
    // drawn as 3 x 4, but 3 x 1 stays 3 x 1.
    const int w = gap ? dw - 1 : dw;
    const int h = gap ? dh - 1 : dh;
    for (int k = 0; k < 5; ++k) {
        const quint8 column = DSP_Font[code][k];
        for (int b = 0; b < 8; ++b)
            if (column & (1u << b))
                bitmap.fillRect(QRect(x + k * dw, y + b * dh, w, h), DSP_ClrDot);
    }
}

// The content is passed by value because reading consumes it. All drawing goes to a separate
// bitmap, which replaces the image only once finished.
bool DSP_RenderImage(QByteArray content, TPicture& image)
{
    if (image.isNull())
        image = blankImage();
    const int c = int(BIN_GetU(content, 2));
    const int r = int(BIN_GetU(content, 2));
    // Also keeps the divisions below from dividing by zero.
    if (c <= 0 || r <= 0)
        return false;
    const int W = image.width(), H = image.height();
    // A character takes 6 x 9 dots, its 5 x 8 glyph plus a spacing column and row; the last
    // spacing is left out when centring. For 20 columns and 4 rows on 500 x 200, dots are 4 x 5,
    // cells step by 24 x 45, and both margins are 12.
    const int dw = W / (6 * c);
    const int dh = H / (9 * r);
    const int cw = 6 * dw, ch = 9 * dh;
    const int ox = (W - (6 * c - 1) * dw) / 2;
    const int oy = (H - (9 * r - 1) * dh) / 2;

    TPicture bitmap(W, H, DSP_ClrBackground);
    // More cells than the image has pixels for give dots of size 0: nothing of them would show,
    // and a device announcing thousands of rows and columns must not cost a cell each.
    if (dw == 0 || dh == 0) {
        drawEdge(bitmap, W, H);
        image = bitmap;
        return true;
    }
    // Each cell starts two pixels before its dots and is two pixels smaller than the step, which
    // leaves a line of background between neighbours. In the 20 x 4 example the first cell covers
    // x 10 to 31 and the next starts at 34.
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j)
            bitmap.fillRect(QRect(j * cw + ox - 2, i * ch + oy - 2, cw - 2, ch - 2), DSP_ClrCell);
    drawEdge(bitmap, W, H);
    // Rows the content does not reach stay as empty cells.
    for (int i = 0; i < r && !content.isEmpty(); ++i) {
        QByteArray row = BIN_GetCounted(content, c);
        // Padding makes row[j] valid for every column.
        if (row.size() < c)
            row.append(QByteArray(c - row.size(), ' '));
        for (int j = 0; j < c; ++j)
            DSP_DrawChar(bitmap, j * cw + ox, i * ch + oy, quint8(row[j]), dw, dh);
    }
    image = bitmap;
    return true;
}

// Returns a copy and stores nothing; an unknown control gets a blank picture without an entry in
// the table.
TPicture DSP_Image(const QString& control)
{
    const auto it = dspState.images.constFind(control);
    return it != dspState.images.constEnd() ? *it : blankImage();
}

// Keeps the picture's size. lastContent is not touched here.
void DSP_Clear(const QString& control)
{
    TPicture image = DSP_Image(control);
    DSP_ClearImage(image);
    dspState.images.insert(control, image);
    UI_View().setImage(control, image);
}

void DSP_Render(const QByteArray& content, const QString& control)
{
    TPicture image = DSP_Image(control);
    if (!DSP_RenderImage(content, image))
        return;
    // Set only after a successful draw, so an empty reply replaces neither the picture nor the
    // last content.
    dspState.lastContent = content;
    dspState.images.insert(control, image);
    UI_View().setImage(control, image);
}

QStringList DSP_ContentLines(QByteArray content)
{
    const int c = int(BIN_GetU(content, 2));
    const int r = int(BIN_GetU(content, 2));
    // The product below is formed in 64 bits because two 16-bit counts can exceed an int: 65535 x
    // 65535 is over 4 billion.
    QStringList lines;
    // No reply frame holds more characters than its data field; a larger display is not one.
    if (c <= 0 || r <= 0 || qint64(c) * r > DEV_FrameMax - DEV_FrameOverhead - 4)
        return lines;
    // Unlike the drawing loop, this one does not stop when the content runs out: missing rows
    // become lines of spaces, so the result has r lines.
    for (int i = 0; i < r; ++i) {
        QByteArray row = BIN_GetCounted(content, c);
        if (row.size() < c)
            row.append(QByteArray(c - row.size(), ' '));
        lines.append(DEV_CharsToText(row));
    }
    return lines;
}

void DSP_PollDisplay()
{
    // A failed request gives empty data, which leaves the last picture standing.
    DSP_Render(DEV_Request(DEV_CMD_DISPLAY, 0x0100), imgDotMatrix);
}

QString DEV_CharsToText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const quint8 b = quint8(ch);
        // Codes without a mapping of their own keep their value as the Unicode code point, so 0x41
        // stays "A". The block 0x80 to 0x9F moves to U+0410 to U+042F: 0x85 becomes U+0415.
        char16_t u;
        if (b == 0x01)
            u = 0x00B0;
        else if (b == 0x05)
            u = 0x00B3;
        else if (b >= 0x80 && b <= 0x9F)
            u = char16_t(0x0410 + (b - 0x80));
        else if (b == 0xCB)
            u = 0x0401;
        else if (b == 0xCF)
            u = 0x0407;
        else if (b == 0xEB)
            u = 0x0451;
        else if (b == 0xEF)
            u = 0x0457;
        else
            u = b;
        text.append(QChar(u));
    }
    return text;
}
