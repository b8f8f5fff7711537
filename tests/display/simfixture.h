// Test fixture: the simulated device on the virtual clock with the window logic's supervision
// (its sink, the display and key mirror) and a recording view; the device's application is
// wrapped so the tests see every key mask it receives.
#pragma once

#include "sim/simapp.h"
#include "sim/simdevice.h"
#include "utLib/clock.h"
#include "utLib/uiview.h"

#include <gtest/gtest.h>
#include <QStringList>

// Forwards to a simulated application and keeps the payloads of the key command.
struct TKeyRecorder : TSimPersonality {
    TSimApp app;
    QList<QByteArray> masks;
    QByteArray rx;
    void start(TSimDevice& dev, qint64 tNs) override { app.start(dev, tNs); }
    void uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs) override;
    void advanceTo(TSimDevice& dev, qint64 tNs) override { app.advanceTo(dev, tNs); }
    qint64 nextEventNs() const override { return app.nextEventNs(); }
};

class SimWindow : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Window creation's sink, mirror and watches, as the program sets them up.
    void startSupervision();
    TKeyRecorder* recordKeys();
    void runMs(qint64 ms);
    int countLog(const QString& part) const;

    TScopedVirtualClock clock;
    TRecordingView view;
    QStringList log;
    TSimDevice* dev = nullptr;
};
