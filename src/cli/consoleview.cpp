#include "cli/consoleview.h"

#include <unistd.h>

namespace {
const QString FirmLog = QStringLiteral("MMO_FirmLog");
const QString Progress = QStringLiteral("PB_Flash");

void put(std::FILE* f, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), f);
}
} // namespace

TConsoleView::TConsoleView(std::FILE* o) : out(o) { tty = out && isatty(fileno(out)); }

TConsoleView::~TConsoleView()
{
    if (barShown) {
        put(out, QStringLiteral("\n"));
        std::fflush(out);
    }
}

QString TConsoleView::progressText(int min, int max, int pos, int width)
{
    const qint64 span = qint64(max) - min;
    const qint64 done = span > 0 ? qBound<qint64>(0, qint64(pos) - min, span) : 0;
    const int filled = span > 0 ? int(done * width / span) : 0;
    const int percent = span > 0 ? int(done * 100 / span) : 0;
    return QLatin1Char('[') + QString(filled, u'#') + QString(width - filled, u'.') + QStringLiteral("] ")
           + QStringLiteral("%1%").arg(percent, 3);
}

int TConsoleView::defaultResult(const TDialogRequest& r)
{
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
    case TViewProp::ProgressPos: pPos = value.toInt(); drawBar(); break;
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
    const QString bar = progressText(pMin, pMax, pPos);
    if (barShown && bar == lastBar)
        return;   // only redraw what changed; a flood of positions costs nothing
    lastBar = bar;
    put(out, QStringLiteral("\r") + bar);
    barShown = true;
    if (full) {
        // A full bar is finished: whatever is printed next starts on a line of its own.
        put(out, QStringLiteral("\n"));
        barShown = false;
        finished = true;
        lastBar.clear();
    }
    std::fflush(out);
}

void TConsoleView::clearBar()
{
    if (!barShown)
        return;
    put(out, QStringLiteral("\r\x1b[K"));
    barShown = false;
}

void TConsoleView::memoAdd(const QString& control, const QString& line)
{
    TRecordingView::memoAdd(control, line);
    if (control != FirmLog)
        return;
    const bool hadBar = barShown;
    clearBar();
    put(out, line + QLatin1Char('\n'));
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
