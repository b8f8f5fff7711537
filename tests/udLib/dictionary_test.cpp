// Dictionary catalogue, header and ID checks, repair, loading and lookup.
#include "dictfixture.h"

#include "utLib/fmt.h"

#include <gtest/gtest.h>

namespace {

// Checks how dictionary files become a catalogue and how a selected dictionary is loaded and
// searched. Tests write small files into the fixture's folder, list them with LANG_Scan, load one
// by its index with LANG_Select and then read texts with LANG_Text. A catalogue entry is one
// string, whose fields STR_GetField takes out. The language state is shared by the whole process,
// so every test builds its TDictFixture before it does anything else.
QString source(int index) { return STR_GetField(LANG_Entry(index), LANG_FldSource); }
QString language(int index) { return STR_GetField(LANG_Entry(index), LANG_FldName); }

} // namespace

TEST(DictCatalogue, BuiltInDictionariesCarryValidTrailers)
{
    TDictFixture fx;
    // An empty folder name with the second argument true lists the built-ins alone; the last
    // argument asks for the checksum check, whose outcome the log lines below show.
    ASSERT_EQ(LANG_Scan(QString(), true, nullptr, true), 2);
    EXPECT_EQ(LANG_Entry(0), QString("DICT_0000@¦Dictionary \"German\" V01.00 2014-06-18.du¦Deutsch¦"
                                     "DEA,DEU,DEC,DEL,DES,0X0407,0X0807,0X0C07,0X1007,0X1407¦0000@"));
    EXPECT_EQ(language(1), "English");
    EXPECT_EQ(fx.logWith("Valid=<True>").size(), 2);
    EXPECT_TRUE(fx.logWith("Valid=<False>").isEmpty());

    // Both carry the same 93 IDs.
    QList<QStringList> ids;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(LANG_Select(i));
        QStringList list;
        for (const QString& item : LANG_State().items)
            if (!item.startsWith(' '))
                list << item.left(8);
        ids << list;
    }
    EXPECT_EQ(ids[0].size(), 93);
    // Compares the lists in order, so the two dictionaries must also hold their IDs in the same
    // sequence.
    EXPECT_EQ(ids[0], ids[1]);
}

TEST(DictCatalogue, FilesOverrideBuiltInsAndAreFoundAtAnyDepth)
{
    TDictFixture fx;
    fx.writeDict("Dict/Dict_German.txt", "Deutsch", "DEU", {"00000100 Akte"});
    fx.writeDict("Dict/a/b/Dict_Test.txt", "Test", "TST", {"00000100 Tst"});
    fx.writeDict("Dict/Dict_German2.txt", "Deutsch", "DEU", {"00000100 Zweite"});
    fx.writeDict("Dict/Other.txt", "Other", "OTH", {"00000100 O"});   // not "Dict_*.txt"
    // Four files give two entries: Other.txt does not match the name pattern and Dict_German2.txt
    // repeats a language already listed. The built-in English makes the third.
    ASSERT_EQ(LANG_Scan(fx.dir.filePath("Dict"), true, nullptr, false), 3);

    QStringList names, sources;
    for (int i = 0; i < 3; ++i) {
        names << language(i);
        sources << QFileInfo(source(i)).fileName();
    }
    // The file search lists subfolders first; the first German file stays, the built-in goes.
    EXPECT_EQ(names, (QStringList{"Test", "Deutsch", "English"}));
    EXPECT_EQ(sources, (QStringList{"Dict_Test.txt", "Dict_German.txt", "DICT_0001@"}));
    // Both header lines of this file say Deutsch, so the key GERMAN can only come from the file
    // name.
    EXPECT_EQ(STR_GetField(LANG_Entry(1), LANG_FldKey), "GERMAN");
}

TEST(DictCatalogue, HundredEntriesAtMost)
{
    TDictFixture fx;
    // The number is padded to three digits so that name order equals number order; unpadded, L10
    // would sort before L2 and the last entry would be another one.
    for (int i = 0; i < 101; ++i)
        fx.writeDict(QString("Dict_L%1.txt").arg(i, 3, 10, QChar('0')), QString("Lang%1").arg(i), "XXX",
                     {"00000100 x"});
    EXPECT_EQ(LANG_Scan(fx.dir.path(), false, nullptr, false), 100);
    EXPECT_EQ(language(99), "Lang99");     // the files sort as L000 .. L100
    // All files share the code XXX and the last match wins, which is index 99 of the entries 0 to
    // 99; Lang100 is the file left out.
    EXPECT_EQ(LANG_FindByCode("XXX"), 99);
}

