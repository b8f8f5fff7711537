/*
 * Keeps the messages as delimited strings in one list and redraws the whole panel picture from
 * that list whenever a message is added, counts down, expires or is cleared. NOFY_Tick rewrites
 * the remaining time inside the strings, and drawStrip parses them again to paint. A change made
 * directly through NOFY_List shows only at the next NOFY_Render.
 */
#include "myProg/device/notify.h"

#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/inifile.h"
#include "utLib/uiview.h"

#include <QDateTime>

namespace {
struct TNOFY_STATE {
    QStringList entries;
    bool ticking = false;
};
TNOFY_STATE nofy;

// The text box, the time bar and its frame in drawStrip use literal sizes that fit 500 x 100, so
// they have to change together with these two.
constexpr int stripWidth = 500;
constexpr int stripHeight = 100;
constexpr quint32 panelGrey = 0xE0E0E0;

// Entries carry 0xBBGGRR while the picture is painted in 0xRRGGBB: 0x0000FF, red, becomes
// 0xFF0000.
quint32 toRgb(quint32 bgr)
{
    int r, g, b;
    CLR_Split(bgr, r, g, b);
    return quint32(r) << 16 | quint32(g) << 8 | quint32(b);
}

// One strip with its top edge on top.
void drawStrip(TPicture& p, int top, const QString& entry)
{
    const qint32 remaining = STR_ToInt(STR_GetField(entry, 0));
    const qint32 total = STR_ToInt(STR_GetField(entry, 1));
    const quint32 colour = STR_HexToInt(STR_GetField(entry, 2));
    const QString caption = STR_GetField(entry, 3);
    const QString text = STR_GetField(entry, 4);

    const QRect strip(0, top, stripWidth, stripHeight);
    p.fillRect(strip, toRgb(colour));
    p.drawLine(QLine(0, top, stripWidth - 1, top), panelGrey);
    p.drawLine(QLine(0, top + stripHeight - 1, stripWidth - 1, top + stripHeight - 1), panelGrey);
    TFont arial;
    arial.families = {QStringLiteral("Arial")};
    p.drawText(strip, Qt::AlignCenter, text, arial, 0x000000, QSize(490, 90), strip);
    TFont small = arial;
    small.pointSize = 12;
    p.drawTextAbove(QPoint(5, top + 95), caption, small, 0x000000);
    // A total of 0 marks a strip without a time limit: it gets no bar, and the division below is
    // not reached.
    if (total != 0) {
        p.drawOutline(QRect(5, top + 5, 489, 9), toRgb(CLR_Scale(colour, 500)));   // 490 x 10, one-pixel pen
        // The filled part lies inside the one-pixel frame, hence 488 of 490 pixels. With 4000 of
        // 10000 ms left it is 488 * 4000 / 10000 = 195 wide.
        const int bar = int(qint64(488) * qBound(0, remaining, total) / total);
        p.fillRect(QRect(6, top + 6, bar, 8), toRgb(CLR_Scale(colour, 750)));
    }
}
} // namespace

QStringList& NOFY_List() { return nofy.entries; }

void NOFY_Create()
{
    nofy = TNOFY_STATE();
    NOFY_Add(QStringLiteral("Varnoluxe ") + ENV_AppVersion(), 0x808080, 3);
}

void NOFY_Destroy()
{
    nofy = TNOFY_STATE();
}

void NOFY_Add(const QString& text, quint32 colour, int seconds, const QString& caption)
{
    // The limit of one hour gives at most 3600000 ms. Negative seconds become 0, which NOFY_Tick
    // treats as permanent.
    const qint64 ms = qBound(0, seconds, 3600) * 1000LL;
    QString entry = QStringLiteral("0¦0¦0¦¦");
    entry = STR_SetField(entry, QString::number(ms), 0);
    entry = STR_SetField(entry, QString::number(ms), 1);
    entry = STR_SetField(entry, QString::number(colour & 0xFFFFFF, 16).toUpper(), 2);
    const QString small = caption.isEmpty()
        ? FMT_Now().toString(QStringLiteral("HH:mm:ss")) : caption;
    // The separator may not appear inside a field.
    entry = STR_SetField(entry, QString(small).replace(u'¦', u'|'), 3);
    entry = STR_SetField(entry, QString(text).replace(u'¦', u'|'), 4);
    nofy.entries.append(entry);
    NOFY_Render();
}

// The lower bound is 1, not 0, because 0 would make strips that stay until clicked.
int NOFY_ClampDisplayTime(const QString& option) { return qBound(1, STR_ToInt(option), 3600); }

int NOFY_DisplayTime()
{
    return NOFY_ClampDisplayTime(
        OPT_Read(QStringLiteral("Notifications"), QStringLiteral("DisplayTime"), QStringLiteral("10")));
}

void NOFY_Tick()
{
    // A tick that arrives while another is still running, for instance during its redraw, returns
    // at once and takes no time off the strips.
    if (nofy.ticking)
        return;
    nofy.ticking = true;
    bool touched = false;
    for (int k = 0; k < nofy.entries.size();) {
        const qint32 n = STR_ToInt(STR_GetField(nofy.entries[k], 0));
        if (n == 0) {
            ++k;
            continue;
        }
        touched = true;
        // 1000 ms or less runs out in this tick, so a strip of 3000 ms goes to 2000, then 1000,
        // and is removed on the third tick. It is never stored as 0, which would make it
        // permanent.
        const qint32 left = n < 1001 ? 0 : n - 1000;
        if (left == 0) {
            // The next entry moves into position k, so k stays as it is.
            nofy.entries.removeAt(k);
            continue;
        }
        nofy.entries[k] = STR_SetField(nofy.entries[k], QString::number(left), 0);
        ++k;
    }
    if (touched)
        NOFY_Render();
    nofy.ticking = false;
}

void NOFY_Clear()
{
    nofy.entries.clear();
    NOFY_Render();
}

TPicture NOFY_RenderImage(const QStringList& entries, int height)
{
    TPicture image(stripWidth, qMax(1, height), panelGrey);
    const int count = int(entries.size());
    for (int k = 0; k < count; ++k)
        drawStrip(image, (count - k - 1) * stripHeight, entries[k]);
    return image;
}

void NOFY_Render()
{
    TView& view = UI_View();
    const QString panel = QStringLiteral("PNL_Nofy");
    UI_Visible(panel, false);
    if (nofy.entries.isEmpty())
        return;
    const int windowWidth = UI_PropInt(QStringLiteral("Form1"), TViewProp::Width, 762);
    const int windowHeight = UI_PropInt(QStringLiteral("Form1"), TViewProp::Height, 607);
    // The panel stops 200 pixels short of the window height. At 607 that leaves 407, so of five
    // strips the oldest, at the bottom, shows only its top 7 pixels.
    const int height = qBound(0, int(nofy.entries.size()) * stripHeight, qMax(0, windowHeight - 200));
    view.setProp(panel, TViewProp::Width, stripWidth);
    view.setProp(panel, TViewProp::Height, height);
    view.setProp(panel, TViewProp::Top, 50);
    view.setProp(panel, TViewProp::Left, (windowWidth - stripWidth) / 2);
    const QString image = QStringLiteral("IMG_Nofy");
    view.setProp(image, TViewProp::Left, 0);
    view.setProp(image, TViewProp::Top, 0);
    view.setProp(image, TViewProp::Width, stripWidth);
    view.setProp(image, TViewProp::Height, height);
    view.setImage(image, NOFY_RenderImage(nofy.entries, height));
    view.setProp(panel, TViewProp::Front, true);
    UI_Visible(panel, true);
}
