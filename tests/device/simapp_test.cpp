// The simulated application firmware, spoken to frame by frame without a bridge in between.
#include "myProg/device/devframe.h"
#include "sim/simapp.h"
#include "simlink.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the bridge: it keeps each transmitted frame together with its time in nanoseconds.
struct Host : TSimHostPort {
    QList<QByteArray> frames;
    QList<qint64> times;
    void uartTransmit(const QByteArray& bytes, qint64 t) override { frames.append(bytes); times.append(t); }
};

// Runs a TSimApp directly on a device. Time is the plain number t, passed in with each request, so
// the tests decide how much of it goes by.
struct SimApp : ::testing::Test {
    TSimDevice dev;
    Host host;
    TSimApp* app = nullptr;
    qint64 t = 5'000'000'000;

    void SetUp() override
    {
        auto a = std::make_unique<TSimApp>();
        // The device takes ownership in the next step, so the pointer for the tests is taken
        // before the move.
        app = a.get();
        dev.setApplication(std::move(a));
        dev.attach(&host);
        // The start-up code must be in flash before runApplication, which does not start an
        // application without it.
        flashStartUp(dev.flash);
        dev.runApplication(t);
    }
    // Sends one request and returns the reply frame (empty when none came).
    QByteArray ask(int command, int value, const QByteArray& payload = {})
    {
        return send(DEV_BuildFrame(command, value, payload));
    }
    QByteArray send(const QByteArray& bytes)
    {
        // Clearing the frames makes sure that a reply found below belongs to this request. The
        // times are not cleared, so times.last() is meaningful just after a request that was
        // answered.
        host.frames.clear();
        t += 10'000'000;
        dev.uartReceive(bytes, t);
        return host.frames.isEmpty() ? QByteArray() : host.frames.last();
    }
    // Cuts off start, length and command in front and checksum and end behind: a 7-byte frame
    // leaves 2 bytes of data.
    static QByteArray data(const QByteArray& frame) { return frame.mid(3, frame.size() - 5); }
    // A key stroke is two requests 10 ms apart, the key's mask and then a zero mask for the
    // release.
    void press(quint8 mask)
    {
        ask(0x1D, 0x0102, QByteArray(1, char(mask)));
        ask(0x1D, 0x0102, QByteArray(1, '\0'));
    }
};

} // namespace

TEST_F(SimApp, AnswersKeepAliveWithTheInvertedCommandAndAValidFrame)
{
    const QByteArray r = ask(0x2E, 0);
    ASSERT_EQ(r.size(), 7);
    EXPECT_EQ(quint8(r[0]), 0xF5);
    EXPECT_EQ(quint8(r[1]), 7);
    // The reply carries the command with bit 0x20 flipped, 0x2E becoming 0x0E. The two top bits
    // hold bits 8 and 9 of the length and are zero for a frame of 7 bytes.
    EXPECT_EQ(quint8(r[2]), 0x0E);
    EXPECT_EQ(quint8(r[6]), 0xF8);
    quint8 sum = 0;
    for (char c : r)
        sum = quint8(sum + quint8(c));
    // The checksum is chosen so that the bytes of the whole frame, start and end included, add up
    // to zero modulo 256.
    EXPECT_EQ(sum, 0);
    EXPECT_GT(host.times.last(), t);   // the reply leaves after the request arrived
}

TEST_F(SimApp, MalformedRequestsGetNoReplyAndTheNextGoodFrameIsAnswered)
{
    // A request without payload has 7 bytes: start, length, command, two for the value, checksum
    // and end. Byte 5 is thus the checksum and byte 6 the end mark.
    QByteArray badSum = DEV_BuildFrame(0x2E, 0, {});
    badSum[5] = char(quint8(badSum[5]) + 1);
    EXPECT_TRUE(send(badSum).isEmpty());
    QByteArray badEnd = DEV_BuildFrame(0x2E, 0, {});
    badEnd[6] = 0;
    EXPECT_TRUE(send(badEnd).isEmpty());
    EXPECT_TRUE(send(QByteArray::fromHex("F505000000")).isEmpty());   // too short for a value
    EXPECT_TRUE(ask(0x3F, 0).isEmpty());                               // unknown command

    // Garbage before a frame, and a frame split over two chunks.
    EXPECT_FALSE(send(QByteArray::fromHex("0011") + DEV_BuildFrame(0x2E, 0, {})).isEmpty());
    const QByteArray f = DEV_BuildFrame(0x2E, 0, {});
    // The first three bytes must be kept by the firmware until the rest arrives in the next call.
    EXPECT_TRUE(send(f.left(3)).isEmpty());
    EXPECT_FALSE(send(f.mid(3)).isEmpty());
}

