/*
 * Runs the window logic against a simulated device on a virtual clock, so that time moves only as
 * the tests let it. SetUp resets the shared state before the simulator is installed, and TearDown
 * closes the port before the simulator is removed. Once recordKeys has made the recorder the
 * device's application, it cuts received bytes into frames to collect key payloads and passes the
 * same bytes on to the simulated application.
 */
#include "simfixture.h"

#include "myProg/device/busy.h"
#include "myProg/device/devframe.h"
#include "myProg/device/display.h"
#include "myProg/device/keys.h"
#include "myProg/device/link.h"
#include "myProg/device/notify.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/shell/resetall.h"
#include "myProg/shell/startup.h"
#include "sim/simbackend.h"
#include "usLib/serobj.h"
#include "utLib/log.h"

void TKeyRecorder::uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs)
{
    rx.append(bytes);
    while (rx.size() >= 3) {
        // The length has ten bits: the top two of byte 2 sit above byte 1, so 09 41 gives 0x100 +
        // 9 = 265. The low six bits are the command. Five bytes precede the payload and two follow
        // it.
        const int len = quint8(rx[1]) | ((quint8(rx[2]) & 0xC0) << 2);
        if (len < 7 || rx.size() < len)
            break;
        if ((quint8(rx[2]) & 0x3F) == DEV_CMD_KEYS)
            masks.append(rx.mid(5, len - 7));
        rx.remove(0, len);
    }
    // No frame is shorter than 7 bytes. Such a length would block the loop for good, so the buffer
    // is dropped.
    if (rx.size() >= 3 && (quint8(rx[1]) | ((quint8(rx[2]) & 0xC0) << 2)) < 7)
        rx.clear();
    app.uartReceive(dev, bytes, tNs);
}

void SimWindow::SetUp()
{
    LOG_Reset();
    LOG_SetTap([this](const QString& line) { log.append(line); });
    UI_SetView(&view);
    resetAll();
    DEV_TextList().clear();
    QString error;
    ASSERT_TRUE(SIM_Install(QString(), &error)) << error.toStdString();
    dev = SIM_Device();
    ASSERT_TRUE(dev);
}

void SimWindow::TearDown()
{
    serClose();
    SIM_Uninstall();
    resetAll();
    UI_SetView(nullptr);
    LOG_SetTap(nullptr);
    LOG_Reset();
}

void SimWindow::startSupervision() { SYS_FormCreate(QSize(1280, 1024), QSize(762, 607)); }

TKeyRecorder* SimWindow::recordKeys()
{
    auto rec = std::make_unique<TKeyRecorder>();
    TKeyRecorder* p = rec.get();
    dev->setApplication(std::move(rec));
    // The device owns the recorder; this pointer is valid only as long as it stays the device's
    // application.
    return p;
}

void SimWindow::runMs(qint64 ms) { SUP_RunFor(ms); }

int SimWindow::countLog(const QString& part) const
{
    int n = 0;
    for (const QString& l : log)
        n += l.contains(part) ? 1 : 0;
    return n;
}
