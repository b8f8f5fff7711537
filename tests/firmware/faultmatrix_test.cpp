// Every fault switch of the simulated device at each step of the three update paths. A run
// either succeeds with the image in flash or ends with a failure and its error: never a success
// line over a failure, never without an end. With the fault cleared, the next run (whichever
// path it takes) leaves the image in flash and the device reports the new version.
#include "fwfixture.h"

#include "myProg/firmware/update.h"
#include "sim/simbackend.h"
#include "sim/simboot.h"
#include "sim/simbridge.h"
#include "sim/simstate.h"

#include <QRegularExpression>

namespace {

enum class TPath { Live, Prime, Recovery };

// A value measured on a healthy run of the same path: share x total - minus.
struct TMeasured {
    enum What { None, PinTransfers, BootLoaderRows, LongWrites } what = None;
    double share = 0;
    int minus = 0;
};

struct TFaultCase {
    const char* name;
    TPath path;
    QStringList fault;   // "key=value"; a value "#" takes the measured number
    TMeasured measured = {};
    const char* error = nullptr;   // the error the run must end with, where only one is right
};

QStringList pathSettings(TPath p)
{
    switch (p) {
    case TPath::Live: return {};
    case TPath::Prime: return {"boot.service=0", "executive=0"};
    case TPath::Recovery: return {"boot.service=0", "executive=1"};
    }
    return {};
}

// Flash-service requests of a LIVE run: 1 and 2 geometry, 3 the erase, 4 to 11 the rows.
const int FlashSteps[] = {0, 1, 2, 3, 4, 11};
const char* const ReplyFaults[] = {"app.fault.noReply=1", "app.fault.badChecksum=1", "app.fault.delayMs=600",
                                   "app.fault.wrongCommand=1"};

// gtest and ctest show a case by its fault.
void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.name << ": " << c.fault.join(' ').toStdString(); }

QList<TFaultCase> cases()
{
    QList<TFaultCase> list;
    // The running application's replies, from a step of the flash service on (0: every frame).
    for (const char* f : ReplyFaults)
        for (int step : FlashSteps)
            list.append({"reply fault", TPath::Live, {f, QStringLiteral("app.fault.fromFlashRequest=%1").arg(step)}});
    for (int step : FlashSteps)
        if (step > 0)
            list.append({"request refused", TPath::Live, {QStringLiteral("app.fault.flashRefuse=%1").arg(step)}});
    // The boot loader, on every path.
    for (TPath p : {TPath::Live, TPath::Prime, TPath::Recovery}) {
        list.append({"boot loader silent", p, {"boot.fault.silent=1"}});
        list.append({"wrong start message", p, {"boot.fault.wrongStart=1"}});
        list.append({"old boot loader", p, {"boot.version=0416"}});
        list.append({"erase time-out", p, {"boot.fault.eraseTimeout=1"}});
        list.append({"program time-out", p, {"boot.fault.programTimeout=1"}});
        list.append({"cable pulled after the first row", p, {"boot.fault.pullAfterRows=1"}});
        list.append({"cable pulled after half the rows", p, {"boot.fault.pullAfterRows=#"}, {TMeasured::BootLoaderRows, 0.5}});
        list.append({"cable pulled before the last row", p, {"boot.fault.pullAfterRows=#"}, {TMeasured::BootLoaderRows, 1.0, 1}});
        list.append({"cable pulled at the configuration bytes", p, {"boot.fault.pullAtFuses=1"}});
        list.append({"wrong letter at the first row", p, {"boot.fault.ackAtRow=1", "boot.fault.ackLetter=B"}});
        list.append({"wrong letter at half the rows", p, {"boot.fault.ackAtRow=#", "boot.fault.ackLetter=F"}, {TMeasured::BootLoaderRows, 0.5}});
        list.append({"wrong letter at the last row", p, {"boot.fault.ackAtRow=#", "boot.fault.ackLetter=B"}, {TMeasured::BootLoaderRows, 1.0}});
        list.append({"last row acknowledged, not written", p, {"boot.fault.dropRow=#"}, {TMeasured::BootLoaderRows, 1.0}});
        // The last long write is the boot loader's last row: the bridge takes a packet of it.
        list.append({"last row cut short", p, {"bridge.fault.shortWriteAt=#"}, {TMeasured::LongWrites, 1.0}, "ERROR(806)=<FLUSHY SEND FAILED 70"});
    }
    // The programming port.
    for (TPath p : {TPath::Prime, TPath::Recovery}) {
        list.append({"no controller", p, {"pic.chip=0"}});
        list.append({"WR stuck", p, {"pic.wrstuck=1"}});
        list.append({"cable pulled entering ICSP", p, {"bridge.fault.pullAfterPins=20"}});
        list.append({"cable pulled during the ICSP rows", p, {"bridge.fault.pullAfterPins=#"}, {TMeasured::PinTransfers, 0.5}});
        list.append({"cable pulled during the ICSP fuses", p, {"bridge.fault.pullAfterPins=#"}, {TMeasured::PinTransfers, 0.998}});
        // A weak cell where the in-circuit phase writes: a boot-loader row, the executive (which
        // PRIME writes), the reset vector, a configuration byte.
        list.append({"weak cell in a boot-loader row", p, {"pic.fault.weak=000C40:FFFFFF"}});
        list.append({"weak cell in an executive row", p, {"pic.fault.weak=800040:FFFFFF"}});
        list.append({"weak cell in row 0", p, {"pic.fault.weak=000000:000001"}});
        list.append({"weak cell in a configuration byte", p, {"pic.fault.weak=F80004:000033"}});
    }
    return list;
}