TEST_F(SimApp, IdentityCarriesVersionAndSidFromItsOwnFlash)
{
    // The spaces around the version are not part of it; the reply carries the trimmed text.
    putConstString(dev.flash, 0x2000, "_0xCA97_VERSION= G10.33 ");
    putConstString(dev.flash, 0x2100, "_0xCA97_SID=0123456789ABCDEF0123456789AB");
    // SetUp started the application on a flash without these strings, so it is run again to pick
    // them up.
    dev.runApplication(t);
    QByteArray d = data(ask(0x16, 0x0200));
    // Each BIN_GetU and BIN_GetCounted takes its field off the front of d, so fields of no
    // interest must still be read in their right width.
    BIN_GetU(d, 4);
    BIN_GetU(d, 2);
    BIN_GetU(d, 4);
    const quint32 op = BIN_GetU(d, 4);
    BIN_GetU(d, 2);
    EXPECT_EQ(BIN_GetU(d, 4), 42u);
    EXPECT_EQ(BIN_GetCounted(d, 0), "G10.33");
    EXPECT_EQ(BIN_GetCounted(d, 0), "QRS-480V");
    BIN_GetCounted(d, 0);
    BIN_GetCounted(d, 0);
    BIN_GetU(d, 2);
    EXPECT_EQ(BIN_GetU(d, 2), 2023u);
    EXPECT_EQ(BIN_GetU(d, 2), 7u);
    EXPECT_EQ(BIN_GetCounted(d, 0), "A1");
    EXPECT_EQ(BIN_GetCounted(d, 0), "0123456789ABCDEF0123456789AB");
    // What remains after the SID is ffBits, typeCode, hfBits and sfBits.
    EXPECT_EQ(d.size(), 4 + 2 + 4 + 4);

    // Operating time runs with the clock.
    t += 7'000'000'000;
    QByteArray later = data(ask(0x16, 0x0200));
    // The operating time follows 4 + 2 + 4 = 10 bytes.
    later.remove(0, 10);
    EXPECT_EQ(BIN_GetU(later, 4), op + 7);
}

TEST_F(SimApp, StatusRecordLayout)
{
    QByteArray d = data(ask(0x16, 0x0100, BIN_MakeLE(4, 128)));
    EXPECT_EQ(BIN_GetU(d, 4), 0x19670006u);
    d.remove(0, 4 + 1 + 1);
    EXPECT_EQ(BIN_GetU(d, 1) & 3, 1u);   // LED lime
    d.remove(0, 1 + 2 + 1 + 1);
    EXPECT_EQ(BIN_GetCounted(d, 0), QByteArray(6, 0));   // one state byte per key
    QByteArray counters = BIN_GetCounted(d, 0);
    // The operating seconds lie 23 bytes into the counted block of counters.
    counters.remove(0, 1 + 4 + 2 * 5 + 4 + 4);
    EXPECT_EQ(BIN_GetU(counters, 4), app->operatingSeconds(t));
    // Nothing may be left over, so a field added to the record or widened makes this fail.
    EXPECT_TRUE(d.isEmpty());
}

TEST_F(SimApp, HeldKeysShowInTheStatusAndMoveThroughTheMenu)
{
    ask(0x1D, 0x0102, QByteArray(1, 0x04));   // Ok held
    QByteArray d = data(ask(0x16, 0x0100, BIN_MakeLE(4, 128)));
    // These 15 bytes and the flag byte read next are the 16 that come before the key states in
    // StatusRecordLayout.
    d.remove(0, 4 + 4 + 1 + 1 + 1 + 1 + 2 + 1);
    EXPECT_EQ(BIN_GetU(d, 1), 0x04u);         // flags B: held key
    // Mask 0x04 is bit 2, which matches index 2 in the key states.
    EXPECT_EQ(quint8(BIN_GetCounted(d, 0)[2]), 16);   // short press of T2
    ask(0x1D, 0x0102, QByteArray(1, 0x00));

    EXPECT_TRUE(app->screenText(t)[0].startsWith(QStringLiteral("MENU")));
    press(0x20);   // down to "Operating hours"
    press(0x20);   // "Language"
    // Row 0 is the title and the entries start at row 1, so two steps down put the marker \x10 on
    // row 3.
    EXPECT_TRUE(app->screenText(t)[3].startsWith(QStringLiteral("\x10Language")));
    press(0x04);   // Ok: language list
    press(0x20);
    press(0x20);
    press(0x20);   // РУССКИЙ
    press(0x04);
    press(0x01);   // Esc back to the menu, titled in Russian now
    EXPECT_TRUE(app->screenText(t)[0].startsWith(QStringLiteral("МЕНЮ")));

    const QByteArray r = data(ask(0x19, 0x0100));
    QByteArray rr = r;
    // The display content starts with its size, 20 columns and 4 rows, followed by one byte per
    // character, 80 in all.
    EXPECT_EQ(BIN_GetU(rr, 2), 20u);
    EXPECT_EQ(BIN_GetU(rr, 2), 4u);
    ASSERT_EQ(rr.size(), 80);
    EXPECT_EQ(rr.left(4), QByteArray::fromHex("8C858D9E"));   // МЕНЮ in the device code
}

