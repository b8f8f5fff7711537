/*
 * Carries out the shared fixture that puts the tool's link code in front of a simulated device.
 * SetUp installs the simulation and fetches device and bridge, after which a test opens the link
 * and starts either the real simulated application or a scripted one. The scripted one counts
 * requests and sends back prepared chunks, which replyFrame can build.
 */
#include "simlink.h"

#include "myProg/device/link.h"
#include "myProg/device/supervision.h"
#include "myProg/shell/resetall.h"
#include "sim/simapp.h"
#include "sim/simbackend.h"
#include "sim/simbridge.h"
#include "usLib/serobj.h"
#include "utLib/log.h"

void TScriptedFirmware::uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs)
{
    rx.append(bytes);
    while (rx.size() >= 3) {
        // The length has 10 bits, the upper two in the top bits of the command byte. For 300
        // (0x12C) byte 1 is 0x2C and byte 2 holds 0x40, which shifts to 0x100.
        const int len = quint8(rx[1]) | ((quint8(rx[2]) & 0xC0) << 2);
        if (rx.size() < len)
            return;
        // At least one byte is removed, since a length of zero would otherwise keep the loop
        // running forever.
        rx.remove(0, qMax(1, len));
        ++requests;
        if (script.isEmpty())
            continue;
        for (const Chunk& c : script.takeFirst())
            dev.send(c.bytes, tNs + c.delayMs * 1'000'000);
    }
}

QByteArray replyFrame(int code, const QByteArray& data)
{
    QByteArray f = DEV_BuildFrame(code, 0, data);
    f.remove(3, 2);   // replies have no value field
    const int len = int(f.size());
    f[1] = char(len & 0xFF);
    f[2] = char((code & 0x3F) | ((len >> 2) & 0xC0));
    // The checksum byte is zeroed before adding up, so that its negated sum brings the frame to
    // zero modulo 256.
    f[len - 2] = 0;
    quint8 sum = 0;
    for (char c : std::as_const(f))
        sum = quint8(sum + quint8(c));
    f[len - 2] = char(quint8(0 - sum));
    return f;
}

void putConstString(TSimFlash& flash, quint32 addr, const QByteArray& text)
{
    QByteArray b = text;
    b.append('\0');
    if (b.size() % 2)
        b.append('\0');
    // The first character goes into the low byte: "AB" is stored as 0x4241.
    for (int i = 0; i < b.size(); i += 2, addr += 2)
        flash.program(addr, quint8(b[i]) | (quint8(b[i + 1]) << 8));
}

void flashStartUp(TSimFlash& flash)
{
    flash.program(0x000000, 0x040000 | TSimDevice::ApplicationBegin);   // GOTO
    flash.program(0x000002, 0x000000);
    flash.program(TSimDevice::ApplicationBegin, 0x000000);
}

void SimLink::SetUp()
{
    LOG_Reset();
    LOG_SetTap([this](const QString& line) { log.append(line); });
    UI_SetView(&view);
    resetAll();
    QString error;
    ASSERT_TRUE(SIM_Install(QString(), &error)) << error.toStdString();
    dev = SIM_Device();
    bridge = SIM_Bridge();
    ASSERT_TRUE(dev && bridge);
}

void SimLink::TearDown()
{
    // The port is closed while the simulated bridge behind it still exists.
    serClose();
    SIM_Uninstall();
    resetAll();
    UI_SetView(nullptr);
    // The tap captures this fixture, so it must be removed before the fixture is destroyed.
    LOG_SetTap(nullptr);
    LOG_Reset();
}

void SimLink::connect()
{
    LINK_Connect();
    ASSERT_TRUE(serValid());
}

TSimApp* SimLink::runApp()
{
    auto app = std::make_unique<TSimApp>();
    // The device will own the application; the caller just borrows this pointer.
    TSimApp* p = app.get();
    dev->setApplication(std::move(app));
    dev->runApplication(clock.clock.nowNs());
    return p;
}

TScriptedFirmware* SimLink::runScript()
{
    auto fw = std::make_unique<TScriptedFirmware>();
    TScriptedFirmware* p = fw.get();
    dev->setApplication(std::move(fw));
    dev->runApplication(clock.clock.nowNs());
    return p;
}

int SimLink::countLog(const QString& part) const
{
    int n = 0;
    for (const QString& l : log)
        n += l.contains(part) ? 1 : 0;
    return n;
}
