// The Language menu over the view seam: items, choice by locale, captions and display modes.
#include "dictfixture.h"

#include "myProg/shell/fileimport.h"
#include "myProg/shell/language.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/uiview.h"

#include <gtest/gtest.h>

#include <QResource>

namespace {

// A program folder in a temporary directory, probed with the given system locale.
struct TLanguageFixture : TDictFixture {
    // The unit under test reaches this view through a plain pointer, so it has to be taken back
    // before the member goes away.
    TRecordingView view;

    explicit TLanguageFixture(const QLocale& locale)
    {
        ENV_Reset();
        TENV_PROBE_INPUT in;
        // Places the program inside the temporary folder, so a file written to its Dict subfolder
        // is found by LANG_Initialize.
        in.programFile = dir.filePath("Varnoluxe");
        in.locale = locale;
        ENV_Probe(in);
        LOG_SetTap([this](const QString& line) { log << line; });   // the reset removed it
        CHK_ResetKeys();
        UI_SetView(&view);
    }
    // Runs before the view and the base fixture are destroyed, so the view is unhooked while it
    // still exists. The environment is reset so the next test does not inherit this folder and
    // locale.
    ~TLanguageFixture()
    {
        UI_SetView(nullptr);
        LANG_Reset();
        ENV_Reset();
        CHK_ResetKeys();
    }

    // A caption nobody has set reads as an empty string here; a test that must tell the two apart
    // asks the view itself.
    QString caption(const QString& item) const { return view.prop(item, TViewProp::Caption).toString(); }
    bool checked(const QString& item) const { return view.prop(item, TViewProp::Checked).toBool(); }
    QStringList mainMenu() const
    {
        return {caption("MM_File"), caption("MM_Language"), caption("MM_Dataset"), caption("MM_Help")};
    }
    QStringList languageItems() const
    {
        QStringList out;
        for (const TMenuItem& m : view.menuItems("MM_Language"))
            out << m.name + '=' + m.caption;
        return out;
    }
};

} // namespace

TEST(LanguageMenu, GermanSystemGetsGermanMenus)
{
    TLanguageFixture fx(QLocale(QLocale::German, QLocale::Germany));
    LANG_Initialize();
    // The item names carry the catalogue index in two digits.
    EXPECT_EQ(fx.languageItems(), (QStringList{"MM_Language00=Deutsch", "MM_Language01=English"}));
    EXPECT_TRUE(fx.checked("MM_Language00"));
    EXPECT_FALSE(fx.checked("MM_Language01"));
    EXPECT_EQ(fx.mainMenu(), (QStringList{"Datei", "Sprache", "Datensatz", "Hilfe"}));
    EXPECT_EQ(fx.caption("MM_DatasetImportSETUP"), "Geräteeinstellungen importieren");
    EXPECT_EQ(fx.caption("MM_LanguageAbout"), "Über die Sprachdatei");
    EXPECT_EQ(fx.logWith("DictionaryLoaded=<German> language=<Deutsch>").size(), 1);
    EXPECT_EQ(LANG_Text(0x30018, "Error"), "Fehler");
    for (const QString& item : LANG_FixedMenuItems())
        EXPECT_FALSE(fx.checked(item)) << item.toStdString();

    // A click on the other language item moves the check mark and sets every caption again.
    fx.view.triggerMenuItem("MM_Language01");
    EXPECT_EQ(fx.mainMenu(), (QStringList{"File", "Language", "Dataset", "Help"}));
    EXPECT_FALSE(fx.checked("MM_Language00"));
    EXPECT_TRUE(fx.checked("MM_Language01"));
}

