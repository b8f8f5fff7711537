#include "myProg/device/progress.h"

#include "utLib/clock.h"
#include "utLib/uiview.h"

namespace {

struct TPRO_STATE {
    int depth = 0;
    int max = 0;
    int range = 0;
    quint32 startTick = 0;
    bool held = false;
} pro;

const QString Bar = QStringLiteral("PB_Flash");

} // namespace

// The in-circuit programmer calls this as its progress callback too; the one bar keeps its own
// colour and label, and a run is aborted through the busy mode, not through the bar.
void PRO_Init(const QString& /*label*/, int min, int max, quint32 /*colour*/, bool /*abortable*/)
{
    if (pro.depth == 0) {
        TView& v = UI_View();
        v.setProp(Bar, TViewProp::ProgressMin, 0);
        v.setProp(Bar, TViewProp::ProgressPos, 0);
        v.setProp(Bar, TViewProp::ProgressMax, max);
        v.setProp(Bar, TViewProp::BrushColor, PRO_BarColour);
        pro.max = max;
        pro.range = max - min;
        pro.startTick = TIM_Ticks();
        pro.held = false;
    }
    ++pro.depth;
}

void PRO_Set(int n)
{
    if (pro.depth == 1)
        UI_View().setProp(Bar, TViewProp::ProgressPos, n);
}

void PRO_Exit()
{
    if (pro.depth == 1 && !pro.held)
        UI_View().setProp(Bar, TViewProp::ProgressPos, pro.max);
    // An unmatched exit must not leave the counter below zero, or no later bar would start.
    if (pro.depth > 0)
        --pro.depth;
}

void PRO_ExitAll()
{
    while (pro.depth > 0)
        PRO_Exit();
}

void PRO_Hold() { pro.held = true; }

int PRO_Depth() { return pro.depth; }

void PRO_Reset() { pro = TPRO_STATE(); }
