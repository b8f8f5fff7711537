/*
 * Turns loosely given arguments into a TDialogRequest with a type in range, at least one button
 * and a default that belongs to the set, then hands it to the view, whose answer is returned
 * unchanged. Titles and captions are looked up anew for each dialog. The file picker and the
 * version label's click go through the same view, and no state is kept here.
 */
#include "myProg/device/msgdialog.h"

#include "udLib/dictionary.h"
#include "utLib/env.h"
#include "utLib/fil.h"
#include "utLib/uiview.h"

#include <bit>

QString MSG_ButtonCaptions()
{
    return QStringLiteral("ok:") + LANG_Text(0x00030010, QStringLiteral("OK"))
        + QStringLiteral(",cancel:") + LANG_Text(0x00030011, QStringLiteral("Cancel"))
        + QStringLiteral(",yes:") + LANG_Text(0x00030012, QStringLiteral("&Yes"))
        + QStringLiteral(",no:") + LANG_Text(0x00030013, QStringLiteral("&No"))
        + QStringLiteral(",abort:") + LANG_Text(0x00030014, QStringLiteral("&Abort"));
}

QString MSG_Title(int type)
{
    switch (type) {
    case MSG_Warning: return LANG_Text(0x00030017, QStringLiteral("Warnung"));
    case MSG_Error: return LANG_Text(0x00030018, QStringLiteral("Fehler"));
    case MSG_Information: return LANG_Text(0x00030015, QStringLiteral("Informationen"));
    case MSG_Confirmation: return LANG_Text(0x00030016, QStringLiteral("Bestätigen"));
    default: return QString();
    }
}

int MSG_Dialog(const QString& text, int type, int buttons, int defaultButton)
{
    TDialogRequest request;
    request.text = text;
    request.type = (type >= MSG_Warning && type <= MSG_Custom) ? type : MSG_Custom;
    // Bits 0 to 11 are the defined buttons. An empty set becomes OK alone, so the bit counts below
    // never see zero.
    request.buttons = buttons & 0xFFF;
    if (request.buttons == 0)
        request.buttons = MSG_BtnOK;
    // The default travels as a bit index, not a mask: MSG_BtnCancel, 8, becomes 3. One outside the
    // set gives way to the lowest button: Yes and No with OK as default gives 0, Yes.
    const unsigned def = unsigned(defaultButton) & unsigned(request.buttons);
    request.defaultButton = def ? std::countr_zero(def) : std::countr_zero(unsigned(request.buttons));
    request.title = MSG_Title(request.type);
    request.buttonCaptions = MSG_ButtonCaptions();
    return UI_View().messageDialog(request);
}

bool UI_SelectFile(const QString& startFolder, const QString& mask, const QString& description,
                   QString& path)
{
    const QString folder = FIL_FolderExists(startFolder) ? startFolder : ENV_WorkFolder();
    return UI_View().selectFile(folder, mask, description, path);
}

void LB_DevVerClick()
{
    const QString hint = UI_View().prop(QStringLiteral("LB_DevVer"), TViewProp::Hint).toString();
    if (!hint.isEmpty())
        MSG_Dialog(hint, MSG_Information, MSG_BtnOK, MSG_BtnOK);
}
