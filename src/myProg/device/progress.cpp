#include "myProg/device/progress.h"

#include "utLib/clock.h"
#include "utLib/uiview.h"

#include <cmath>

namespace {

// A part's own pace counts for the time left once this much of it is done: before that a slow
// first step (an erase) would say little about the rest.
constexpr double PaceFromFraction = 0.05;

struct TPRO_STATE {
    int depth = 0;
    int max = 0;
    int pos = 0;
    bool held = false;
    // The parts of the outermost bar, and the inner level of one of them that is open.
    QList<TPRO_PART> parts;
    double doneSeconds = 0, restSeconds = 0;
    int part = -1;
    int partMin = 0, partRange = 0;
    qint64 partStartNs = 0;
    QString caption;
} pro;

const QString Bar = QStringLiteral("PB_Flash");

double totalSeconds()
{
    double t = pro.doneSeconds + pro.restSeconds;
    for (const TPRO_PART& p : pro.parts)
        t += p.seconds;
    return t;
}

// Seconds before part i starts and after it ends.
double secondsBefore(int i)
{
    double t = pro.doneSeconds;
    for (int k = 0; k < i; ++k)
        t += pro.parts[k].seconds;
    return t;
}
double secondsAfter(int i) { return totalSeconds() - secondsBefore(i) - pro.parts[i].seconds; }

void showCaption(const QString& text)
{
    if (text == pro.caption)
        return;
    pro.caption = text;
    UI_View().setProp(Bar, TViewProp::Caption, text);
}

// The outermost bar goes to pos, never back.
void moveTo(int pos)
{
    if (pro.held || pos <= pro.pos)
        return;
    pro.pos = qMin(pos, pro.max);
    UI_View().setProp(Bar, TViewProp::ProgressPos, pro.pos);
}

// The bar's position once the given estimated seconds of the whole have passed.
int positionAt(double seconds)
{
    const double total = totalSeconds();
    return total > 0 ? int(std::floor(double(pro.max) * qBound(0.0, seconds / total, 1.0))) : 0;
}

void partStep(int n)
{
    const TPRO_PART& p = pro.parts[pro.part];
    const double fraction = pro.partRange > 0 ? qBound(0.0, double(n - pro.partMin) / pro.partRange, 1.0) : 0.0;
    moveTo(positionAt(secondsBefore(pro.part) + fraction * p.seconds));
    if (pro.held)
        return;
    const double spent = double(TIM_Clock().nowNs() - pro.partStartNs) / 1e9;
    const double partLeft = fraction >= PaceFromFraction ? spent / fraction * (1.0 - fraction) : p.seconds * (1.0 - fraction);
    showCaption(PRO_TimeLeftText(partLeft + secondsAfter(pro.part)));
}

int partOf(const QString& label)
{
    for (int i = 0; i < pro.parts.size(); ++i)
        if (pro.parts[i].label == label)
            return i;
    return -1;
}

} // namespace

// The in-circuit programmer calls this as its progress callback too; the one bar keeps its own
// colour, and a run is aborted through the busy mode, not through the bar. The label names a
// part of the outermost bar, if it has parts.
void PRO_Init(const QString& label, int min, int max, quint32 /*colour*/, bool /*abortable*/)
{
    if (pro.depth == 0) {
        pro = TPRO_STATE();
        TView& v = UI_View();
        v.setProp(Bar, TViewProp::ProgressMin, 0);
        v.setProp(Bar, TViewProp::ProgressPos, 0);
        v.setProp(Bar, TViewProp::ProgressMax, max);
        v.setProp(Bar, TViewProp::BrushColor, PRO_BarColour);
        v.setProp(Bar, TViewProp::Caption, QString());
        pro.max = max;
    } else if (pro.depth == 1 && (pro.part = partOf(label)) >= 0) {
        pro.partMin = min;
        pro.partRange = max - min;
        pro.partStartNs = TIM_Clock().nowNs();
        partStep(min);
    }
    ++pro.depth;
}

void PRO_Set(int n)
{
    if (pro.held)
        return;
    if (pro.depth == 1 && pro.parts.isEmpty()) {
        pro.pos = n;
        UI_View().setProp(Bar, TViewProp::ProgressPos, n);
    } else if (pro.depth == 2 && pro.part >= 0) {
        partStep(n);
    }
}

void PRO_Exit()
{
    if (pro.depth == 2 && pro.part >= 0) {
        moveTo(positionAt(secondsBefore(pro.part) + pro.parts[pro.part].seconds));
        pro.part = -1;
    }
    if (pro.depth == 1 && !pro.held) {
        pro.pos = pro.max;
        UI_View().setProp(Bar, TViewProp::ProgressPos, pro.max);
        showCaption(QString());
    }
    // An unmatched exit must not leave the counter below zero, or no later bar would start.
    if (pro.depth > 0)
        --pro.depth;
}

void PRO_ExitAll()
{
    while (pro.depth > 0)
        PRO_Exit();
}

void PRO_Hold()
{
    pro.held = true;
    showCaption(QString());
}

int PRO_Depth() { return pro.depth; }

void PRO_Reset() { pro = TPRO_STATE(); }

void PRO_SetParts(double doneSeconds, const QList<TPRO_PART>& parts, double restSeconds)
{
    if (pro.depth != 1)
        return;
    pro.parts = parts;
    pro.doneSeconds = qMax(0.0, doneSeconds);
    pro.restSeconds = qMax(0.0, restSeconds);
    pro.part = -1;
    moveTo(positionAt(pro.doneSeconds));
    if (!pro.held)
        showCaption(PRO_TimeLeftText(totalSeconds() - pro.doneSeconds));
}

QString PRO_TimeLeftText(double seconds)
{
    const qint64 s = qMax<qint64>(1, qint64(std::ceil(seconds)));
    if (s < 90)
        return QStringLiteral("about %1 s left").arg(s);
    return QStringLiteral("about %1 min left").arg((s + 59) / 60);
}
