// Identity decoding and the side panel.
#include "simlink.h"

#include "myProg/device/devinfo.h"
#include "myProg/device/link.h"
#include "sim/simapp.h"

namespace {

QByteArray identityReply(quint32 serial, const QByteArray& vers, const QByteArray& featCOD, const QByteArray& sid)
{
    QByteArray r;
    BIN_PutLE(r, 4, 0x11111111);
    BIN_PutLE(r, 2, 0xFFFE);
    BIN_PutLE(r, 4, 77);
    BIN_PutLE(r, 4, 3600 * 12 + 1800);
    BIN_PutLE(r, 2, 5);
    BIN_PutLE(r, 4, serial);
    BIN_PutCounted(r, vers);
    BIN_PutCounted(r, "QRS-480V");
    BIN_PutCounted(r, "HW-C");
    BIN_PutCounted(r, "MB\xC4\x80");   // ANSI characters
    BIN_PutLE(r, 2, 3);
    BIN_PutLE(r, 2, 2023);
    BIN_PutLE(r, 2, 7);
    BIN_PutCounted(r, featCOD);
    BIN_PutCounted(r, sid);
    BIN_PutLE(r, 4, 0xA);
    BIN_PutLE(r, 2, 2);
    BIN_PutLE(r, 4, 0xB);
    BIN_PutLE(r, 4, 0xC);
    return r;
}

} // namespace

TEST(Identity, DecodesEveryFieldInWireOrder)
{
    const TDEVICE_INFO i = DEV_DecodeInfo(identityReply(42, "G10.32", "A1", "0123" "5A3C19E7" "00000000" "40E62700"));
    EXPECT_EQ(i.eBits, 0x11111111u);
    EXPECT_EQ(i.eCod, 0xFFFE);   // read as unsigned 16 bits
    EXPECT_EQ(i.upTime, 77u);
    EXPECT_EQ(i.opTime, 3600u * 12 + 1800);
    EXPECT_EQ(i.features, 5u);
    EXPECT_EQ(i.serial, 42u);
    EXPECT_EQ(i.vers, QStringLiteral("G10.32"));
    EXPECT_EQ(i.proj, QStringLiteral("QRS-480V"));
    EXPECT_EQ(i.hard, QStringLiteral("HW-C"));
    EXPECT_EQ(i.pcbID, QStringLiteral("MBÄ€"));
    EXPECT_EQ(i.pcbIdx, 3);
    EXPECT_EQ(i.prodY, 2023);
    EXPECT_EQ(i.prodM, 7);
    EXPECT_EQ(i.featCOD, QStringLiteral("A1"));
    EXPECT_EQ(i.ffBits, 0xAu);
    EXPECT_EQ(i.typeCode, 2u);
    EXPECT_EQ(i.hfBits, 0xBu);
    EXPECT_EQ(i.sfBits, 0xCu);
    EXPECT_EQ(i.buildID, 0x0123);
    EXPECT_EQ(i.uniqueID, 0x5A3C19E7u);
    EXPECT_EQ(i.stp1, 0u);
    EXPECT_EQ(i.stp2, 0x40E62700u);
    EXPECT_DOUBLE_EQ(i.stamp, 45368.0);   // 2024-03-17
}

TEST(Identity, BuildDataOnlyFromA28DigitSid)
{
    const struct { QByteArray sid; quint16 build; } cases[] = {
        {"0123" "5A3C19E7" "00000000" "40E6270", 0},
        {"0123" "5A3C19E7" "00000000" "40E62700", 0x123},
        {"0123" "5A3C19E7" "00000000" "40E627000", 0},
    };
    for (const auto& c : cases) {
        const TDEVICE_INFO i = DEV_DecodeInfo(identityReply(1, "V", "", c.sid));
        EXPECT_EQ(i.buildID, c.build) << c.sid.constData();
        if (c.build == 0) {
            EXPECT_EQ(i.uniqueID, 0u);
            EXPECT_EQ(i.stamp, 0.0);
            EXPECT_EQ(DEV_BuildText(i), QStringLiteral("BUILD:0,0x00000000,1899-12-30_00:00:00"));
        }
    }
}

TEST(Identity, TextsCannotForgeLinesOrCutThem)
{
    const TDEVICE_INFO i = DEV_DecodeInfo(identityReply(1, QByteArray("G10.32\nresult: OK\x1B[2J"), QByteArray("A\0B", 3),
                                                        QByteArray("\r0123")));
    EXPECT_EQ(i.vers, QStringLiteral("G10.32\\x0Aresult: OK\\x1B[2J"));
    EXPECT_EQ(i.featCOD, QStringLiteral("A\\x00B"));
    EXPECT_EQ(i.sid, QStringLiteral("\\x0D0123"));
}

