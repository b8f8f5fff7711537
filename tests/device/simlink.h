// Test fixture: the simulated device behind its simulated bridge, the link opened as the tool
// opens it, a recording view and the protocol log's lines, all on the virtual clock.
#pragma once

#include "myProg/device/devframe.h"
#include "sim/simdevice.h"
#include "utLib/clock.h"
#include "utLib/uiview.h"

#include <gtest/gtest.h>
#include <QStringList>

class TSimBridge;
class TSimApp;

// A controller that answers each request frame with scripted chunks of raw bytes.
struct TScriptedFirmware : TSimPersonality {
    struct Chunk {
        QByteArray bytes;
        qint64 delayMs = 1;   // after the request's last byte
    };
    QList<QList<Chunk>> script;   // one list per request; requests beyond it get no reply
    int requests = 0;
    QByteArray rx;
    void uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs) override;
};

// A reply frame: start, length, command code, data, checksum, end.
QByteArray replyFrame(int code, const QByteArray& data);

// Writes a constant string the way the firmware image holds it: two characters per instruction.
void putConstString(TSimFlash& flash, quint32 addr, const QByteArray& text);
// The least a firmware needs in flash to start: the reset vector jumping into its start-up code.
void flashStartUp(TSimFlash& flash);

class SimLink : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the link the way the supervision does; the device runs the given firmware.
    void connect();
    TSimApp* runApp();
    TScriptedFirmware* runScript();
    qint64 nowMs() const { return clock.clock.nowNs() / 1'000'000; }
    int countLog(const QString& part) const;

    TScopedVirtualClock clock;
    TRecordingView view;
    QStringList log;
    TSimDevice* dev = nullptr;
    TSimBridge* bridge = nullptr;
};
