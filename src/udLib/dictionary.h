// Dictionaries: the catalogue of every usable dictionary (files "Dict_*.txt" below a folder and
// the built-in resources "DICT_0000@", "DICT_0001@", ...), loading one of them into the item
// list, and text lookup by 32-bit message ID with a fallback text.
//
// A dictionary is a list of lines: header text, "[language name]", "[code list]",
// "[DICTIONARY]", then entries "XXXXXXXX text" (continuation lines add further lines to the
// text before them), comments, and the checksum trailer of the checksummed-file layer.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Reports one loaded item: (ID, display text) for an ID line, (0, "") for a continuation line.
using TLANG_ITEMPROC = std::function<void(quint32 id, const QString& text)>;

// Fields of a catalogue entry (texts separated by the broken bar, read with STR_GetField).
enum : int {
    LANG_FldSource = 0,  // file path, or resource name + "@"
    LANG_FldHeader = 1,  // line 1 of the dictionary
    LANG_FldName = 2,    // language name shown in the menu
    LANG_FldCodes = 3,   // code list, upper-case
    LANG_FldKey = 4,     // upper-cased file name after its first "_", without extension
};

inline constexpr int LANG_MaxEntries = 100;

// The unit's state; LANG_Reset puts it back to its initial values (tests, re-initialisation).
struct TLANG_STATE {
    QStringList catalogue;
    QStringList items;        // "XXXXXXXX text" or 9 blanks + text for continuation lines
    int selected = -1;
    TLANG_ITEMPROC callback;
    bool verify = true;       // verify dictionary checksums in the header check
    bool autoRepair = false;  // repair failing files once; log "DictionaryLoaded"
    bool showText = true;     // display flags LANG_ShowText, LANG_ShowId, LANG_ShowTag
    bool showId = false;
    bool showTag = false;
};
TLANG_STATE& LANG_State();
void LANG_Reset();

struct TLANG_HEADER {
    bool valid = false;
    QString header;  // line 1
    QString codes;   // bracketed text of line 3, upper-cased
    QString name;    // bracketed text of line 2
};

// Catalogue.
int LANG_Scan(const QString& folder, bool includeResources, TLANG_ITEMPROC callback, bool verify);
int LANG_Count();
QString LANG_Entry(int index);                 // "" beyond the catalogue
QString LANG_CurrentEntry();                   // "-?-" when nothing is selected
int LANG_FindByCode(const QString& code);      // last entry listing the code, else -1

// Sources and checks.
bool LANG_LoadLines(const QString& source, QStringList& lines);
TLANG_HEADER LANG_CheckHeader(const QString& source, bool skipChecksum);
bool LANG_ValidateIds(const QString& source, quint32 lowest, quint32 highest);
bool LANG_Repair(const QString& source);

// Loading.
bool LANG_Select(int index);
bool LANG_Reload();
bool LANG_Load(const QString& source);

// Text of an ID (lines joined by CR) with the display-flag prefixes; the fallback when the
// loaded dictionary lacks the ID or none is loaded. With a list, it receives one line per part.
QString LANG_Text(quint32 id, const QString& fallback, QStringList* lines = nullptr);

void LANG_Finalize();
