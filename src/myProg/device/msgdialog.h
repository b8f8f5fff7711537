// The program's message dialog and file dialog: titles and button captions come from the
// dictionary, the platform dialog itself from the view.
#pragma once

#include <QString>

enum : int {
    MSG_Warning = 0, MSG_Error = 1, MSG_Information = 2, MSG_Confirmation = 3, MSG_Custom = 4,
};
// Button bits of the button set.
enum : int {
    MSG_BtnYes = 1 << 0, MSG_BtnNo = 1 << 1, MSG_BtnOK = 1 << 2, MSG_BtnCancel = 1 << 3,
    MSG_BtnAbort = 1 << 4, MSG_BtnRetry = 1 << 5, MSG_BtnIgnore = 1 << 6, MSG_BtnAll = 1 << 7,
    MSG_BtnNoToAll = 1 << 8, MSG_BtnYesToAll = 1 << 9, MSG_BtnHelp = 1 << 10, MSG_BtnClose = 1 << 11,
};
// Results of the pressed button.
enum : int {
    MSG_ResOK = 1, MSG_ResCancel = 2, MSG_ResAbort = 3, MSG_ResRetry = 4, MSG_ResIgnore = 5,
    MSG_ResYes = 6, MSG_ResNo = 7, MSG_ResClose = 8, MSG_ResHelp = 9, MSG_ResAll = 12,
    MSG_ResNoToAll = 13, MSG_ResYesToAll = 14,
};

// type 0..4, buttons a set of MSG_Btn bits, defaultButton one of them -> result of the pressed
// button (a view without a screen answers the default button's result).
int MSG_Dialog(const QString& text, int type, int buttons, int defaultButton);

// "ok:OK,cancel:Cancel,yes:&Yes,no:&No,abort:&Abort" in the current language.
QString MSG_ButtonCaptions();
// Title of a dialog type in the current language; "" for the custom type.
QString MSG_Title(int type);

// Open dialog for one file type; a start folder that does not exist gives the work folder.
bool UI_SelectFile(const QString& startFolder, const QString& mask, const QString& description,
                   QString& path);

// Click on LB_DevVer: its hint, when there is one, as an information dialog.
void LB_DevVerClick();
