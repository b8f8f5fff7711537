// Test fixture: a program folder in a temporary directory, the simulated device (configured
// through its state keys) behind the simulated bridge, the link open, a recording view and the
// protocol log's lines, all on the virtual clock, whose local time starts at a fixed moment.
#pragma once

#include "sim/simdevice.h"
#include "utLib/clock.h"
#include "utLib/uiview.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TSimBoot;

class FwSim : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and connects the simulated device with these "key=value" settings.
    void start(const QStringList& settings = {});
    // The program ends and a new one opens the device with these settings changed: the device
    // keeps what it holds, and powers up from it.
    void restart(const QStringList& settings);
    void setOption(const QString& section, const QString& key, const QString& value);
    QStringList memo() const { return view.memo(QStringLiteral("MMO_FirmLog")); }
    bool logged(const QString& part) const;
    QString writeFile(const QString& name, const QStringList& lines) const;
    // Every word of program memory and the configuration bytes equal the image's.
    ::testing::AssertionResult flashHolds(const QStringList& lines) const;
    QString deviceVersion();
    void open(const QString& statePath);

    QTemporaryDir dir;
    TScopedVirtualClock clock;
    TRecordingView view;
    QStringList log;
    TSimDevice* dev = nullptr;
    TSimBoot* boot = nullptr;
};

QStringList FW_BuiltInLines();
QStringList FW_GeneratedLines(const QString& version);
