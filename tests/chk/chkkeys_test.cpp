// Keys of the protected files come from the options file, with the built-in values as defaults.
#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/inifile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

struct TKeysFixture {
    QTemporaryDir dir;
    TKeysFixture()
    {
        ENV_Reset();
        CHK_ResetKeys();
    }
    ~TKeysFixture()
    {
        ENV_Reset();
        CHK_ResetKeys();
    }
    void probe()
    {
        TENV_PROBE_INPUT in;
        in.programFile = dir.filePath("Varnoluxe");
        ENV_Probe(in);
    }
};

} // namespace

TEST(ChkKeys, DefaultsBeforeTheProbeAndWrittenIntoAFreshOptionsFile)
{
    TKeysFixture fx;
    const TCHK_KEYS def = CHK_DefaultKeys();
    EXPECT_EQ(CHK_Keys().dictKey, def.dictKey);   // no options file yet: nothing read or created
    EXPECT_NE(def.dictKey, def.dataKey);
    fx.probe();
    const TCHK_KEYS& k = CHK_Keys();
    EXPECT_EQ(k.dataKey, def.dataKey);
    EXPECT_EQ(k.cipher.k, def.cipher.k);
    EXPECT_EQ(INI_ReadDefault(ENV_AppSettings(), "FileProtection", "DictKey", "x"), "0x5A3C96E1");
    EXPECT_EQ(INI_ReadDefault(ENV_AppSettings(), "FileProtection", "CipherKey", "x"),
              "6C1B3E5A92D4F07B1E8A6C35C47B2D91");
}

TEST(ChkKeys, OptionsOverrideAndBadValuesFallBack)
{
    TKeysFixture fx;
    fx.probe();
    TIniFile ini(ENV_AppSettings());
    ini.load();
    ini.write("FileProtection", "DictKey", "0x00000010");
    ini.write("FileProtection", "LineFactorMask", "$1FF");
    ini.write("FileProtection", "DataKey", "not hex");
    ini.write("FileProtection", "CipherKey", "00000001000000020000000300000004");
    ini.write("FileProtection", "CipherDelta", "0x12345");
    ASSERT_TRUE(ini.save());
    CHK_ResetKeys();
    const TCHK_KEYS& k = CHK_Keys();
    EXPECT_EQ(k.dictKey, 0x10u);
    EXPECT_EQ(k.factorMask, 0xFFu);                       // the factor stays below 256
    EXPECT_EQ(k.dataKey, CHK_DefaultKeys().dataKey);
    EXPECT_EQ(k.cipher.k, (std::array<quint32, 4>{1, 2, 3, 4}));
    EXPECT_EQ(k.cipher.delta, 0x12345u);
    EXPECT_EQ(CHK_LineSum("", 3, k.dictKey), 3u * 0x10u);

    // A malformed cipher key keeps the built-in one.
    ini.load();
    ini.write("FileProtection", "CipherKey", "0011");
    ASSERT_TRUE(ini.save());
    CHK_ResetKeys();
    EXPECT_EQ(CHK_Keys().cipher.k, CHK_DefaultKeys().cipher.k);
}
