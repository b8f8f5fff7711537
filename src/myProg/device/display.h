// The display mirror: the device's character display drawn as a dot matrix into IMG_DotMatrix
// with the program's own 5 x 8 font, the layout of display, key panel and side panel, and the
// device character code with the device text table that uses it.
#pragma once

#include "utLib/picture.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// One glyph per character code: five column bytes, bit 0 the top dot.
extern const quint8 DSP_Font[256][5];

// Colours 0xRRGGBB.
inline constexpr quint32 DSP_ClrBackground = 0xD1D1A3;
inline constexpr quint32 DSP_ClrCell = 0xB1D28A;
inline constexpr quint32 DSP_ClrDot = 0x303030;

inline constexpr int DSP_ImageWidth = 500;
inline constexpr int DSP_ImageHeight = 200;

// Process-wide state of the mirror; the picture of each control is kept here, since the view only
// takes finished pictures.
struct TDSP_STATE {
    int layoutMode = -1;
    bool captionsPending = true;
    QHash<QString, TPicture> images;
    QByteArray lastContent;   // the last display content drawn (console front ends print it)
};
TDSP_STATE& DSP_State();
void DSP_Reset();

void DSP_SetKeyCaptions();
// The key captions' face: the designed one where it is installed, else DejaVu Sans, which carries
// the four triangles (the Arial stand-in of Linux desktops has no left and right ones).
TFont DSP_KeyCaptionFont(int pixels);
// The captions of keys T0..T5.
QString DSP_KeyCaption(int key);
void DSP_SetLayout(int mode);

// Picture operations; the control forms draw into the control's picture and hand one copy to
// the view. A null picture is taken as a blank one of DSP_ImageWidth x DSP_ImageHeight.
void DSP_ClearImage(TPicture& image);
// Returns false when the content announces no columns or rows (nothing drawn).
bool DSP_RenderImage(QByteArray content, TPicture& image);
void DSP_DrawChar(TPicture& bitmap, int x, int y, quint8 code, int dw, int dh);

void DSP_Clear(const QString& control);
void DSP_Render(const QByteArray& content, const QString& control);
// The picture the mirror holds for a control (500 x 200 before anything was drawn).
TPicture DSP_Image(const QString& control);

// The content as text lines, one per display row (rows padded to the column count); none for a
// display larger than a reply can carry.
QStringList DSP_ContentLines(QByteArray content);

// The display step of DEV_Poll: request the content and draw it.
void DSP_PollDisplay();

// Device character code -> text, one character per byte.
QString DEV_CharsToText(const QByteArray& bytes);

// The device text list: "KKKK¦count¦text0¦text1...", emptied when the device contact is lost.
QStringList& DEV_TextList();
// withProgress: the progress bar (PRO_Set) follows in 1/10000 (-1 for a single entry).
bool DEV_ReadTexts(bool withProgress);
// The last DEV_ReadTexts got the count and a whole reply for every entry (a device that went
// silent, or a length header that read nothing, leaves the rest of the list or of an entry
// empty, and the texts looked up there unknown).
bool DEV_TextsComplete();
// Text of an enumerated value: "\"text\"", or "?index?" when there is none.
QString DEV_TextLookup(quint32 base, quint8 index, int column, int* valueCount = nullptr,
                       quint32* effectiveKey = nullptr);