TEST(LanguageMenu, ChoiceByLocaleNumberThenCodeThenFirstEntry)
{
    // The British number 0x0809 and the Swiss 0x0807 are in the built-in lists. For the United
    // States the file has no 0x0409, so the code ENU decides. French matches neither way and gets
    // the first entry, German.
    struct { QLocale locale; QString file; QString chosen; } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedKingdom), {}, "English"},
        {QLocale(QLocale::German, QLocale::Switzerland), {}, "Deutsch"},
        // The file overrides the built-in English and lists the code but no locale number.
        {QLocale(QLocale::English, QLocale::UnitedStates), "ENU,ENG", "English"},
        {QLocale(QLocale::French, QLocale::France), {}, "Deutsch"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so the file of one case cannot turn up in the next.
        TLanguageFixture fx(c.locale);
        // Must be written before LANG_Initialize, which does the scan.
        if (!c.file.isEmpty())
            fx.writeDict("Dict/Dict_English.txt", "English", c.file, {"00000100 File (own)"});
        LANG_Initialize();
        EXPECT_EQ(STR_GetField(LANG_CurrentEntry(), LANG_FldName), c.chosen) << c.locale.name().toStdString();
        if (!c.file.isEmpty()) {
            // The built-in has the same language name, so only this text proves that the file was
            // loaded.
            EXPECT_EQ(fx.caption("MM_File"), "File (own)");
        }
    }
}

TEST(LanguageMenu, DisplayModesSetCaptionsAtOnce)
{
    TLanguageFixture fx(QLocale(QLocale::German, QLocale::Austria));
    LANG_Initialize();
    // Each click flips one mode and sets the captions again, without a new choice of language.
    MM_LanguageIDClick();
    EXPECT_TRUE(fx.checked("MM_LanguageID"));
    EXPECT_EQ(fx.caption("MM_File"), "[00000100]Datei");
    MM_LanguageStarClick();
    // With both modes on, the star stands before the ID.
    EXPECT_EQ(fx.caption("MM_Help"), "*[00000300]Hilfe");
    // The second click on each item takes its prefix away again.
    MM_LanguageIDClick();
    MM_LanguageStarClick();
    EXPECT_EQ(fx.caption("MM_File"), "Datei");

    // Text off with the other modes clear: captions keep their plain texts, lookups give "".
    MM_LanguageTextClick();
    EXPECT_FALSE(fx.checked("MM_LanguageText"));
    EXPECT_EQ(fx.caption("MM_File"), "Datei");
    EXPECT_EQ(LANG_Text(0x100, "File"), "");
}

TEST(LanguageMenu, AboutShowsTheSelectedEntry)
{
    TLanguageFixture fx(QLocale(QLocale::English, QLocale::Ireland));
    EXPECT_EQ(LANG_AboutText(), "-?-\r\r\r");
    LANG_Initialize();
    MM_LanguageAboutClick();
    ASSERT_EQ(fx.view.dialogs.size(), 1);
    EXPECT_EQ(fx.view.dialogs[0].text,
              "DICT_0001@\rDictionary \"English\" V01.00 2014-06-26.du\rEnglish\r"
              "ENU,ENG,ENA,ENC,ENZ,ENI,ENS,0X0409,0X0809,0X0C09,0X1009,0X1409,0X1809,0X1C09\r\r"
              "The language follows the PC's language at every start; one chosen in this menu holds until the "
              "program ends.");
    EXPECT_EQ(fx.view.dialogs[0].title, "Information");
    EXPECT_EQ(fx.view.dialogs[0].buttons, 1 << 2);
}

TEST(LanguageMenu, NoDictionaryKeepsTheDesignMenu)
{
    // Takes the built-in dictionaries out of the resource system, so the scan finds neither files
    // nor built-ins.
    Q_CLEANUP_RESOURCE(dict);
    {
        // The inner block destroys the fixture before the resource returns. Use only EXPECT in it:
        // a failing ASSERT would leave the test at once and later tests would run without
        // built-ins.
        TLanguageFixture fx(QLocale(QLocale::German, QLocale::Germany));
        LANG_Initialize();
        EXPECT_EQ(LANG_Count(), 0);
        EXPECT_TRUE(fx.view.menuItems("MM_Language").isEmpty());
        // Not valid means the caption was never set, not even to an empty string.
        EXPECT_FALSE(fx.view.prop("MM_File", TViewProp::Caption).isValid());
        EXPECT_EQ(LANG_CurrentEntry(), "-?-");
        EXPECT_EQ(LANG_Text(0x30011, "Cancel"), "Cancel");
    }
    // Registered again for the tests that follow in the same process.
    Q_INIT_RESOURCE(dict);
}
