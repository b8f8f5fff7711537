// The Language menu: one item per dictionary of the catalogue ("MM_Language00", ...) before the
// six fixed items, the choice of a language from the system locale, the menu captions set from
// the loaded dictionary, and the three display modes (text, IDs, tags).
#pragma once

#include <QString>
#include <QStringList>

// The fixed items of the Language menu, in their order below the language items.
const QStringList& LANG_FixedMenuItems();

// Start-up step: scans "<work folder>Dict" and the built-in dictionaries, fills the menu and
// loads the language of the system locale (locale number, then three-letter code, then the
// first entry).
void LANG_Initialize();

// Item callback of the dictionary: sets the caption of the main-menu item of a message ID.
void LANG_SetCaption(quint32 id, const QString& text);

// Click on a language item: its name ends with its menu position (-1 for an empty name).
void LanguageItemClick(const QString& itemName);
// Loads the catalogue entry and moves the check mark to its item.
void LANG_SelectMenuLanguage(int index);

// The display-mode items: flip their flag, show it as check mark and set every caption anew.
void MM_LanguageTextClick();
void MM_LanguageIDClick();
void MM_LanguageStarClick();

// "About current dictionary": source file name, header line, language name and code list.
void MM_LanguageAboutClick();
void LANG_ShowAbout();
QString LANG_AboutText();
