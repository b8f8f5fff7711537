// Firmware images: signatures, version words and colours, imports and the folder scan.
#include "fwfixture.h"

#include "myProg/dataset/dataset.h"
#include "myProg/device/busy.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/fileimport.h"
#include "myProg/shell/startup.h"
#include "uhLib/hexgen.h"
#include "uhLib/ihex.h"
#include "utLib/env.h"
#include "utLib/fmt.h"

namespace {

// A small image holding the given texts as constant data (two characters per instruction),
// from address `at` on.
QStringList signedImage(const QStringList& texts, quint16 at = 0)
{
    // The extended linear address record for upper address 0. Its checksum is the two's complement
    // of the byte sum: 02 + 04 = 06 gives FA.
    QStringList lines{":020000040000FA"};
    for (const QString& t : texts) {
        const std::vector<uint8_t> b = hexgen::TImageBuilder::Text(t.toStdString(), 96);
        // The address runs on from one text to the next, so the texts lie back to back: from 0x200
        // the records start at 0x200, 0x210 and so on. Each record reads 16 whole bytes, so the
        // text's length must be a multiple of 16.
        for (size_t i = 0; i < b.size(); i += 16, at += 16)
            lines << QString::fromStdString(hexgen::Record(0, at, b.data() + i, 16));
    }
    lines << ":00000001FF";
    return lines;
}

// The button caption joins the action word and the image's version with a carriage return, as in
// "FLASH\rG10.32".
QString caption(const TRecordingView& v) { return v.prop("BTN_PicUpdate", TViewProp::Caption).toString(); }

} // namespace

TEST(FwWords, DecisionButtonAndVersionColourFollowTextOrder)
{
    struct Case {
        // Version and SID of the device (d, s), then of the image (i, t). The decision looks at
        // the versions alone and gives RECOVER when either is empty. The button word also weighs
        // the SID: equal versions give UPDATE if the SIDs differ and FLASH if they match. In the
        // text order row '9' sorts after '1', so G9.99 counts as newer than G10.32.
        QString d, s, i, t;
        QString decision, word;
        quint32 brush, font;
        bool bold;
    } cases[] = {
        {"G10.31", "A", "G10.32", "B", "UPGRADE", "UPGRADE", CLR_Lime, CLR_Aqua, false},
        {"G10.32", "A", "G10.31", "B", "DOWNGRADE", "DOWNGRADE", CLR_Red, CLR_Red, false},
        {"G10.32", "A", "G9.99", "B", "UPGRADE", "UPGRADE", CLR_Lime, CLR_Aqua, false},   // text order
        {"G10.32", "A", "G10.32", "B", "UPDATE", "UPDATE", CLR_Aqua, CLR_Yellow, false},
        {"G10.32", "A", "G10.32", "A", "UPDATE", "FLASH", CLR_BtnFace, CLR_MidGreen, true},
        {"G10.32", "", "G10.32", "", "UPDATE", "FLASH", CLR_BtnFace, CLR_Yellow, false},
        {"", "", "G10.32", "B", "RECOVER", "UPGRADE", CLR_Lime, CLR_Aqua, false},
        {"G10.32", "A", "", "", "RECOVER", "DOWNGRADE", CLR_Red, CLR_Red, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.d + " " + c.i).toStdString());
        EXPECT_EQ(FW_RunDecision(c.d, c.i), c.decision);
        const TFW_BUTTON_LOOK b = FW_ButtonLook(c.d, c.s, c.i, c.t);
        EXPECT_EQ(b.word, c.word);
        EXPECT_EQ(b.brush, c.brush);
        const TFW_VERSION_LOOK v = FW_VersionLook(c.d, c.s, c.i, c.t);
        EXPECT_EQ(v.colour, c.font);
        EXPECT_EQ(v.bold, c.bold);
    }
}

TEST(FwSignature, BothStringsNeededAndOnlyStoredBytesSearched)
{
    QString v, s;
    // The blanks around the version in the image are not part of the result.
    EXPECT_TRUE(FW_LinesIdentity(signedImage({"_0xCA97_VERSION= G10.50 ", "_0xCA97_SID=ABC"}), v, s));
    EXPECT_EQ(v, "G10.50");
    EXPECT_EQ(s, "ABC");

    EXPECT_FALSE(FW_LinesIdentity(signedImage({"_0xCA97_VERSION=G10.50"}), v, s));
    EXPECT_EQ(v, "G10.50");   // found alone, still returned
    // The variable still held "ABC" from the call above, so this also shows that a missing SID
    // clears the old value.
    EXPECT_EQ(s, "");

    // The search covers as many bytes as the loader stored, not up to the highest address: data
    // that starts higher up than its own length is not seen.
    EXPECT_FALSE(FW_LinesIdentity(signedImage({"_0xCA97_VERSION=G1", "_0xCA97_SID=1"}, 0x200), v, s));
    QByteArray image(int(HEX_ScanSize), HEX_Blank);
    THEX_LOAD r;
    ASSERT_EQ(hLoadFromTSLHex(signedImage({"_0xCA97_VERSION=G1", "_0xCA97_SID=1"}, 0x100), image, nullptr, 0, 0, HEX_ScanMax, true, r), 0u);
    // The data starts at 0x100 and so ends at 0x100 + r.count. A search of r.count bytes stops
    // 0x100 short of that end and misses part of the signature; adding 0x100 covers all of it.
    EXPECT_FALSE(FW_ReadSignature(image, r.count, v, s));
    EXPECT_TRUE(FW_ReadSignature(image, r.count + 0x100, v, s));
    EXPECT_FALSE(FW_ReadSignature(image, 0, v, s));
}

