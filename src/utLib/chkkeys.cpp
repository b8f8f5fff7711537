// Keys of the protected files. The built-in values are the defaults of the options file's
// "FileProtection" section, so an installation may use keys of its own while files written
// with the defaults verify and decipher on every other install.
#include "utLib/chkfile.h"

#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/inifile.h"

#include <optional>

namespace {

const char* kSection = "FileProtection";

std::optional<TCHK_KEYS> g_keys;

quint32 readWord(const char* key, quint32 def)
{
    const QString v = OPT_Read(QLatin1String(kSection), QLatin1String(key), FMT_Hex0x(def, 8));
    return STR_IsHex(v) && !STR_RemoveSpaces(v).isEmpty() ? STR_HexToInt(v) : def;
}

TBLK_PARAMS readCipher(const TBLK_PARAMS& def)
{
    QString defText;
    for (quint32 w : def.k)
        defText += FMT_Hex(w, 8);
    const QString v = STR_RemoveSpaces(OPT_Read(QLatin1String(kSection), QStringLiteral("CipherKey"), defText));
    TBLK_PARAMS p = def;
    if (v.size() == 32 && STR_IsHex(v))
        for (int i = 0; i < 4; ++i)
            p.k[i] = STR_HexToInt(v.mid(8 * i, 8));
    p.delta = readWord("CipherDelta", def.delta);
    return p;
}

} // namespace

TCHK_KEYS CHK_DefaultKeys()
{
    TCHK_KEYS k;
    k.dictKey = 0x5A3C96E1u;
    k.dataKey = 0x3B7D1F2Cu;
    k.factorMask = 0xB7u;
    k.cipher.k = {0x6C1B3E5Au, 0x92D4F07Bu, 0x1E8A6C35u, 0xC47B2D91u};
    k.cipher.delta = 0x8D2B4E97u;
    return k;
}

const TCHK_KEYS& CHK_Keys()
{
    if (g_keys)
        return *g_keys;
    static const TCHK_KEYS defaults = CHK_DefaultKeys();
    // Before the environment probe there is no options file to read (and none may be created).
    if (!ENV_Probed())
        return defaults;
    TCHK_KEYS k = defaults;
    k.dictKey = readWord("DictKey", defaults.dictKey);
    k.dataKey = readWord("DataKey", defaults.dataKey);
    k.factorMask = readWord("LineFactorMask", defaults.factorMask) & 0xFFu;
    k.cipher = readCipher(defaults.cipher);
    g_keys = k;
    return *g_keys;
}

void CHK_ResetKeys() { g_keys.reset(); }
