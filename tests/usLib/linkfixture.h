// A link on the virtual clock over one simulated bridge whose controller side is a small
// scriptable target (records what it gets, echoes, drives pins).
#pragma once

#include "sim/simbridge.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>
#include <limits>
#include <memory>
#include <ostream>

// GoogleTest finds this overload through argument-dependent lookup, so it must stay in QString's
// namespace. Failed comparisons then print readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class TTestTarget final : public TSimTarget {
public:
    bool echo = false;
    QByteArray received;
    QList<qint64> receiveTimes;
    QList<quint8> cbus;
    QList<qint64> cbusTimes;
    quint8 drive = 0x0F;
    // The largest value means that nothing is scheduled. A test sets a time here, and the bytes
    // below, to make the target speak unasked.
    qint64 sendAt = std::numeric_limits<qint64>::max();
    QByteArray sendBytes;

    void uartReceive(const QByteArray& bytes, qint64 tNs) override
    {
        received += bytes;
        receiveTimes << tNs;
        if (echo && host)
            host->uartTransmit(bytes, tNs);
    }
    void cbusChanged(quint8 value, qint64 tNs) override
    {
        cbus << value;
        cbusTimes << tNs;
    }
    quint8 cbusDrivenLevels(qint64) override { return drive; }
    qint64 nextEventNs() const override { return sendAt; }
    void advanceTo(qint64 tNs) override
    {
        if (tNs >= sendAt && host) {
            // The time is saved and cleared before sending, so the event fires once even if
            // sending leads back here. The bytes carry their planned time: due at 5 ms and
            // advanced to 8 ms, they still go out at 5 ms.
            const qint64 t = sendAt;
            sendAt = std::numeric_limits<qint64>::max();
            host->uartTransmit(sendBytes, t);
        }
    }
};

class LinkFixture : public ::testing::Test {
protected:
    // Declared first, so it is in place before the bridge is built and is destroyed after it.
    TScopedVirtualClock clk;
    std::shared_ptr<TSimBridge> bridge = std::make_shared<TSimBridge>();
    TTestTarget target;
    QStringList log;

    void SetUp() override
    {
        serResetUnit();
        FTDI_ResetUnit();
        // The bridge gets its serial number before it is registered and the driver unit is
        // initialized.
        useImage(SIMBRIDGE_DeviceImage(QStringLiteral("FT12AB34")));
        bridge->setTarget(&target);
        FTDI_RegisterBackend(std::shared_ptr<TD2xxBackend>(bridge), true);
        FTDI_Initialize();
        serSetLogEcho([this](const QString& l) { log << l; });
    }

    void TearDown() override
    {
        // The echo captured this fixture, so it is removed before the fixture goes away.
        serSetLogEcho({});
        serResetUnit();
        FTDI_ResetBackends();
        FTDI_Initialize();
        FTDI_ResetUnit();
        serSetSerialDeviceLister({});
    }

    void useImage(const TSimEeprom& img)
    {
        bridge->eeprom = img;
        bridge->enumerate();
    }

    static bool openLink(const QString& name, qint32 rts = 1, qint32 dtr = 1)
    {
        return serOpen(name, 0, 500000, 8, 1, 0, 250, rts, dtr);
    }

    qint64 now() const { return clk.clock.nowNs(); }

    // Log lines without their tick stamp.
    QStringList unstamped() const
    {
        QStringList out;
        for (const QString& l : log) {
            // A stamp is recognized by a dot ahead of the first blank: "1.234 PURGE" becomes
            // "PURGE", while an empty line stays as it is.
            const int blank = l.indexOf(QLatin1Char(' '));
            out << (blank > 0 && l.left(blank).contains(QLatin1Char('.')) ? l.mid(blank + 1) : l);
        }
        return out;
    }
};
