// qrsflash update: the firmware update of the update button, without a window. The firmware log
// goes to standard output, the progress bar to the terminal.
#include "cli/clicommand.h"
#include "cli/clilink.h"
#include "cli/consoleview.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/supervision.h"
#include "upicLib/pic.h"
#include "utLib/env.h"

#include <csignal>
#include <unistd.h>

namespace {

constexpr int InterruptedStatus = 130;
volatile std::sig_atomic_t interrupts = 0;

// The first Ctrl-C or TERM asks the update to stop at its next safe point, so that it can say
// what the device holds and close the link; a second one ends the program at once.
void onInterrupt(int)
{
    if (interrupts)
        _exit(InterruptedStatus);
    interrupts = 1;
    UPD_RequestStop();
    static const char note[] = "\nupdate: stopping at the next safe point (interrupt again to end at once)\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, note, sizeof note - 1);
}

// Installs the handler for the command's lifetime.
struct TInterruptHandler {
    TInterruptHandler()
    {
        interrupts = 0;
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);
    }
    ~TInterruptHandler()
    {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
};

const TCLI_SYNTAX syntax{
    QStringLiteral("update"),
    QStringLiteral("[--file PATH] [--device NAME] [--simulate[=FILE]] [--timeout MS]"),
    {QStringLiteral("Programs the built-in firmware image (or the firmware file given) into the device:"),
     QStringLiteral("LIVE through the running firmware's flash service, else through the in-circuit programmer.")},
    {{QStringLiteral("--file"), TCLI_OPTION::Text, QStringLiteral("PATH"),
      QStringLiteral("a firmware file (QRS480V_FIRMWARE_G*.txt, Intel HEX)")},
     {QStringLiteral("--timeout"), TCLI_OPTION::Millis, QStringLiteral("MS"),
      QStringLiteral("how long to look for the device first (default 3000)")}},
    true, 0, 0,
    {QStringLiteral("Exit status 0 after a successful update, 1 when it failed, 2 for bad arguments, 130 when"),
     QStringLiteral("Ctrl-C or TERM stopped it at a safe point (the log then says what the device holds and what"),
     QStringLiteral("to do); a second Ctrl-C or TERM ends it at once.")}};

} // namespace

QRS_CLI_COMMAND(cmdUpdate, "update", "update the device firmware")
{
    TCLI_ARGS a;
    if (int rc = 0; !CLI_ParseArgs(syntax, args, a, rc))
        return rc;
    const QString file = a.value(QStringLiteral("--file"));

    ENV_Probe();
    TScopedConsoleView console;
    FW_Initialize();
    // A file goes through the same import as a dropped one, so only a firmware image is taken.
    if (!file.isEmpty() && (!FW_ImportFile(file, false) || FW_Current().fileName != file)) {
        CLI_Err(QStringLiteral("update: \"%1\" is not a firmware image").arg(file));
        return 2;
    }
    TInterruptHandler interruptible;
    TCliLink link(syntax.command, a.link);
    if (!link.begin())
        return 1;
    picInit(PRO_Init, PRO_Set, PRO_Exit, 0, 1, 2, 3, 0, 0);

    CLILINK_StartSupervision(a.link);
    // A device whose firmware does not answer (blank, or a broken update) is still updated:
    // through the in-circuit programmer. Only a link is needed.
    CLILINK_WaitForDevice(a.link, a.number(QStringLiteral("--timeout"), 3000));
    if (linkWatch.cur != 1)
        return link.fail(QStringLiteral("no device found"));
    const int status = link.finish(UPD_Run());
    return UPD_State().interrupted ? InterruptedStatus : status;
}
