// The one progress bar (PB_Flash) of long operations: the update run, the in-circuit programmer
// and the dataset export and import report to it.
#pragma once

#include <QString>

// Progress of PB_Flash; nested calls leave the outermost range alone.
void PRO_Init(const QString& label, int min, int max, quint32 colour, bool abortable);
void PRO_Set(int n);
void PRO_Exit();
void PRO_ExitAll();
// The operation failed: the bar stays where it is; the exits of the open levels no longer fill
// it. The next outermost PRO_Init starts a new bar.
void PRO_Hold();
int PRO_Depth();
void PRO_Reset();   // no bar open (resetAll)
constexpr quint32 PRO_BarColour = 0x1EDCFD;
