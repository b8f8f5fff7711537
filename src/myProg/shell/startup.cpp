#include "myProg/shell/startup.h"

#include "myProg/device/busy.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/display.h"
#include "myProg/device/link.h"
#include "myProg/device/notify.h"
#include "myProg/device/progress.h"
#include "myProg/device/settings.h"
#include "myProg/device/sound.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/fileimport.h"
#include "myProg/shell/language.h"
#include "udLib/dictionary.h"
#include "upicLib/pic.h"
#include "usLib/serobj.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/osfile.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

namespace {
TSYS_STATE sysState;

// Sizes are read back from the view, with defaults for controls that report none. With image and
// key panel both 200 high, the log gets 200 + 200 - 20 = 380 pixels and ends where the progress
// bar starts, at 380.
void layoutBusyView()
{
    TView& view = UI_View();
    const int imgWidth = UI_PropInt(QStringLiteral("IMG_DotMatrix"), TViewProp::Width, DSP_ImageWidth);
    const int imgHeight = UI_PropInt(QStringLiteral("IMG_DotMatrix"), TViewProp::Height, DSP_ImageHeight);
    const int keysHeight = UI_PropInt(QStringLiteral("PNL_Keys"), TViewProp::Height, 200);
    const int pbHeight = 20;
    const auto place = [&view](const QString& c, int l, int t, int w, int h) {
        view.setProp(c, TViewProp::Left, l);
        view.setProp(c, TViewProp::Top, t);
        view.setProp(c, TViewProp::Width, w);
        view.setProp(c, TViewProp::Height, h);
    };
    place(QStringLiteral("PB_Flash"), 0, 380, imgWidth, pbHeight);
    place(QStringLiteral("MMO_FirmLog"), 0, 0, imgWidth, imgHeight + keysHeight - pbHeight);
    const QString update = QStringLiteral("BTN_PicUpdate");
    // The abort button takes over the place of the update button. Both lie on the same side panel,
    // so the coordinates can be copied without conversion.
    place(QStringLiteral("BTN_Abort"), UI_PropInt(update, TViewProp::Left, 5), UI_PropInt(update, TViewProp::Top, 205),
          UI_PropInt(update, TViewProp::Width, 120), UI_PropInt(update, TViewProp::Height, 190));
}

// The window's side of the supervision: the layout when the link watch starts, and the identity
// panel's comparison with the current firmware image.
class TShellSupervisionSink final : public TSupervisionSink {
public:
    void prepareLink() override
    {
        FW_InitializeAfterFirstFrame();
        DSP_SetKeyCaptions();
        DSP_SetLayout(1);
        layoutBusyView();
    }
    void showVersion(const TDEVICE_INFO& info) override { FW_ShowVersion(info); }
    void showUpdateButton(const TDEVICE_INFO& info) override { FW_ShowUpdateButton(info); }
    void resetUpdateButton() override { FW_ResetUpdateButton(); }
    bool probeSilentDevice() override
    {
        if (!UPD_BootLoaderAnswers())
            return false;
        FW_ShowBootLoaderDevice();
        return true;
    }
};
} // namespace

TSYS_STATE& SYS_State() { return sysState; }

void SYS_ResetState() { sysState = TSYS_STATE(); }

void SYS_InstallSinks()
{
    // The supervision is given a pointer, so the sink must outlive this call; a static object
    // lasts until the program ends.
    static TShellSupervisionSink sink;   // holds no state
    SUP_SetSink(&sink);
    SUP_SetMirror(true);
}

void SYS_FormCreate(const QSize& screen, const QSize& window)
{
    TView& view = UI_View();
    // Half of the spare space goes to each side: a screen 1024 wide and a window 762 wide give a
    // left edge of 131. A window larger than the screen gets a negative position.
    view.setProp(QStringLiteral("Form1"), TViewProp::Left, (screen.width() - window.width()) / 2);
    view.setProp(QStringLiteral("Form1"), TViewProp::Top, (screen.height() - window.height()) / 2);
    PRO_ExitAll();
    DEV_TextList().clear();
    UI_Caption(QStringLiteral("Form1"), QString::fromLatin1(SYS_Title));

    // The sink is installed first so that the supervision already has it when it initializes.
    SYS_InstallSinks();
    SUP_Initialize();

    NOFY_Create();
}

void SYS_Initialize(const QStringList& args)
{
    LOG_Write(QStringLiteral("SYS_Initialize()"));
    LOG_Write(QStringLiteral("AppYear=<") + FMT_IntPad(SYS_AppYear, 4, true, false) + u'>');
    LOG_Write(ENV_RuleText());
    LOG_Write(QStringLiteral("SYS_LoadSettings()"));
    // Settings come before everything that depends on them, such as the autoQuit test below.
    SYS_LoadSettings();
    LOG_Write(QStringLiteral("LANG_Initialize()"));
    LANG_Initialize();
    // Drop acceptance and the application's message handler are the window's; they are live from here on.
    FW_ScanFolder();
    LOG_Write(QStringLiteral("prmCnt=<") + QString::number(args.size()) + u'>');
    for (int i = 0; i < args.size(); ++i)
        LOG_Write(QStringLiteral("autoProcessParam[") + QString::number(i + 1) + QStringLiteral("]=<")
                  + args[i] + u'>');
    // SYS_Quit returns here and the remaining steps still run; the request takes effect in the
    // message loop.
    if (!args.isEmpty() && SYS_Settings().autoQuit)
        SYS_Quit();
    setLogFileName(ENV_LogFile());
    picInit(PRO_Init, PRO_Set, PRO_Exit, 0, 1, 2, 3, 0, 0);
    LOG_Write(QStringLiteral("SYS_Initialize(done)"));
}

void SYS_FirstFrameShown() { FW_FinishInitialize(); }

void SYS_Quit()
{
    UI_RaiseAbort();
    sysState.quitRequested = true;
    if (sysState.quitLoop) {
        const auto quit = sysState.quitLoop;
        quit();
    }
}

void SYS_FormDestroy()
{
    LOG_Write(ENV_RuleText());
    LOG_Write(QStringLiteral("Action=<CloseApplication>"));
    LOG_Write(ENV_RuleText());
    SYS_SaveSettings(LINK_DeviceToSave());
    DEV_TextList().clear();
    const QString temp = ENV_TempFolder();
    // The cleaning refuses every folder but the program's own temporary folder.
    if (!ENV_Devl() && temp.size() > 3 && FIL_FolderExists(temp) && OSF_UntrustedFolder(temp).isEmpty())
        FIL_CleanOwnFiles(temp, 100);
    LINK_Close();
    LANG_Finalize();
    NOFY_Destroy();
}

// False tells the caller that the message was not handled here; only the second-instance message
// is consumed.
bool SYS_AppMessage(int message)
{
    if (message != SYS_MsgSecondInstance)
        return false;
    SND_Play(SND_NumSecondStart);
    return true;
}