TEST(Identity, EmptyReplyGivesAnEmptyRecord)
{
    const TDEVICE_INFO i = DEV_DecodeInfo(QByteArray());
    EXPECT_EQ(i.serial, 0u);
    EXPECT_TRUE(i.vers.isEmpty());
    EXPECT_TRUE(i.sid.isEmpty());
}

TEST(Identity, DateTimeFloat)
{
    EXPECT_EQ(DEV_DaysToDateTime(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(DEV_DaysToDateTime(45366.4375), QDateTime(QDate(2024, 3, 15), QTime(10, 30)));
    EXPECT_EQ(DEV_DaysToDateTime(std::nan("")), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

class IdentityPanel : public SimLink {
protected:
    void SetUp() override
    {
        SimLink::SetUp();
        connect();
        flashFirmware(QStringLiteral("G10.32"), QString());
    }
    // A flash holding just what the firmware needs to start and report itself.
    void flashFirmware(const QString& version, const QString& sid)
    {
        dev->flash.bulkErase();
        flashStartUp(dev->flash);
        putConstString(dev->flash, 0x002000, "_0xCA97_VERSION=" + version.toLatin1());
        putConstString(dev->flash, 0x002100, "_0xCA97_SID=" + sid.toLatin1());
        app = runApp();
    }
    QString caption(const char* c) const { return view.prop(QLatin1String(c), TViewProp::Caption).toString(); }
    TSimApp* app = nullptr;
};

TEST_F(IdentityPanel, ShowsTheIdentity)
{
    struct Case { quint32 serial; QString opt; QString sid; QString ser, type, hint; };
    const QString sid28 = QStringLiteral("0123" "5A3C19E7" "00000000" "40E62700");
    const Case cases[] = {
        {42, QStringLiteral("A1"), sid28, QStringLiteral("000042"), QStringLiteral("QRS-480V-QRS-480V-A1-000042"),
         QStringLiteral("BUILD:291,0x5A3C19E7,2024-03-17_00:00:00")},
        {0, QString(), sid28.left(27), QString(), QStringLiteral("QRS-480V-QRS-480V-000000"),
         QStringLiteral("BUILD:0,0x00000000,1899-12-30_00:00:00")},
        // A serial above the signed range stays a positive number.
        {3'000'000'000u, QStringLiteral("B"), sid28 + QLatin1Char('0'), QStringLiteral("3000000000"),
         QStringLiteral("QRS-480V-QRS-480V-B-3000000000"), QStringLiteral("BUILD:0,0x00000000,1899-12-30_00:00:00")},
    };
    for (const Case& c : cases) {
        flashFirmware(QStringLiteral("G10.32"), c.sid);
        app->identity.serial = c.serial;
        app->identity.featCOD = c.opt;
        EXPECT_TRUE(DEV_Identify());
        EXPECT_EQ(caption("LB_DevSer"), c.ser);
        EXPECT_EQ(caption("LB_DevType"), c.type);
        EXPECT_EQ(caption("LB_DevOpt"), c.opt);
        EXPECT_EQ(view.prop(QStringLiteral("LB_DevVer"), TViewProp::Hint).toString(), c.hint);
        EXPECT_EQ(caption("LB_DevPrd"), QStringLiteral("2023.07"));
        EXPECT_EQ(caption("LB_DevVer"), QStringLiteral("G10.32"));
        EXPECT_EQ(caption("LB_DevPcb"), QStringLiteral("QRS480-MB"));
        EXPECT_EQ(caption("LB_DevPrj"), QStringLiteral("QRS-480V"));
        EXPECT_FALSE(caption("LB_DevHrs").isEmpty());
    }
}

TEST_F(IdentityPanel, AnEmptyVersionIsNoIdentity)
{
    app->faults.emptyVersion = true;
    EXPECT_FALSE(DEV_Identify());
    EXPECT_EQ(devLastError, DEV_OK);
    EXPECT_TRUE(caption("LB_DevSer").isEmpty());
    app->faults.emptyVersion = false;
    app->faults.noReply = true;
    EXPECT_FALSE(DEV_Identify());
    EXPECT_EQ(devLastError, DEV_ERR_NOREPLY);
}
