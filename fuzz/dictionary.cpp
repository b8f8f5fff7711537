// A dictionary file as the program reads it: header check with its checksum, ID validation and
// loading into the item list, then a lookup.
#include "fuzzsupport.h"
#include "udLib/dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FZ_File(QStringLiteral("Dict_Fuzz.txt"), data, size);
    LANG_CheckHeader(path, false);
    LANG_ValidateIds(path, 0, 0xFFFFFFFFu);
    if (LANG_Load(path))
        LANG_Text(0x00000100, QStringLiteral("File"));
    return 0;
}