TEST(DictHeader, RulesOfTheFirstFourLines)
{
    TDictFixture fx;
    // The first case fails on its line count alone: the second has the same four header lines and
    // passes with an empty fifth. The marker is compared without regard to case, but blanks inside
    // its brackets are refused.
    struct { QStringList lines; bool valid; } cases[] = {
        {{"Dictionary \"A\"", "[A]", "[AAA]", "[DICTIONARY]"}, false},               // four lines
        {{"Dictionary \"A\"", "[A]", "[AAA]", "[dictionary]", ""}, true},
        {{"Dictionary \"A\"", "[A]", "[AAA]", "[ Dictionary ]", ""}, false},
        {{"Dictionary \"A\"", "[]", "[AAA]", "[DICTIONARY]", ""}, false},            // no name
        {{"Dictionary \"A\"", "[A]", "[AA]", "[DICTIONARY]", ""}, false},            // short codes
        {{"", "[A]", "[AAA]", "[DICTIONARY]", ""}, false},                           // no header
        {{"H", "x[Name]y", "[dea, 0x0407]", "[DICTIONARY]", "CheckSum=<0>"}, true},
    };
    for (const auto& c : cases) {
        // Written unstamped, because stamping would change the lines under test. Each round
        // overwrites the same file.
        const QString path = fx.write("Dict_H.txt", c.lines, false);
        const TLANG_HEADER h = LANG_CheckHeader(path, true);
        EXPECT_EQ(h.valid, c.valid) << c.lines.join(" | ").toStdString();
    }
    // The file still holds the last case, so its name is what stands between the brackets, without
    // the x and y around them, and its codes come back in upper case.
    const TLANG_HEADER h = LANG_CheckHeader(fx.dir.filePath("Dict_H.txt"), true);
    EXPECT_EQ(h.name, "Name");
    EXPECT_EQ(h.codes, "DEA, 0X0407");
    EXPECT_FALSE(LANG_CheckHeader(fx.dir.filePath("missing.txt"), true).valid);
}

TEST(DictHeader, ChecksumIsVerifiedOnlyWhenAsked)
{
    TDictFixture fx;
    const QString good = fx.writeDict("Dict_Good.txt", "Good", "GOO", {"00000100 x"});
    QStringList lines = TDictFixture::header("Bad", "BAD") << "00000100 x";
    CHK_Stamp(lines, CHK_Keys().dictKey);
    // Index 4 is the first entry, right after the four header lines.
    lines[4] = "00000100 y";                                   // edited after stamping
    // A fresh stamp here would make the edited text valid again, so stamping is switched off.
    const QString bad = fx.write("Dict_Bad.txt", lines, false);

    EXPECT_EQ(LANG_Scan(fx.dir.path(), false, nullptr, true), 1);
    EXPECT_EQ(source(0), good);
    EXPECT_EQ(fx.logWith("_DictFile=<" + bad + "> Valid=<False>").size(), 1);
    EXPECT_EQ(fx.logWith("_DictFile=<" + good + "> Valid=<True>").size(), 1);
    EXPECT_TRUE(LANG_CheckHeader(bad, true).valid);            // skip-checksum
    // The same folder without the checksum check: the edited file is now listed as well.
    EXPECT_EQ(LANG_Scan(fx.dir.path(), false, nullptr, false), 2);
}

TEST(DictIds, ValidationLogsEveryError)
{
    TDictFixture fx;
    const QString path = fx.writeDict("Dict_V.txt", "V", "VVV",
                                      {"00000005 low", "00000100 a", "00000100 b", "00000100 c",
                                       "// 00000001 in a comment", "FFFFFFFF high", "00000101 d"});
    // One ID below 0x10, one above 0x1000 and three for the repeated 00000100 make the five errors
    // expected below. The ID in the comment line would be too low as well, but is not counted.
    EXPECT_FALSE(LANG_ValidateIds(path, 0x10, 0x1000));
    EXPECT_EQ(fx.logWith(" ID too low=<00000005>").size(), 1);
    EXPECT_EQ(fx.logWith(" ID too high=<FFFFFFFF>").size(), 1);
    EXPECT_EQ(fx.logWith(" DoubleID=<00000100>").size(), 3);   // three equal IDs
    EXPECT_EQ(fx.logWith(" Dict errors=<").value(0), " Dict errors=<5>");
    fx.log.clear();
    // The widest range takes both outer IDs, FFFFFFFF included since the upper bound belongs to
    // the range, and leaves the three double IDs.
    EXPECT_FALSE(LANG_ValidateIds(path, 0, 0xFFFFFFFFu));
    EXPECT_EQ(fx.logWith(" Dict errors=<3>").size(), 1);
}

