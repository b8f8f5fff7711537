// Keys of the protected files. Built-in values are the defaults; the options file may carry
// other ones so that an installation can use its own keys.
#include "utLib/chkfile.h"

#include <optional>

namespace {

std::optional<TCHK_KEYS> g_keys;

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
    if (!g_keys)
        g_keys = CHK_DefaultKeys();
    return *g_keys;
}

void CHK_ResetKeys() { g_keys.reset(); }