// FW_LoadedIdentity works from a load already made for the whole image, while FW_LinesIdentity is
// given just the lines. For each case both must agree on the result, the version and the SID;
// which answer they give is not checked here.
TEST(FwSignature, OneLoadFindsWhatTheScanFinds)
{
    const QStringList good = signedImage({"_0xCA97_VERSION=G10.50", "_0xCA97_SID=ABC"});
    // Works on a copy, so each case starts from the same good lines; an index equal to the size
    // appends.
    auto with = [&](int at, const QString& line) { QStringList l = good; l.insert(at, line); return l; };
    const QString beyond = ":020000040220D8";   // linear offset past the programming window
    const QString beyondData = QString::fromStdString(hexgen::Record(0, 0, reinterpret_cast<const uint8_t*>("\1\2"), 2));
    const struct Case {
        const char* name;
        QStringList lines;
    } cases[] = {
        {"whole", good},
        {"written twice", with(1, good[1])},
        {"beyond the window, then fine", with(good.size() - 1, beyond + "\n" + beyondData)},
        {"beyond the window, then broken", QStringList(good.mid(0, good.size() - 1)) << beyond << beyondData << ":0400000102"},
        {"checksum", with(2, ":0400000001020304F0")},
        {"no signature", QStringList{":020000040000FA", ":0400000001020304F2", ":00000001FF"}},
        {"configuration only", QStringList{":0200000401F009", ":0400000001020304F2", ":00000001FF"}},
        {"nothing after the end", with(good.size(), "x")},
        // Bytes beyond the first MiB do not lengthen the search (the signature lies higher up
        // than the scan's own count reaches).
        {"configuration data", [] {
             QStringList l = signedImage({"_0xCA97_VERSION=G1", "_0xCA97_SID=1"}, 0x200);
             const std::vector<uint8_t> fill(255, 0x12);
             l.insert(l.size() - 1, ":0200000401F009");
             // Four records of 255 bytes add 1020 bytes at upper address 0x01F0. The signature
             // ends 0x200 (512) bytes beyond its own length, so if these bytes were counted the
             // search would reach it and the two ways would disagree.
             for (int k = 0; k < 4; ++k)
                 l.insert(l.size() - 1, QString::fromStdString(hexgen::Record(0, quint16(k * 255), fill.data(), 255)));
             return l;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringView> views;
        // One case inserts two records as a single string with a line break; joining and splitting
        // makes them separate lines.
        const QStringList lines = c.lines.join(u'\n').split(u'\n');
        // The views only point into the strings of lines, which must therefore outlive them.
        for (const QString& l : lines)
            views << l;
        THexImage image(HEX_ImageSize);
        THEX_LOAD r;
        const quint32 code = hLoadFromTSLHex(views, image, 0, 0, HEX_ImageMax, false, r);
        QString v1, s1, v2, s2;
        EXPECT_EQ(FW_LoadedIdentity(views, image, code, r, v1, s1), FW_LinesIdentity(lines, v2, s2));
        EXPECT_EQ(v1, v2);
        EXPECT_EQ(s1, s2);
    }
}

TEST_F(FwSim, BuiltInImageBecomesCurrentAtStartUp)
{
    FW_Initialize();
    EXPECT_EQ(FW_Current().version, "G10.32");
    // The expected SID is computed from the generator's built-in image, so it need not be updated
    // here when that image changes.
    EXPECT_EQ(FW_Current().sid, QString::fromStdString(hexgen::Sid(hexgen::BuiltIn())));
    EXPECT_TRUE(FW_Current().fileName.isEmpty());
    EXPECT_EQ(caption(view), "FLASH\rG10.32");
    EXPECT_TRUE(logged("inf=<G10.32> sid=<" + FW_Current().sid + ">"));

    // What the identity panel shows for an older device.
    TDEVICE_INFO older;
    older.vers = "G10.31";
    older.sid = "X";
    FW_ShowVersion(older);
    FW_ShowUpdateButton(older);
    EXPECT_EQ(caption(view), "UPGRADE\rG10.32");
    EXPECT_EQ(view.prop("SHP_Update", TViewProp::BrushColor).toUInt(), CLR_Lime);
    EXPECT_EQ(view.prop("LB_DevVer", TViewProp::FontColor).toUInt(), CLR_Aqua);
    EXPECT_FALSE(view.prop("LB_DevVer", TViewProp::FontBold).toBool());
    // Drops the comparison with the older device: the word returns to FLASH and the colour to the
    // plain button face, while the image's version stays.
    FW_ResetUpdateButton();
    EXPECT_EQ(caption(view), "FLASH\rG10.32");
    EXPECT_EQ(view.prop("SHP_Update", TViewProp::BrushColor).toUInt(), CLR_BtnFace);
}

// The rows share one current image and depend on their order. Refused files leave G10.32 in place,
// NEW.TXT raises it to G10.40, and older.hex then takes it down to G10.31 because it does not ask
// for newer firmware only.
TEST_F(FwSim, ImportClassifiesFilesAndTakesNewerFirmware)
{
    FW_Initialize();
    const QStringList g40 = FW_GeneratedLines("G10.40");
    QStringList notFirst = g40;
    notFirst.removeFirst();   // valid HEX, but not opened by the linear address record of 0
    struct Case {
        QString name;
        QStringList lines;
        bool newerOnly;
        bool ok;
        QString current;
    } cases[] = {
        {"old.txt", FW_GeneratedLines("G10.31"), true, true, "G10.32"},   // not newer: declined, still OK
        {"noext", g40, false, false, "G10.32"},
        {"image.dat", g40, false, false, "G10.32"},
        {"nolinear.hex", notFirst, false, false, "G10.32"},
        {"versiononly.hex", signedImage({"_0xCA97_VERSION=G10.50"}), false, false, "G10.32"},
        {"garbage.txt", {"hello", "world"}, false, false, "G10.32"},
        {"NEW.TXT", g40, true, true, "G10.40"},
        {"older.hex", FW_GeneratedLines("G10.31"), false, true, "G10.31"},   // newer-only off: any version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = writeFile(c.name, c.lines);
        // The result says whether the file was accepted as firmware, not whether it became
        // current: old.txt returns true although G10.32 stays.
        EXPECT_EQ(FW_ImportFile(path, c.newerOnly), c.ok);
        EXPECT_EQ(FW_Current().version, c.current);
        EXPECT_EQ(memo().last(), "ImportFile \"" + path + "\" " + (c.ok ? "OK" : "FAILED"));
    }
    EXPECT_EQ(FW_Current().fileName, dir.filePath("older.hex"));
    EXPECT_EQ(caption(view), "FLASH\rG10.31");
    EXPECT_EQ(view.prop("LB_DevVer", TViewProp::FontColor).toUInt(), CLR_WindowText);
}

TEST_F(FwSim, DatasetFilesPassThroughTheImportUnwrapped)
{
    FW_Initialize();
    const QStringList plain = {"QRS480V parameter list; version=2026", "1000;x;1"};
    const QString p = writeFile("QRS480V_PRM_plain.txt", plain);
    const QString w = writeFile("QRS480V_PRM_protected.txt", DS_Protect(plain));
    QStringList broken = DS_Protect(plain);
    broken[1][5] = broken[1][5] == 'A' ? 'B' : 'A';
    const QString b = writeFile("QRS480V_PRM_broken.txt", broken);

    // No device connected: recognised, nothing imported.
    for (const QString& file : {p, w, b}) {
        const TFILE_IMPORT_RESULT r = FW_ImportFileResult(file, false);
        EXPECT_EQ(r.accepted, file != b);
        EXPECT_FALSE(r.dataset.has_value());
    }
    EXPECT_EQ(FW_Current().version, "G10.32");

    // With the device identified the lines go on to the dataset import.
    start();
    devWatch.cur = devWatch.prev = 1;
    const TFILE_IMPORT_RESULT r = FW_ImportFileResult(w, false);
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(r.dataset.has_value());
}

TEST_F(FwSim, ImportDuringALongOperationOnlyCountsAsAbort)
{
    FW_Initialize();
    const QString path = writeFile("NEW.txt", FW_GeneratedLines("G10.40"));
    UI_SetBusyMode(true);
    // Counted after busy mode is on, so the comparison below covers just what the import itself
    // logs, which must be nothing.
    const int lines = int(log.size());
    EXPECT_FALSE(FW_ImportFile(path, false));
    EXPECT_TRUE(UI_AbortRequested);
    EXPECT_EQ(FW_Current().version, "G10.32");
    EXPECT_EQ(int(log.size()), lines);
    UI_SetBusyMode(false);
}

TEST_F(FwSim, FolderScanTriesTheLastFileFirstAndStopsAtTheFirstAccepted)
{
    FW_Initialize();
    const QString a = writeFile("QRS480V_FIRMWARE_G10.31.txt", FW_GeneratedLines("G10.31"));
    const QString b = writeFile("QRS480V_FIRMWARE_G10.40.txt", FW_GeneratedLines("G10.40"));
    // The G10.40 file sorts last and is tried first. Its success ends the scan, so the G10.31 file
    // never appears in the log.
    FW_ScanFolder();
    EXPECT_TRUE(logged("loadFile=<" + b + "> True"));
    EXPECT_FALSE(logged("loadFile=<" + a + ">"));
    EXPECT_EQ(FW_Current().version, "G10.40");

    QFile::remove(b);
    // Without the reset G10.40 would remain current; initialising again brings back the built-in
    // G10.32 for the second scan.
    FW_ResetState();
    FW_Initialize();
    // The checks below must not be met by lines from the first scan.
    log.clear();
    FW_ScanFolder();
    EXPECT_TRUE(logged("loadFile=<" + a + "> True"));   // declined as not newer, but read fine
    EXPECT_EQ(FW_Current().version, "G10.32");
    EXPECT_TRUE(FW_Current().fileName.isEmpty());
}

// An image that becomes current while the device is identified: the panel does not keep the
// comparison with the old image; the device is identified again against the new one.
TEST_F(FwSim, ImportedImageIdentifiesTheConnectedDeviceAgain)
{
    FW_Initialize();
    start();
    SYS_InstallSinks();   // the window's identity panel compares the device with the image
    SUP_Initialize();
    // Runs until the device is identified or 5000 ms have passed, so the assertion after it tells
    // the two apart.
    SUP_RunFor(5000, [] { return devWatch.cur == 1; });
    ASSERT_EQ(devWatch.cur, 1);
    EXPECT_EQ(caption(view), "UPGRADE\rG10.32");

    ASSERT_TRUE(FW_ImportFile(writeFile("QRS480V_FIRMWARE_G10.40.txt", FW_GeneratedLines("G10.40")), false));
    // The import itself ends the identified state and blanks the version label at once, before
    // supervision runs again.
    EXPECT_EQ(devWatch.cur, 0);
    EXPECT_EQ(view.prop("LB_DevVer", TViewProp::Caption).toString(), "");

    SUP_RunFor(5000, [] { return devWatch.cur == 1; });
    EXPECT_EQ(devWatch.cur, 1);
    EXPECT_EQ(view.prop("LB_DevVer", TViewProp::Caption).toString(), "G10.31");
    // The device still holds G10.31, now compared with the imported image instead of the built-in
    // one.
    EXPECT_EQ(caption(view), "UPGRADE\rG10.40");
}

// A device that answers no frame is looked at once: one waiting in its boot loader (an update
// broke off in the application rows) is shown as such, with the button that finishes it; a
// silent application is left as it is. The click mends the device, and its identity comes back.
TEST_F(FwSim, PanelShowsADeviceWaitingInItsBootLoader)
{
    struct Case {
        QStringList broken;   // how the device came to be silent
        bool bootLoader;
    } cases[] = {
        {{"boot.fault.pullAfterRows=5"}, true},
        {{"app.fault.noReply=1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken.join(' ').toStdString());
        TearDown();
        SetUp();
        FW_Initialize();
        start(c.broken);
        if (c.bootLoader) {
            EXPECT_FALSE(UPD_Run());
            restart({"boot.fault.pullAfterRows=0"});
        }
        SYS_InstallSinks();
        SUP_Initialize();
        SYS_FirstFrameShown();   // the window's start, once it has drawn itself
        SUP_RunFor(8000);
        ASSERT_EQ(linkWatch.cur, 1);
        ASSERT_EQ(devWatch.cur, 0);
        const QString ver = view.prop("LB_DevVer", TViewProp::Caption).toString();
        EXPECT_EQ(ver == "BOOT LOADER", c.bootLoader) << ver.toStdString();
        EXPECT_EQ(caption(view), c.bootLoader ? "RECOVER\rG10.32" : "FLASH\rG10.32");
        if (!c.bootLoader)
            continue;
        EXPECT_TRUE(view.prop("LB_DevVer", TViewProp::Hint).toString().contains("update button finishes it"));

        EXPECT_TRUE(UPD_Run());
        EXPECT_TRUE(memo().contains("MODE=<BOOTLOADER>"));
        SUP_RunFor(5000, [] { return devWatch.cur == 1; });
        EXPECT_EQ(devWatch.cur, 1);
        EXPECT_EQ(view.prop("LB_DevVer", TViewProp::Caption).toString(), "G10.32");
        EXPECT_EQ(caption(view), "FLASH\rG10.32");
    }
}
