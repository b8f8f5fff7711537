// Test bench of the programmer: the real link over the simulated bridge, on the virtual clock,
// with either a pin recorder or the simulated controller behind it.
#pragma once

#include "sim/simbridge.h"
#include "sim/simdevice.h"
#include "sim/simpic.h"
#include "upicLib/pic.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"
#include "utLib/log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <memory>

// Records every CBUS value the host drives; answers reads with levels().
class TPinRecorder : public TSimTarget {
public:
    QVector<quint8> writes;
    QVector<qint64> timesNs;   // when each write reached the pins
    std::function<quint8()> levels = [] { return quint8(0x0F); };
    void uartReceive(const QByteArray&, qint64) override {}
    void cbusChanged(quint8 value, qint64 tNs) override
    {
        writes << value;
        timesNs << tNs;
    }
    quint8 cbusDrivenLevels(qint64) override { return levels(); }
};

class TPicBench {
public:
    explicit TPicBench(TSimTarget* target)
    {
        serResetUnit();
        bridge = std::make_shared<TSimBridge>(target);
        bridge->eeprom = SIMBRIDGE_DeviceImage(QStringLiteral("QRS00001"));
        bridge->enumerate();
        FTDI_RegisterBackend(bridge, true);
        serOpen(QStringLiteral("QRS-480V [QRS00001]"), 0, 500000, 8, 1, 0, 250, 1, 1);
        picResetUnit();
        picInit(nullptr, nullptr, nullptr, 0, 1, 2, 3, 0, 0);
        LOG_SetFile(dir.filePath(QStringLiteral("_protocol_.log")));
    }
    ~TPicBench()
    {
        serClose();
        FTDI_ResetBackends();
        LOG_SetFile(QString());
        picResetUnit();
    }
    bool linkOpen() const { return serValid(); }

    QStringList logLines() const
    {
        QFile f(dir.filePath(QStringLiteral("_protocol_.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QTextStream in(&f);
        in.setAutoDetectUnicode(true);
        QStringList lines;
        while (!in.atEnd())
            lines << in.readLine();
        return lines;
    }

    TScopedVirtualClock clock;
    QTemporaryDir dir;
    std::shared_ptr<TSimBridge> bridge;
};

// The simulated controller behind the bench.
struct TPicChipBench {
    explicit TPicChipBench(const TSimPicConfig& cfg = {},
                           TSimPicConfig::Executive exec = TSimPicConfig::ExecPresent)
        : pic(SIMPIC_Install(dev, cfg)), bench(&dev)
    {
        SIMPIC_SetExecutive(dev.flash, exec);
    }
    TSimDevice dev;
    TSimPic& pic;
    TPicBench bench;
};

// PGD level at each rising PGC edge in a recording.
inline QVector<int> pgdAtRisingEdges(const QVector<quint8>& writes, int from = 0)
{
    QVector<int> bits;
    bool pgc = false;
    for (int i = from; i < writes.size(); ++i) {
        const bool now = (writes[i] & 0x22) == 0x22;
        if (now && !pgc)
            bits << ((writes[i] & 0x04) ? 1 : 0);
        pgc = now;
    }
    return bits;
}

// 16-bit words clocked out most significant bit first.
inline QVector<quint16> wordsMsbFirst(const QVector<int>& bits)
{
    QVector<quint16> words;
    for (int i = 0; i + 16 <= bits.size(); i += 16) {
        quint16 w = 0;
        for (int k = 0; k < 16; ++k)
            w = quint16((w << 1) | bits[i + k]);
        words << w;
    }
    return words;
}