TEST(DictRepair, AutoRepairStampsSoundFilesOnly)
{
    TDictFixture fx;
    LANG_State().autoRepair = true;
    const QString stale = fx.writeDict("Dict_Stale.txt", "Stale", "STA", {"00000100 edited"}, false);
    const QString twice = fx.writeDict("Dict_Twice.txt", "Twice", "TWI", {"00000100 a", "00000100 b", "00000101 c"}, false);

    // Neither file has a stamp. The scan checks the IDs first: Stale passes, is stamped on disk
    // and listed, while Twice repeats 00000100 and stays out.
    EXPECT_EQ(LANG_Scan(fx.dir.path(), false, nullptr, true), 1);
    EXPECT_EQ(source(0), stale);
    EXPECT_EQ(fx.logWith(" ValidateFile=<" + stale + ">").size(), 1);
    QStringList lines;
    // Reads the file back from disk, since being listed alone would not show that the stamp was
    // saved.
    ASSERT_TRUE(CHK_ReadLines(stale, lines));
    EXPECT_TRUE(CHK_Verify(lines, CHK_Keys().dictKey));
    ASSERT_TRUE(CHK_ReadLines(twice, lines));
    EXPECT_FALSE(CHK_Verify(lines, CHK_Keys().dictKey));      // not written

    EXPECT_FALSE(LANG_Repair("DICT_0000@"));                  // built-ins are never written
}

TEST(DictLoad, ItemsContinuationsAndCallback)
{
    TDictFixture fx;
    QList<QPair<quint32, QString>> seen;
    // Lines that yield no item: text before the first entry, the bare ID 00000302, the word too
    // short for an entry, the rest of the block comment, and the line with Check Sum in it.
    const QString path = fx.writeDict(
        "Dict_L.txt", "L", "LLL",
        {"ignored before the first entry", "00000300 Hilfe", "         Mehr", "00000301 Eins",
         "00000301 Zwei", "00000302", "00000303 a /* block", "  end of comment */", "00000304 Ende   ",
         "00000305 x // cut", "short", "00000306 Check Sum=<1> is no entry"});
    ASSERT_EQ(LANG_Scan(fx.dir.path(), false, [&](quint32 id, const QString& t) { seen.append({id, t}); }, true), 1);
    ASSERT_TRUE(LANG_Select(0));
    // The second 00000301 does not replace the first; it becomes a continuation, its ID replaced
    // by blanks, so that Zwei follows Eins.
    EXPECT_EQ(LANG_State().items,
              (QStringList{"00000300 Hilfe", "         Mehr", "00000301 Eins", "         Zwei",
                           "00000303 a", "00000304 Ende", "00000305 x"}));
    // Seven calls, as many as there are items. The second stands where the continuation Mehr is
    // and carries ID 0 with an empty text, so a callback must expect ID 0.
    EXPECT_EQ(seen.size(), 7);
    EXPECT_EQ(seen.value(0), qMakePair(0x300u, QString("Hilfe")));
    EXPECT_EQ(seen.value(1), qMakePair(0u, QString()));

    QStringList parts;
    // Continuations are joined with a carriage return, while the list receives the same parts one
    // by one.
    EXPECT_EQ(LANG_Text(0x300, "F", &parts), "Hilfe\rMehr");
    EXPECT_EQ(parts, (QStringList{"Hilfe", "Mehr"}));
    EXPECT_EQ(LANG_Text(0x301, "F"), "Eins\rZwei");
    // An ID without text counts as unknown, so the caller's fallback comes back.
    EXPECT_EQ(LANG_Text(0x302, "F"), "F");
    EXPECT_EQ(LANG_Text(0x304, "F"), "Ende");
}

