#include "cli/consoleview.h"
#include "utLib/clock.h"
#include "utLib/fmt.h"
#include "utLib/osconsole.h"

namespace {
const QString FirmLog = QStringLiteral("MMO_FirmLog");
const QString Progress = QStringLiteral("PB_Flash");
constexpr int ReportStep = 10;                        // percent
constexpr qint64 ReportIntervalNs = 5'000'000'000;   // 5 s

void put(std::FILE* f, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), f);
}
} // namespace

TConsoleView::TConsoleView(std::FILE* o, TCONSOLE_SINKS s) : out(o), sinks(std::move(s))
{
    tty = out && !sinks.progress && OSC_IsTerminal(out);
}

TConsoleView::~TConsoleView()
{
    // A bar left unfinished gets its line end here, so the next output does not continue on its
    // line.
    if (barShown) {
        put(out, QStringLiteral("\n"));
        std::fflush(out);
    }
}

QString TConsoleView::progressText(int min, int max, int pos, int width)
{
    const int percent = percentOf(min, max, pos);
    // Integer division rounds down: position 50 in 0 to 200 is 25 percent, which fills 10 of 40
    // places.
    const int filled = percent * width / 100;
    return QLatin1Char('[') + QString(filled, u'#') + QString(width - filled, u'.') + QStringLiteral("] ")
           + QStringLiteral("%1%").arg(percent, 3);
}

int TConsoleView::percentOf(int min, int max, int pos)
{
    // Widened to 64 bits before subtracting, as the span of two ints can exceed an int. Positions
    // outside the range are clamped to 0 or 100, and 199 of 200 still gives 99, so 100 appears
    // only at the end.
    const qint64 span = qint64(max) - min;
    return span > 0 ? int(qBound<qint64>(0, qint64(pos) - min, span) * 100 / span) : 0;
}

QString TConsoleView::progressLine(int percent, const QString& timeLeft)
{
    const QString line = QStringLiteral("progress: %1%").arg(percent);
    return timeLeft.isEmpty() ? line : line + QStringLiteral(" (") + timeLeft + QLatin1Char(')');
}

int TConsoleView::defaultResult(const TDialogRequest& r)
{
    // Indexed by the button's bit number: bit 0 gives 6 (Yes), bit 2 gives 1 (OK). A number
    // outside the table is answered with Cancel.
    static const int results[] = {6, 7, 1, 2, 3, 4, 5, 12, 13, 14, 9, 8};
    const int bit = r.defaultButton;
    if (bit >= 0 && bit < int(std::size(results)))
        return results[bit];
    return 2;
}

void TConsoleView::setProp(const QString& control, TViewProp prop, const QVariant& value)
{
    TRecordingView::setProp(control, prop, value);
    if (control != Progress)
        return;
    switch (prop) {
    case TViewProp::ProgressMin: pMin = value.toInt(); break;
    case TViewProp::ProgressMax: pMax = value.toInt(); break;
    case TViewProp::Caption: timeLeft = value.toString(); break;
    case TViewProp::ProgressPos:
        pPos = value.toInt();
        if (tty)
            drawBar();
        else
            reportProgress();
        break;
    default: break;
    }
}

void TConsoleView::drawBar()
{
    if (!tty)
        return;
    const bool full = pMax > pMin && pPos >= pMax;
    if (!full)
        finished = false;
    else if (finished)
        return;   // this bar is done; only a new run draws again
    const QString bar = progressText(pMin, pMax, pPos) + (full || timeLeft.isEmpty() ? QString() : QStringLiteral("  ") + timeLeft);
    if (barShown && bar == lastBar)
        return;   // only redraw what changed; a flood of positions costs nothing
    lastBar = bar;
    // A shorter bar (the time left said in fewer words) clears what the longer one left behind.
    put(out, QStringLiteral("\r") + bar + (bar.size() < shownWidth ? QStringLiteral("\x1b[K") : QString()));
    shownWidth = int(bar.size());
    barShown = true;
    if (full) {
        // A full bar is finished: whatever is printed next starts on a line of its own.
        put(out, QStringLiteral("\n"));
        barShown = false;
        shownWidth = 0;
        finished = true;
        lastBar.clear();
    }
    std::fflush(out);
}

void TConsoleView::reportProgress()
{
    const int percent = percentOf(pMin, pMax, pPos);
    const qint64 now = TIM_Clock().nowNs();
    if (percent < reportedPercent)
        reportedPercent = -1;   // a new run of the bar
    const bool step = reportedPercent < 0 || percent / ReportStep > reportedPercent / ReportStep;
    const bool late = percent != reportedPercent && now - reportedNs >= ReportIntervalNs;
    if (!step && !late)
        return;
    reportedPercent = percent;
    reportedNs = now;
    if (sinks.progress) {
        sinks.progress(percent, timeLeft);
    } else if (out) {
        put(out, progressLine(percent, timeLeft) + QLatin1Char('\n'));
        std::fflush(out);
    }
}

void TConsoleView::clearBar()
{
    if (!barShown)
        return;
    put(out, QStringLiteral("\r\x1b[K"));
    barShown = false;
    shownWidth = 0;
}

void TConsoleView::memoAdd(const QString& control, const QString& line)
{
    TRecordingView::memoAdd(control, line);
    if (control != FirmLog)
        return;
    if (sinks.line) {
        sinks.line(line);
        return;
    }
    if (!out)
        return;
    const bool hadBar = barShown;
    clearBar();
    put(out, FMT_Printable(line) + QLatin1Char('\n'));
    if (hadBar) {
        lastBar.clear();
        drawBar();
    }
    std::fflush(out);
}

int TConsoleView::messageDialog(const TDialogRequest& request)
{
    TRecordingView::messageDialog(request);
    return defaultResult(request);
}

bool TConsoleView::selectFile(const QString&, const QString&, const QString&, QString&) { return false; }

void TConsoleView::playSound(const QString& resourceName) { sounds.append(resourceName); }

void TConsoleView::beep() { sounds.append(QStringLiteral("BEEP")); }
