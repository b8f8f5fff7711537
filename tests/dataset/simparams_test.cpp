// The simulated parameter and text tables, request by request, and their state across runs.
#include "sim/simapp.h"
#include "sim/simbackend.h"
#include "sim/simdevice.h"
#include "sim/simparams.h"
#include "sim/simstate.h"
#include "utLib/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray le2(int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); }

// Splits a reply into its length-prefixed entries (short forms only: the tables use no others
// below 253 bytes per entry).
QList<QByteArray> entries(QByteArray r)
{
    QList<QByteArray> out;
    while (!r.isEmpty()) {
        // The first byte is the length of the entry. An entry of length 0 still costs its header
        // byte, so the loop below moves on with each pass and comes to an end. The reply is passed
        // by value, which leaves the caller's copy whole.
        const int n = quint8(r[0]);
        out << r.mid(1, n);
        r.remove(0, 1 + n);
    }
    return out;
}

// Needs at least four bytes, as cod follows the 2-byte idx. The casts stop sign extension: 1200 is
// B0 04, and B0 taken as a signed char would spoil the result.
int codOf(const QByteArray& descriptor) { return quint8(descriptor[2]) | (quint8(descriptor[3]) << 8); }

// Sends cod, a one-byte length, the value and a closing zero, then returns the reply for the
// caller to compare. The single length byte limits value to short strings.
QByteArray write(TSimParams& t, int cod, const QByteArray& value)
{
    QByteArray payload = le2(cod);
    payload.append(char(value.size()));
    payload.append(value);
    payload.append('\0');
    QByteArray reply;
    EXPECT_TRUE(t.handle(0x18, 0x0002, payload, reply));
    return reply;
}

} // namespace

TEST(SimParams, CountAndBatchesCoverTheTableInFrameSizedReplies)
{
    TSimParams t;
    QByteArray reply;
    // 0xFFFF in place of an index asks for the number of entries, which comes back as two bytes,
    // low byte first.
    ASSERT_TRUE(t.handle(0x1E, 0x0101, le2(0xFFFF), reply));
    ASSERT_EQ(reply, le2(int(t.params.size())));

    QList<int> cods;
    int requests = 0;
    for (int i = 0; i < t.params.size(); ++requests) {
        ASSERT_TRUE(t.handle(0x1E, 0x0101, le2(i) + le2(int(t.params.size()) - i), reply));
        EXPECT_LE(reply.size(), TSimParams::ReplyMax);
        const QList<QByteArray> got = entries(reply);
        // Has to stop the test: the index advances by the entries received, not by those asked
        // for, so an empty reply would repeat the same request for ever.
        ASSERT_FALSE(got.isEmpty());
        for (const QByteArray& d : got)
            cods << codOf(d);
        i += int(got.size());
    }
    EXPECT_GT(requests, 1);   // the table does not fit one frame
    // Stops on a wrong count, because the loop below indexes the table with positions from cods.
    ASSERT_EQ(cods.size(), t.params.size());
    for (int i = 0; i < cods.size(); ++i)
        EXPECT_EQ(cods[i], t.params[i].cod);

    // The limit holds however many entries are asked for: 50 requested, 2 delivered.
    t.batchLimit = 2;
    ASSERT_TRUE(t.handle(0x1E, 0x0101, le2(0) + le2(50), reply));
    EXPECT_EQ(entries(reply).size(), 2);
}

TEST(SimParams, LookupByIdAnswersUnknownIdsWithAnotherEntry)
{
    TSimParams t;
    QByteArray reply;
    ASSERT_TRUE(t.handle(0x1E, 0x0101, le2(1103) + le2(1), reply));
    ASSERT_EQ(entries(reply).size(), 1);
    EXPECT_EQ(codOf(entries(reply)[0]), 1103);

    ASSERT_TRUE(t.handle(0x1E, 0x0101, le2(1500) + le2(1), reply));   // not in the table
    ASSERT_EQ(entries(reply).size(), 1);
    // An unknown number still gets one well-formed entry, so a caller must compare the cod in the
    // reply with the one it asked for.
    EXPECT_NE(codOf(entries(reply)[0]), 1500);

    // Here handle returns true with an empty reply, which is different from the false that means
    // no reply at all.
    ASSERT_TRUE(t.handle(0x1E, 0x0101, le2(0xFFF0) + le2(1), reply));  // beyond every ID
    EXPECT_TRUE(reply.isEmpty());
}

