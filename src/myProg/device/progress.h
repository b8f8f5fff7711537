// The one progress bar (PB_Flash) of long operations: the update run, the in-circuit programmer
// and the dataset export and import report to it.
#pragma once

#include <QList>
#include <QString>

// Progress of PB_Flash; nested calls leave the outermost range alone.
void PRO_Init(const QString& label, int min, int max, quint32 colour, bool abortable);
void PRO_Set(int n);
void PRO_Exit();
void PRO_ExitAll();
// The operation failed: the bar stays where it is; the exits of the open levels and their steps
// no longer move it, and no time left is shown. The next outermost PRO_Init starts a new bar.
void PRO_Hold();
int PRO_Depth();
void PRO_Reset();   // no bar open (resetAll)
constexpr quint32 PRO_BarColour = 0x1EDCFD;

// One bar over the parts of a longer operation (the update run: the in-circuit programming, then
// the boot loader's), shared by their estimated seconds, so that half the bar is half the
// estimated time. doneSeconds have passed when the parts are set; each part is the level opened
// by that label directly under the outermost one, and its own steps move the bar through its
// share; restSeconds follow the last part and end with the outermost exit. The bar never goes
// back. While a part runs, the bar's caption says the time left: the rest of the part at the
// pace it has kept so far, the later parts as estimated.
struct TPRO_PART {
    QString label;
    double seconds = 0;
};
void PRO_SetParts(double doneSeconds, const QList<TPRO_PART>& parts, double restSeconds);
// The caption of a time left ("about 40 s left", "about 3 min left").
QString PRO_TimeLeftText(double seconds);
