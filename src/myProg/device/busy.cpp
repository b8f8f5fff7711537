// The busy view's switching logic; the window only shows what it is told through the view.
#include "myProg/device/busy.h"

#include "myProg/device/display.h"
#include "myProg/device/supervision.h"
#include "utLib/clock.h"
#include "utLib/uiview.h"

bool UI_Busy = false;

namespace {
bool abortRequested = false;
}

const bool& UI_AbortRequested = abortRequested;

namespace {
struct TBUSY_STATE {
    bool acknowledgeWait = false;
    std::function<void()> probe;
};
TBUSY_STATE busyState;

constexpr int AcknowledgePollMs = 20;

const QStringList& busyMenus()
{
    static const QStringList menus{QStringLiteral("MM_Language"), QStringLiteral("MM_Dataset"),
                                   QStringLiteral("MM_Help")};
    return menus;
}

void waitForAcknowledge()
{
    // Pumping wait: the OK click, menu commands and a quit request arrive through it.
    while (!abortRequested) {
        if (busyState.probe) {
            const auto probe = busyState.probe;
            probe();
            if (abortRequested)
                break;
        }
        if (!busyState.acknowledgeWait) {
            abortRequested = true;
            break;
        }
        TIM_WaitMillis(AcknowledgePollMs);
    }
}
} // namespace

void UI_SetBusyMode(bool on)
{
    TView& view = UI_View();
    if (on) {
        abortRequested = false;
        UI_Busy = true;
        view.memoClear(QStringLiteral("MMO_FirmLog"));
        UI_Caption(QStringLiteral("BTN_Abort"), QStringLiteral("ABORT"));
        DSP_Clear(QStringLiteral("IMG_DotMatrix"));
        view.setProp(QStringLiteral("PB_Flash"), TViewProp::ProgressPos, 0);
        view.setProp(QStringLiteral("PB_Flash"), TViewProp::ProgressMax, 1000);
        UI_Visible(QStringLiteral("BTN_PicUpdate"), false);
        UI_Enabled(QStringLiteral("BTN_Abort"), true);
        UI_Enabled(QStringLiteral("MM_File"), false);
        for (const QString& menu : busyMenus())
            UI_Enabled(menu, false);
        // The device contact is forced down; the first keep-alive after the busy view finds it again.
        WATCH_Tick(devWatch, false);
    } else {
        UI_Enabled(QStringLiteral("MM_File"), true);
        UI_Visible(QStringLiteral("PB_Flash"), false);
        UI_Caption(QStringLiteral("BTN_Abort"), QStringLiteral("OK"));
        view.setProp(QStringLiteral("BTN_Abort"), TViewProp::Focused, true);
        view.repaint();
        waitForAcknowledge();
    }
    UI_Visible(QStringLiteral("IMG_DotMatrix"), !on);
    UI_Visible(QStringLiteral("PNL_Keys"), !on);
    UI_Visible(QStringLiteral("MMO_FirmLog"), on);
    UI_Visible(QStringLiteral("BTN_Abort"), on);
    UI_Visible(QStringLiteral("PB_Flash"), on);
    if (!on) {
        UI_Visible(QStringLiteral("BTN_PicUpdate"), true);
        // An acknowledgement that did not come through the button (quit, lost link, no window)
        // must not leave these menus disabled.
        for (const QString& menu : busyMenus())
            UI_Enabled(menu, true);
        UI_Busy = false;
    }
    view.repaint();
}

bool UI_RequestAbort()
{
    // BTN_Abort is shown exactly while the busy view is; the flag says so without asking the view
    // (a view need not keep what it was told).
    if (!UI_Busy)
        return true;
    abortRequested = true;
    UI_Enabled(QStringLiteral("BTN_Abort"), false);
    for (const QString& menu : busyMenus())
        UI_Enabled(menu, true);
    return false;
}

void UI_RaiseAbort() { abortRequested = true; }

void UI_SetAcknowledgeWait(bool wait) { busyState.acknowledgeWait = wait; }

void UI_SetAcknowledgeProbe(std::function<void()> probe) { busyState.probe = std::move(probe); }

void UI_ResetBusy()
{
    UI_Busy = false;
    abortRequested = false;
    busyState = TBUSY_STATE();
}