TEST(SimParams, WritesStoreTheirWayAndMalformedRequestsGetNoReply)
{
    TSimParams t;
    struct Case { int cod; QByteArray sent, stored; };
    // The rows run in order on one table, and each reply carries the stored value, not the one
    // sent. For 1006 the bytes 20 03 are 800, which is cut to 600, sent back as 58 02. The
    // read-only 1103 keeps its 42. A menu entry and an unknown number answer with a lone length
    // byte 0.
    const Case cases[] = {
        {1002, QByteArray("\x07", 1), QByteArray("\x07", 1)},               // as sent
        {1006, QByteArray("\x20\x03", 2), QByteArray("\x58\x02", 2)},       // clamped to 60.0
        {1011, QByteArray("\xC0\xA8\x00\x01", 4), QByteArray("\xC0\xA8\x00\x01\x00", 5)},   // padded
        {1002, QByteArray("\x01\x02", 2), QByteArray("\x01", 1)},           // cut to its length
        {1103, QByteArray("\x01\x00\x00\x00", 4), QByteArray("\x2A\x00\x00\x00", 4)},   // read-only
        {1200, QByteArray("\x00\x00", 2), QByteArray("\xEB\x00", 2)},       // live value, not stored
        {1000, QByteArray("\x01", 1), QByteArray()},                        // menu entry
        {4321, QByteArray("\x01", 1), QByteArray()},                        // unknown
    };
    for (const Case& c : cases) {
        const QByteArray reply = write(t, c.cod, c.sent);
        EXPECT_EQ(reply, QByteArray(1, char(c.stored.size())) + c.stored) << c.cod;
    }
    // The reply alone would not prove the write, so the table itself is looked at too.
    EXPECT_EQ(t.find(1006)->raw, QByteArray("\x58\x02", 2));

    QByteArray reply;
    EXPECT_FALSE(t.handle(0x18, 0x0002, le2(1002), reply));                           // no value
    // The length byte announces 5 bytes but a single one follows, so the request is refused as a
    // whole.
    EXPECT_FALSE(t.handle(0x18, 0x0002, le2(1002) + QByteArray("\x05\x01", 2), reply)); // value cut short
    EXPECT_FALSE(t.handle(0x1E, 0x0101, QByteArray("\x01", 1), reply));
    EXPECT_FALSE(t.handle(0x1E, 0x0103, le2(0xFFFF), reply));

    EXPECT_TRUE(t.handle(0x16, 0x0101, QByteArray("\x01\x00", 2), reply));
    EXPECT_EQ(t.importsFinished, 1);
}

TEST(SimParams, TextTableEntries)
{
    TSimParams t;
    QByteArray reply;
    ASSERT_TRUE(t.handle(0x1E, 0x0102, le2(0xFFFF), reply));
    const int n = quint8(reply[0]) | (quint8(reply[1]) << 8);
    ASSERT_EQ(n, t.texts.size());
    ASSERT_TRUE(t.handle(0x1E, 0x0102, le2(0) + le2(n), reply));
    const QList<QByteArray> got = entries(reply);
    ASSERT_EQ(got.size(), n);
    // The Russian name in the device's Cyrillic codes.
    int russian = -1;
    for (int i = 0; i < t.texts.size(); ++i)
        russian = t.texts[i].key == 0x9013 ? i : russian;
    ASSERT_GE(russian, 0);
    // An entry starts with its key and a 2-byte number. The text comes from offset 4 with its own
    // length byte, 07 for seven characters.
    EXPECT_EQ(got[russian].left(4), le2(0x9013) + le2(4));
    EXPECT_EQ(got[russian].mid(4, 8), QByteArray("\x07\x90\x93\x91\x91\x8A\x88\x89", 8));
    // Index n is one past the last entry, since counting starts at 0.
    ASSERT_TRUE(t.handle(0x1E, 0x0102, le2(n) + le2(1), reply));
    EXPECT_TRUE(reply.isEmpty());
}

TEST(SimParams, ChangedValuesPersistInTheStateFile)
{
    TScopedVirtualClock clock;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sim.json"));
    ASSERT_TRUE(SIM_Install(file));
    // The table belongs to the installed device, so the pointer is fetched again after each
    // SIM_Install and not used once SIM_Uninstall has run.
    TSimParams* t = SIMPARAMS_Of(*SIM_Device());
    ASSERT_TRUE(t);
    write(*t, 1002, QByteArray("\x08", 1));
    ASSERT_TRUE(SIM_Save());
    SIM_Uninstall();

    ASSERT_TRUE(SIM_Install(file));
    t = SIMPARAMS_Of(*SIM_Device());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->find(1002)->raw, QByteArray("\x08", 1));
    EXPECT_EQ(t->find(1004)->raw, t->find(1004)->def);
    EXPECT_EQ(t->changedValues().size(), 1);
    SIM_Uninstall();

    // The serial number follows the device's identity, and an empty table can be chosen.
    TSimState state;
    ASSERT_TRUE(state.load(file));
    ASSERT_TRUE(state.set(QStringLiteral("app.serial"), QStringLiteral("123456")));
    ASSERT_TRUE(state.set(QStringLiteral("params.table"), QStringLiteral("empty")));
    ASSERT_TRUE(state.save());
    ASSERT_TRUE(SIM_Install(file));
    t = SIMPARAMS_Of(*SIM_Device());
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->params.isEmpty());
    SIM_Uninstall();
    state.set(QStringLiteral("params.table"), QStringLiteral("full"));
    state.save();
    ASSERT_TRUE(SIM_Install(file));
    t = SIMPARAMS_Of(*SIM_Device());
    EXPECT_EQ(t->find(1103)->raw, QByteArray("\x40\xE2\x01\x00", 4));
    SIM_Uninstall();
}
