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

namespace {

// The progress bar and its caption as the run drew them, each with the virtual time it was drawn.
class TProgressTimeline final : public TRecordingView {
public:
    struct Sample {
        qint64 ns;
        int pos;
        QString left;
    };
    void setProp(const QString& control, TViewProp prop, const QVariant& value) override
    {
        TRecordingView::setProp(control, prop, value);
        if (control != QLatin1String("PB_Flash"))
            return;
        if (prop == TViewProp::ProgressPos)
            samples.append({TIM_Clock().nowNs(), value.toInt(), left});
        else if (prop == TViewProp::Caption)
            left = value.toString();
    }
    // The last drawing at or before t.
    Sample at(qint64 ns) const
    {
        Sample s{0, 0, {}};
        for (const Sample& x : samples)
            if (x.ns <= ns)
                s = x;
        return s;
    }
    QList<Sample> samples;
    QString left;
};

// Seconds in a caption "about N s left" / "about N min left"; -1 without one.
double secondsLeft(const QString& caption)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^about (\\d+) (s|min) left$")).match(caption);
    return m.hasMatch() ? m.captured(1).toDouble() * (m.captured(2) == QLatin1String("min") ? 60 : 1) : -1;
}

} // namespace

// The bar of every path follows the one estimate: never back, half-way at half the estimated
// time, full only after a success, and the time left it shows near the run's real rest.
TEST_F(FwSim, ProgressFollowsTheEstimateOnEveryPath)
{
    struct Case {
        const char* what;
        QStringList settings;
        bool bootLoaderLeft;   // a broken LIVE run left the boot loader waiting
        bool succeeds;
    } cases[] = {
        {"LIVE", {}, false, true},
        {"BOOTLOADER", {}, true, true},
        {"PRIME", {"boot.service=0", "executive=0"}, false, true},
        {"RECOVERY", {"boot.service=0", "executive=1"}, false, true},
        {"RECOVERY, every transfer waited", {"boot.service=0", "executive=1", "bridge.usb.queuedUs=1000"}, false, true},
        {"PRIME, cable pulled in the rows", {"boot.service=0", "executive=0", "bridge.fault.pullAfterPins=100000"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.bootLoaderLeft) {
            start({"boot.fault.pullAfterRows=5"});
            EXPECT_FALSE(UPD_Run());
            restart({"boot.fault.pullAfterRows=0"});
        } else {
            start(c.settings);
        }
        TProgressTimeline bar;
        UI_SetView(&bar);
        const qint64 t0 = clock.clock.nowNs();
        EXPECT_EQ(UPD_Run(), c.succeeds);
        const qint64 t1 = clock.clock.nowNs();
        UI_SetView(&view);
        ASSERT_FALSE(bar.samples.isEmpty());
        const QStringList lines = bar.memo(QStringLiteral("MMO_FirmLog")).filter(QRegularExpression("^estimated duration:\\d+min \\("));
        EXPECT_EQ(lines.size(), 1) << bar.memo(QStringLiteral("MMO_FirmLog")).join('\n').toStdString();
        const QRegularExpressionMatch m = QRegularExpression("estimate=<(\\d+) s>").match(log.filter("estimate=<").value(0));
        ASSERT_TRUE(m.hasMatch());
        const qint64 estimatedNs = m.captured(1).toLongLong() * 1'000'000'000;

        for (int i = 1; i < bar.samples.size(); ++i)
            ASSERT_GE(bar.samples[i].pos, bar.samples[i - 1].pos) << "at " << bar.samples[i].ns / 1e9 << " s";
        const int last = bar.samples.last().pos;
        if (!c.succeeds) {
            EXPECT_LT(last, 1000);
            EXPECT_TRUE(bar.left.isEmpty()) << bar.left.toStdString();
            continue;
        }
        EXPECT_EQ(last, 1000);
        const TProgressTimeline::Sample half = bar.at(t0 + estimatedNs / 2);
        EXPECT_GE(half.pos, 300) << half.ns / 1e9;
        EXPECT_LE(half.pos, 700) << half.ns / 1e9;
        // Half-way through the real run the caption says about the other half.
        const double rest = double(t1 - t0) / 2e9;
        const double said = secondsLeft(bar.at(t0 + (t1 - t0) / 2).left);
        EXPECT_GE(said, 0.5 * rest) << bar.at(t0 + (t1 - t0) / 2).left.toStdString();
        EXPECT_LE(said, 1.6 * rest + 1) << bar.at(t0 + (t1 - t0) / 2).left.toStdString();
        EXPECT_TRUE(bar.left.isEmpty());
    }
}
