// The view of qrsflash: lines of the firmware log view (MMO_FirmLog) are printed as they come,
// the progress bar PB_Flash is drawn on a terminal and, anywhere else (a pipe, a file), reported
// as a line at every tenth of the way or every 5 s, whichever comes first; both carry the time
// left that the bar's caption says. Dialogs are answered
// with their default button and nothing else reaches the console. Everything is also recorded,
// so a command can read back what the logic showed.
#pragma once

#include "utLib/uiview.h"

#include <cstdio>
#include <functional>

// Where the view's output goes instead of its file (JSON events, or nowhere with -q).
struct TCONSOLE_SINKS {
    std::function<void(const QString& line)> line;
    std::function<void(int percent, const QString& timeLeft)> progress;
};

class TConsoleView final : public TRecordingView {
public:
    // out: where lines go (standard error by default, as every message); the bar is drawn only
    // when out is a terminal. With sinks the lines and the progress go there instead.
    explicit TConsoleView(std::FILE* out = stderr, TCONSOLE_SINKS sinks = {});
    ~TConsoleView() override;

    void setProp(const QString& control, TViewProp prop, const QVariant& value) override;
    void memoAdd(const QString& control, const QString& line) override;
    int messageDialog(const TDialogRequest& request) override;
    bool selectFile(const QString& startFolder, const QString& mask, const QString& description,
                    QString& path) override;
    void playSound(const QString& resourceName) override;
    void beep() override;

    bool progressOnTerminal() const { return tty; }
    // The bar as drawn for a position in a range ("[#####.....]  50%"), width characters inside.
    static QString progressText(int min, int max, int pos, int width = 40);
    // The position as a percentage of the range (0 for an empty range).
    static int percentOf(int min, int max, int pos);
    // The line printed off a terminal ("progress: 50% (about 40 s left)").
    static QString progressLine(int percent, const QString& timeLeft = {});
    // The result of a dialog's default button (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes,
    // 7 No, 8 Close, 9 Help, 12 All, 13 No to all, 14 Yes to all).
    static int defaultResult(const TDialogRequest& request);

private:
    void drawBar();
    void clearBar();
    void reportProgress();

    std::FILE* out;
    TCONSOLE_SINKS sinks;
    int reportedPercent = -1;   // off a terminal: the last percentage reported
    qint64 reportedNs = 0;      // and when
    bool tty = false;
    bool barShown = false;
    bool finished = false;   // the bar reached its end and was closed with a line end
    int pMin = 0, pMax = 100, pPos = 0;
    QString lastBar;
    QString timeLeft;   // the bar's caption
    int shownWidth = 0; // of the bar on the terminal's line
};

// Installs a console view as the process view for its lifetime, following the output options
// (clireport.h): JSON events with --json, no lines and no progress with -q.
TCONSOLE_SINKS CLI_ConsoleSinks();
class TScopedConsoleView {
public:
    TScopedConsoleView() : view(stderr, CLI_ConsoleSinks()) { UI_SetView(&view); }
    ~TScopedConsoleView() { UI_SetView(nullptr); }
    TConsoleView view;
};
