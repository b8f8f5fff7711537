// Test fixture: a program folder in a temporary directory, the simulated device with its
// parameter tables behind the simulated bridge, the link open, a recording view and the protocol
// log's lines, all on the virtual clock with a pinned local time.
#pragma once

#include "myProg/dataset/dataset.h"
#include "sim/simparams.h"
#include "utLib/clock.h"
#include "utLib/uiview.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TSimApp;
class TSimDevice;

class DsSim : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QStringList logged(const QString& part) const;   // log lines containing part
    QStringList memo() const { return view.memo(QStringLiteral("MMO_FirmLog")); }
    QStringList readLines(const QString& path) const;
    QString writeFile(const QString& name, const QStringList& lines) const;
    // The plain lines of a full export (all sections).
    QStringList exportAll();
    QString datasetFolder() const;
    TSimParam& param(int cod);
    // The busy view of a run sends the device state back to 0; the supervision would identify
    // the device again on its next tick.
    void identified();

    QTemporaryDir dir;
    TScopedVirtualClock clock;
    TRecordingView view;
    QStringList log;
    TSimDevice* dev = nullptr;
    TSimApp* app = nullptr;
    TSimParams* tables = nullptr;
};
