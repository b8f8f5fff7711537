// The Help menu's service items: log file, temporary folder, log restart, the logging switch,
// and the About box's text.
#pragma once

#include <QString>

void MM_HelpOpenLogFileClick();
void MM_HelpOpenTempFolderClick();
void MM_HelpZapTempFileClick();
void MMHelpLog1Click();

// The About box (a message dialog of the custom type).
void UI_ShowAbout();

// Program name, version, year range and the maker's lines of the About box.
QString UI_AboutText();
