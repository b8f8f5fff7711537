// Language menu and display modes over the dictionary unit and the view seam.
#include "myProg/shell/fileimport.h"
#include "myProg/shell/language.h"

#include "udLib/dictionary.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/uiview.h"

#include <QFileInfo>

namespace {

struct TCaptionTarget {
    quint32 id;
    const char* item;
};

constexpr TCaptionTarget kCaptions[] = {
    {0x00000100, "MM_File"},
    {0x00000106, "MM_FileQuit"},
    {0x00000200, "MM_Language"},
    {0x00000201, "MM_LanguageText"},
    {0x00000202, "MM_LanguageID"},
    {0x00000203, "MM_LanguageStar"},
    {0x00000204, "MM_LanguageAbout"},
    {0x00000300, "MM_Help"},
    {0x00000301, "MM_HelpAbout"},
    {0x00000303, "MM_HelpOpenLogFile"},
    {0x00000304, "MM_HelpOpenTempFolder"},
    {0x00000305, "MM_HelpZapTempFile"},
    {0x00000400, "MM_Dataset"},
    {0x00000401, "MM_DatasetExport"},
    {0x00000402, "MM_DatasetImportSENSOR"},
    {0x00000403, "MM_DatasetImportSETUP"},
};

// Builds the menu name of a language item, zero-padded to two digits: position 3 gives
// "MM_Language03", 12 gives "MM_Language12". LanguageItemClick reads the position back from the
// last two characters, so the round trip holds for 0 to 99.
QString itemName(int position) { return QStringLiteral("MM_Language%1").arg(position, 2, 10, QChar(u'0')); }

// The flag is a reference into LANG_State, so it must be flipped before LANG_Reload runs; the
// captions would otherwise be rebuilt in the old mode.
void toggleMode(bool& flag, const char* item)
{
    flag = !flag;
    UI_View().setProp(QLatin1String(item), TViewProp::Checked, flag);
    LANG_Reload();
}

} // namespace

const QStringList& LANG_FixedMenuItems()
{
    static const QStringList items{"MM_LanguageSepa1", "MM_LanguageText", "MM_LanguageID",
                                   "MM_LanguageStar", "MM_LanguageSepa2", "MM_LanguageAbout"};
    return items;
}

void LANG_Initialize()
{
    LANG_State().autoRepair = true;
    const int count = LANG_Scan(ENV_WorkFolder() + QStringLiteral("Dict"), true, LANG_SetCaption, false);

    // With an empty catalogue the menu keeps its fixed items only. Item i is built from entry i,
    // so menu position and catalogue index are the same number.
    if (count > 0) {
        QList<TMenuItem> items;
        for (int i = 0; i < count; ++i)
            items.append(TMenuItem{itemName(i), STR_GetField(LANG_Entry(i), LANG_FldName), false});
        UI_View().setMenuItems(QStringLiteral("MM_Language"), items, LanguageItemClick);
    }

    int index = LANG_FindByCode(FMT_Hex0x(ENV_Locale(), 4));
    if (index < 0)
        index = LANG_FindByCode(ENV_Country());
    if (index < 0 && count > 0)
        index = 0;
    // When nothing matched and the catalogue is empty, no language is selected and the captions
    // stay as the window built them.
    if (index >= 0)
        LANG_SelectMenuLanguage(index);
}

// A linear search by ID that stops at the first match. IDs without a row are ignored, so the
// dictionary may hold messages that belong to no menu item.
void LANG_SetCaption(quint32 id, const QString& text)
{
    for (const TCaptionTarget& t : kCaptions) {
        if (t.id == id) {
            UI_Caption(QLatin1String(t.item), text);
            return;
        }
    }
}

void LanguageItemClick(const QString& name)
{
    LANG_SelectMenuLanguage(name.isEmpty() ? -1 : STR_ToInt(name.right(2)));
}

// An index of -1 is passed on to LANG_Select as it is and matches no position below, so it leaves
// every item unchecked.
void LANG_SelectMenuLanguage(int index)
{
    LANG_Select(index);
    // Positions in the menu: the language items first, then the fixed items, which therefore
    // never carry a language's check mark.
    const int count = LANG_Count();
    for (int i = 0; i < count; ++i)
        UI_View().setProp(itemName(i), TViewProp::Checked, i == index);
    const QStringList& fixed = LANG_FixedMenuItems();
    for (int k = 0; k < fixed.size(); ++k)
        UI_View().setProp(fixed.at(k), TViewProp::Checked, count + k == index);
}

void MM_LanguageTextClick() { toggleMode(LANG_State().showText, "MM_LanguageText"); }
void MM_LanguageIDClick() { toggleMode(LANG_State().showId, "MM_LanguageID"); }
void MM_LanguageStarClick() { toggleMode(LANG_State().showTag, "MM_LanguageStar"); }

void MM_LanguageAboutClick() { LANG_ShowAbout(); }

// The four fields are joined by three carriage returns. The "-?-" case ends in three of them as
// well, so the text has four lines either way.
QString LANG_AboutText()
{
    const QString entry = LANG_CurrentEntry();
    if (entry == QLatin1String("-?-"))
        return QStringLiteral("-?-\r\r\r");
    return QStringList{QFileInfo(STR_GetField(entry, LANG_FldSource)).fileName(),
                       STR_GetField(entry, LANG_FldHeader), STR_GetField(entry, LANG_FldName),
                       STR_GetField(entry, LANG_FldCodes)}
        .join(u'\r');
}

void LANG_ShowAbout()
{
    TDialogRequest r;
    // The start-up picks the language from the PC's own every time: a technician who chose
    // another one here learns that it holds for this run only.
    r.text = LANG_AboutText() + QStringLiteral("\r\rThe language follows the PC's language at every start; "
                                               "one chosen in this menu holds until the program ends.");
    r.type = 2;
    r.buttons = 1 << 2;
    r.defaultButton = 2;
    r.title = LANG_Text(0x00030015, QStringLiteral("Information"));
    r.buttonCaptions = QStringLiteral("ok:") + LANG_Text(0x00030010, QStringLiteral("OK"));
    UI_View().messageDialog(r);
}