TEST_F(SimApp, FaultSwitches)
{
    app->faults.wrongCommand = true;
    // A good reply has bit 0x20 flipped, so repeating the request's 0x16 is the fault. The mask
    // takes off the length bits.
    EXPECT_EQ(quint8(ask(0x16, 0x0200)[2]) & 0x3F, 0x16);
    // Assigning an empty set switches the previous fault off, so that each one is tested alone.
    app->faults = {};
    app->faults.badChecksum = true;
    const QByteArray r = ask(0x2E, 0);
    quint8 sum = 0;
    for (char c : r)
        sum = quint8(sum + quint8(c));
    EXPECT_NE(sum, 0);
    app->faults = {};
    app->faults.noReply = true;
    EXPECT_TRUE(ask(0x2E, 0).isEmpty());
    app->faults = {};
    app->faults.delayMs = 300;
    ask(0x2E, 0);
    EXPECT_GE(host.times.last(), t + 300'000'000);
    app->faults = {};
    app->faults.emptyVersion = true;
    QByteArray d = data(ask(0x16, 0x0200));
    // The version follows 4 + 2 + 4 + 4 + 2 + 4 = 20 bytes.
    d.remove(0, 20);
    EXPECT_TRUE(BIN_GetCounted(d, 0).isEmpty());
}

TEST_F(SimApp, FlashInformationAndTheServiceHook)
{
    QByteArray d = data(ask(0x10, 0x0701, BIN_MakeLE(2, 1)));
    EXPECT_EQ(BIN_GetU(d, 2), 1047u);
    EXPECT_EQ(BIN_GetU(d, 4), 0x800u);
    EXPECT_EQ(BIN_GetU(d, 4), 0xFFFu);
    EXPECT_EQ(d.size(), 16);

    int seen = 0;
    // The service is asked first for both commands. It answers 0x0703 itself, and its busy time of
    // 20 ms delays the reply; for 0x0701 it leaves answered false, and the application gives its
    // built-in reply with 1047.
    app->setFlashService([&](TSimApp&, TSimDevice&, quint16 value, const QByteArray&, qint64) {
        ++seen;
        TSimFlashReply r;
        r.answered = value == 0x0703;
        r.data = BIN_MakeLE(2, 1);
        r.busyNs = 20'000'000;
        return r;
    });
    EXPECT_EQ(data(ask(0x10, 0x0703, BIN_MakeLE(4, 0x800))), BIN_MakeLE(2, 1));
    EXPECT_GE(host.times.last(), t + 20'000'000);
    EXPECT_EQ(data(ask(0x10, 0x0701, BIN_MakeLE(2, 1))).left(2), BIN_MakeLE(2, 1047));
    EXPECT_EQ(seen, 2);
}

TEST(SimAppChars, DeviceCodeBothWays)
{
    // А to Я take the 32 codes from 0x80 to 0x9F in alphabetical order, while Ё lies outside that
    // run at 0xCB. ASCII letters keep their codes.
    EXPECT_EQ(SIMAPP_ToDeviceChars(QStringLiteral("°³АЯЁЇёїßa")), QByteArray::fromHex("0105809FCBCFEBEFDF61"));
    EXPECT_EQ(SIMAPP_ToDeviceChars(QStringLiteral("Ë€")), QByteArray("??"));   // no code on the display
    EXPECT_EQ(SIMAPP_FromDeviceChars(QByteArray::fromHex("8081DF01")), QStringLiteral("АБß°"));
}

TEST_F(SimApp, RunsOnlyFromAWholeApplicationAndReportsOnlyWhatItsFlashSays)
{
    const struct {
        const char* what;
        quint32 erase;     // program address whose page is erased, or 0xFFFFFFFF for none
        bool answers;
    } cases[] = {
        {"start-up code and first row, no signature", 0xFFFFFFFF, true},
        {"first row erased (a boot-loader run that broke off)", 0x000000, false},
        {"start-up code erased", TSimDevice::ApplicationBegin, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an erased flash, so a page erased by the case before is back in
        // place.
        dev.flash.bulkErase();
        flashStartUp(dev.flash);
        if (c.erase != 0xFFFFFFFF)
            dev.flash.erasePage(c.erase);
        dev.runApplication(t);
        EXPECT_EQ(dev.run() == TSimDevice::Run::Application, c.answers);
        const QByteArray r = ask(0x16, 0x0200);
        // A missing reply is the expected result where the application must not run, so the record
        // is decoded just for the case that answers.
        ASSERT_EQ(!r.isEmpty(), c.answers);
        if (c.answers) {
            QByteArray d = data(r);
            d.remove(0, 4 + 2 + 4 + 4 + 2 + 4);
            EXPECT_EQ(BIN_GetCounted(d, 0), "");   // no version without its signature
        }
    }
}
