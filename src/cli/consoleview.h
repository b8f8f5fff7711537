// The view of qrsflash: lines of the firmware log view (MMO_FirmLog) are printed as they come,
// the progress bar PB_Flash is drawn on the terminal (only when standard output is one), dialogs
// are answered with their default button and nothing else reaches the console. Everything is
// also recorded, so a command can read back what the logic showed.
#pragma once

#include "utLib/uiview.h"

#include <cstdio>

class TConsoleView final : public TRecordingView {
public:
    // out: where lines go (stdout by default); the bar is drawn only when out is a terminal.
    explicit TConsoleView(std::FILE* out = stdout);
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
    // The result of a dialog's default button (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes,
    // 7 No, 8 Close, 9 Help, 12 All, 13 No to all, 14 Yes to all).
    static int defaultResult(const TDialogRequest& request);

private:
    void drawBar();
    void clearBar();

    std::FILE* out;
    bool tty = false;
    bool barShown = false;
    bool finished = false;   // the bar reached its end and was closed with a line end
    int pMin = 0, pMax = 100, pPos = 0;
    QString lastBar;
};

// Installs a console view as the process view for its lifetime.
class TScopedConsoleView {
public:
    TScopedConsoleView() { UI_SetView(&view); }
    ~TScopedConsoleView() { UI_SetView(nullptr); }
    TConsoleView view;
};