TEST(DictLoad, SelectionAndCurrentEntry)
{
    TDictFixture fx;
    EXPECT_EQ(LANG_CurrentEntry(), "-?-");
    const QString path = fx.writeDict("Dict_S.txt", "S", "SSS", {"00000100 s"});
    ASSERT_EQ(LANG_Scan(fx.dir.path(), true, nullptr, false), 3);
    // Scanning only fills the list; until LANG_Select succeeds there is no current entry and
    // nothing to reload.
    EXPECT_EQ(LANG_CurrentEntry(), "-?-");
    // Three entries have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_FALSE(LANG_Select(3));
    EXPECT_FALSE(LANG_Reload());
    ASSERT_TRUE(LANG_Select(0));
    EXPECT_EQ(LANG_CurrentEntry(), LANG_Entry(0));
    EXPECT_TRUE(LANG_Reload());

    QFile::remove(path);                       // gone since the scan: nothing stays loaded
    EXPECT_FALSE(LANG_Select(0));
    EXPECT_EQ(LANG_CurrentEntry(), "-?-");
    EXPECT_TRUE(LANG_State().items.isEmpty());
    EXPECT_EQ(LANG_Text(0x100, "fallback"), "fallback");

    LANG_State().autoRepair = true;
    ASSERT_TRUE(LANG_Select(1));
    // The first such line is already this one: the earlier loads of S, made with autoRepair off,
    // logged none. The 94 items are the 93 IDs plus one continuation line.
    EXPECT_EQ(fx.logWith("DictionaryLoaded=<").value(0),
              "DictionaryLoaded=<German> language=<Deutsch> items=<94> file=<DICT_0000@>");
    LANG_Finalize();
    EXPECT_EQ(LANG_Count(), 0);
    EXPECT_EQ(LANG_CurrentEntry(), "-?-");
}

TEST(DictLookup, DisplayFlagPrefixes)
{
    TDictFixture fx;
    QList<QPair<quint32, QString>> seen;
    // The callback handed over here is kept and called again by each LANG_Reload below. It picks
    // out the one ID that the cases look at.
    ASSERT_EQ(LANG_Scan(QString(), true, [&](quint32 id, const QString& t) { if (id == 0x30017) seen.append({id, t}); }, false), 2);
    ASSERT_TRUE(LANG_Select(1));

    TLANG_STATE& st = LANG_State();
    // The columns are the three flags, the lookup of a known ID, the lookup of an unknown one and
    // the text the callback gets. The star marks only texts found in the dictionary. With all
    // flags off a lookup gives an empty string, yet the callback still gets the plain text.
    struct { bool text, id, tag; QString found, unknown, shown; } cases[] = {
        {true, false, false, "Warning", "X", "Warning"},
        {true, true, false, "[00030017]Warning", "[00012345]X", "[00030017]Warning"},
        {true, true, true, "*[00030017]Warning", "[00012345]X", "*[00030017]Warning"},
        {true, false, true, "*Warning", "X", "*Warning"},
        {false, false, false, "", "", "Warning"},
        {false, true, false, "[00030017]", "[00012345]", "[00030017]"},
    };
    for (const auto& c : cases) {
        st.showText = c.text;
        st.showId = c.id;
        st.showTag = c.tag;
        // Emptied before the reload, so that value(0) below is the text of this round and not of
        // an earlier one.
        seen.clear();
        ASSERT_TRUE(LANG_Reload());
        EXPECT_EQ(LANG_Text(0x30017, "W"), c.found);
        QStringList parts;
        EXPECT_EQ(LANG_Text(0x12345, "X", &parts), c.unknown);
        // The list holds exactly one part even when that part is an empty string.
        EXPECT_EQ(parts, QStringList{c.unknown});
        EXPECT_EQ(seen.value(0).second, c.shown);
    }
}

TEST(DictLookup, FindByCode)
{
    TDictFixture fx;
    fx.writeDict("Dict_Swiss.txt", "Schwyzerdütsch", "DES, 0x0807 ", {"00000100 Datei"});
    ASSERT_EQ(LANG_Scan(fx.dir.path(), true, nullptr, false), 3);   // Swiss, German, English
    // Whole codes are compared without regard to case: deu finds German, while DE, only the
    // beginning of its codes, gives -1. Swiss lists DES and 0x0807 too, but the built-in German at
    // index 1 comes later and wins.
    struct { QString code; int index; } cases[] = {
        {"0x0407", 1}, {"0X0407", 1}, {"deu", 1}, {"ENU", 2}, {"0x0409", 2},
        {"0x0807", 1}, {"DES", 1},       // the last listing entry wins
        {"DE", -1}, {"XYZ", -1}, {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LANG_FindByCode(c.code), c.index) << c.code.toStdString();
}
