#include "myProg/shell/helpmenu.h"

#include "myProg/device/msgdialog.h"
#include "myProg/device/sound.h"
#include "myProg/shell/startup.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/uiview.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

void MM_HelpOpenLogFileClick()
{
    const QString remembered = LOG_LastLogFile();
    const QString path = (!remembered.isEmpty() && QFileInfo(remembered).isFile()) ? remembered : ENV_LogFile();
    if (FIL_OpenFile(path)) {
        SND_Play(SND_NumSuccess);
        return;
    }
    // Without a program for text files the technician still needs to know where the file is.
    TDialogRequest r;
    r.text = QStringLiteral("No program to show the protocol log is installed. The log is the file\r%1\r"
                            "(UTF-16 text; qrsflash log prints it as UTF-8).").arg(QDir::toNativeSeparators(path));
    r.type = 2;
    r.buttons = 1 << 2;
    r.defaultButton = 2;
    UI_View().messageDialog(r);
}

void MM_HelpOpenTempFolderClick()
{
    FIL_OpenFolder(ENV_TempFolder());
    SND_Play(SND_NumSuccess);
}

void MM_HelpZapTempFileClick()
{
    LOG_Create();
    SND_Play(SND_NumLogRestarted);
}

void MMHelpLog1Click() { LOG_ToggleTrace(); }

QString UI_AboutText()
{
    const int year = qMax(SYS_AppYear, FMT_Now().date().year());
    return QString::fromLatin1(SYS_Title) + QStringLiteral("\n") + QStringLiteral("Varnoluxe ")
        + ENV_AppVersion() + QStringLiteral("\n\n") + QStringLiteral("© %1–%2").arg(SYS_AppYear).arg(year)
        + QStringLiteral("\nService tool for the QRS-480V instrument family\n"
                         "Instrument service and support");
}

void UI_ShowAbout() { MSG_Dialog(UI_AboutText(), MSG_Custom, MSG_BtnOK, MSG_BtnOK); }
