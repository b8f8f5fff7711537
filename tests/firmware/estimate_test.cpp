// The update's one estimate beside the runs it estimates, on every path and at both kinds of pin
// transfer: queued back to back (libftdi1) and each one waited for (the vendor library, modelled
// by a queued price equal to the waited one).
#include "fwfixture.h"

#include "myProg/firmware/estimate.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/firmware/update.h"
#include "sim/simbackend.h"
#include "sim/simbridge.h"

#include <QRegularExpression>

namespace {

// The figure the run's estimate gave ("estimate=<N s> ..." in the protocol log) and its pin
// transfers; -1 when there is none.
qint64 estimated(const QStringList& log, const char* what)
{
    const QRegularExpression re(QStringLiteral("estimate=<(\\d+) s>.* about (\\d+) pin transfers"));
    for (const QString& l : log) {
        const QRegularExpressionMatch m = re.match(l);
        if (m.hasMatch())
            return m.captured(QString::fromLatin1(what) == QLatin1String("seconds") ? 1 : 2).toLongLong();
    }
    return -1;
}

::testing::AssertionResult near(double estimated, double measured)
{
    if (estimated >= 0.85 * measured && estimated <= 1.15 * measured)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "estimated " << estimated << ", measured " << measured;
}

} // namespace

TEST_F(FwSim, EstimateMatchesTheRunOnEveryPathAndPrice)
{
    const QStringList waited = {"bridge.usb.queuedUs=1000"};
    struct Case {
        const char* what;
        QStringList settings;
        QString useExecutive;
        QString basis;   // what the estimate says it rests on
    } cases[] = {
        {"PRIME, executive written", {"boot.service=0", "executive=0"}, "1", "PRIME through sim: about \\d+ pin transfers, pin transfers queued at 125 us"},
        {"PRIME without executive", {"boot.service=0", "executive=0"}, "0", "PRIME through sim: .*queued at 125 us"},
        {"RECOVERY", {"boot.service=0", "executive=1"}, "1", "RECOVERY through sim: .*queued at 125 us"},
        {"PRIME, every transfer waited", QStringList{"boot.service=0", "executive=0"} + waited, "1", "PRIME .*each pin transfer waited for, 1000 us"},
        {"RECOVERY, every transfer waited", QStringList{"boot.service=0", "executive=1"} + waited, "1", "RECOVERY .*each pin transfer waited for, 1000 us"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start(c.settings);
        setOption("Flash", "UseExecutive", c.useExecutive);
        const qint64 t0 = clock.clock.nowNs();
        EXPECT_TRUE(UPD_Run());
        const double seconds = double(clock.clock.nowNs() - t0) / 1e9;
        EXPECT_TRUE(near(double(estimated(log, "seconds")), seconds));
        EXPECT_TRUE(near(double(estimated(log, "transfers")), SIM_Bridge()->pinTransfers));
        // The run's line says it once, in minutes rounded up, with what it rests on.
        const QStringList lines = memo().filter(QRegularExpression("^estimated duration:\\d+min \\(" + c.basis + "\\)$"));
        EXPECT_EQ(lines.size(), 1) << memo().join('\n').toStdString();
    }
}

// The paths without pin traffic: LIVE, and the boot loader a broken update left behind.
TEST_F(FwSim, EstimateMatchesTheRunsThroughTheBootLoader)
{
    TUPD_WORK work;
    work.imageTextLen = FW_TextLength(FW_BuiltInLines());
    for (TUPD_PATH path : {TUPD_PATH::Live, TUPD_PATH::BootLoader}) {
        SCOPED_TRACE(UPD_PathName(path).toStdString());
        TearDown();
        SetUp();
        start(path == TUPD_PATH::Live ? QStringList() : QStringList{"boot.fault.pullAfterRows=5"});
        if (path == TUPD_PATH::BootLoader) {
            EXPECT_FALSE(UPD_Run());
            restart({"boot.fault.pullAfterRows=0"});
        }
        const qint64 t0 = clock.clock.nowNs();
        EXPECT_TRUE(UPD_Run());
        work.path = path;
        const TUPD_ESTIMATE e = UPD_Estimate(work);
        EXPECT_TRUE(near(double(e.seconds), double(clock.clock.nowNs() - t0) / 1e9));
        EXPECT_EQ(e.basis, UPD_PathName(path));
        EXPECT_EQ(e.pinTransfers, 0);
    }
}
