// The notification panel: a stack of coloured message strips over the window, newest on top,
// each with a running-down time bar; the strips count down every second and a click clears them.
#pragma once

#include "utLib/picture.h"

#include <QString>
#include <QStringList>

// Entries "remaining ms¦total ms¦colour hex¦caption¦text", oldest first.
QStringList& NOFY_List();

void NOFY_Create();    // empty list plus the greeting
void NOFY_Destroy();

// colour 0xBBGGRR; seconds 0 keeps the strip until it is clicked away. caption empty: the time of day.
void NOFY_Add(const QString& text, quint32 colour, int seconds, const QString& caption = QString());

int NOFY_DisplayTime();   // option Notifications/DisplayTime, 1..3600 s
int NOFY_ClampDisplayTime(const QString& option);   // the option text as seconds, 1..3600
void NOFY_Tick();         // TIM_Nofy, every second
void NOFY_Clear();        // click on IMG_Nofy
void NOFY_Render();

// The panel picture for count strips in a panel of the given height (tests look at it).
TPicture NOFY_RenderImage(const QStringList& entries, int height);