std::string caseName(const ::testing::TestParamInfo<TFaultCase>& info)
{
    static const char* const paths[] = {"Live", "Prime", "Recovery"};
    QString name = QString::fromLatin1(paths[int(info.param.path)]) + QLatin1Char('_')
                   + info.param.fault.join(QLatin1Char('_'));
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return (name + QStringLiteral("_%1").arg(info.index)).toStdString();
}

// Settings that put every key of the fault back to its default.
QStringList cleared(const QStringList& fault)
{
    QStringList out;
    for (const QString& f : fault) {
        const QString key = f.section(QLatin1Char('='), 0, 0);
        out << key + QLatin1Char('=') + SIM_FindKey(key)->defaultValue;
    }
    return out;
}

class FaultMatrix : public FwSim, public ::testing::WithParamInterface<TFaultCase> {
protected:
    // The measured value from a healthy run of the path.
    int measure(const TFaultCase& c)
    {
        start(pathSettings(c.path));
        EXPECT_TRUE(UPD_Run());
        const int total = c.measured.what == TMeasured::PinTransfers ? SIM_Bridge()->pinTransfers
                          : c.measured.what == TMeasured::LongWrites ? SIM_Bridge()->longWrites
                                                                     : boot->rowsWritten();
        TearDown();
        SetUp();
        return qMax(1, int(total * c.measured.share) - c.measured.minus);
    }

    // Exactly one result line, matching the run's outcome; a failure names its error.
    void expectHonestEnd(bool ok)
    {
        const QStringList m = memo();
        const QString all = m.join('\n');
        const bool success = m.contains("RESULT SUCCESS") || m.contains("result:OK");
        const bool failure = !m.filter(QRegularExpression("^RESULT ERROR \\(E\\d+\\)=<")).isEmpty() || m.contains("result:FAIL");
        EXPECT_NE(success, failure) << all.toStdString();
        EXPECT_EQ(ok, success) << all.toStdString();
        EXPECT_EQ(m.contains("FIRMWARE FINISHED"), ok) << all.toStdString();
        EXPECT_EQ(m.contains("FIRMWARE FAILED"), !ok) << all.toStdString();
        if (ok) {
            EXPECT_TRUE(m.filter(QRegularExpression("^ERROR\\(")).isEmpty()) << all.toStdString();
            EXPECT_TRUE(flashHolds(FW_BuiltInLines()));
        } else {
            EXPECT_FALSE(m.filter(QRegularExpression("^ERROR\\(\\d+\\)=<.+>$")).isEmpty()) << all.toStdString();
            // What the device holds now and what to do, once.
            EXPECT_EQ(m.filter(QRegularExpression("^device state: .+")).size(), 1) << all.toStdString();
            EXPECT_EQ(m.filter(QRegularExpression("^to do: .+")).size(), 1) << all.toStdString();
        }
    }
};

TEST_P(FaultMatrix, RunEndsHonestlyAndTheNextRunMendsTheDevice)
{
    const TFaultCase& c = GetParam();
    QStringList fault = c.fault;
    if (c.measured.what != TMeasured::None)
        fault.replaceInStrings(QStringLiteral("=#"), QStringLiteral("=%1").arg(measure(c)));
    SCOPED_TRACE(fault.join(' ').toStdString());
    start(pathSettings(c.path) + fault);

    const qint64 t0 = clock.clock.nowNs();
    const bool ok = UPD_Run();
    EXPECT_LT(clock.clock.nowNs() - t0, 30ll * 60 * 1'000'000'000) << "the run took more than 30 minutes";
    expectHonestEnd(ok);
    if (c.error) {
        EXPECT_FALSE(memo().filter(QString::fromLatin1(c.error)).isEmpty()) << memo().join('\n').toStdString();
    }
    // A bridge that goes away with its cable is named as such, not as the step it broke.
    if (c.fault.first().contains(".fault.pull")) {
        EXPECT_TRUE(memo().contains("ERROR(711)=<BRIDGE LOST>")) << memo().join('\n').toStdString();
    }

    restart(cleared(c.fault));
    EXPECT_TRUE(UPD_Run()) << memo().join('\n').toStdString();
    expectHonestEnd(true);
    EXPECT_EQ(deviceVersion(), "G10.32");
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultMatrix, ::testing::ValuesIn(cases()), caseName);

} // namespace
