// The simulated device's resident boot loader and the flash service of its application.
//
// The flash service (frame command 0x10 of the running application) erases and rewrites the
// boot-loader rows of the flash model and restarts into the boot loader. The boot loader
// announces itself ("A" + its version), speaks the byte protocol into the flash model (erase the
// application area, rows, configuration bytes; its own rows are never written through it) and
// starts the application, which then reports what its flash holds.
//
// After its start message the boot loader listens for the host's first command for
// CommandWindowNs. The host sends "e" about 250 ms after the restart, well inside the window;
// when nothing comes and the flash holds a complete application, the boot loader starts it, so a
// device whose reset vector leads into the boot loader still comes up by itself. Without a
// complete application (an update broke off) it stays and waits for the host.
//
// State-file keys: firmware (blank, a version such as G10.31, or a HEX file), boot.service,
// boot.version and the fault switches; the flash content is kept across runs.
#pragma once

#include "sim/simdevice.h"

#include <QString>
#include <QStringList>

class TSimState;

struct TSimBootFaults {
    bool silent = false;           // the boot loader never speaks (no start message, no answers)
    bool wrongStart = false;       // the start message does not begin with "A"
    bool eraseTimeout = false;     // "e" is never answered
    bool programTimeout = false;   // rows are written but never acknowledged
    int pullAfterRows = 0;         // > 0: the cable is pulled after that many rows
    bool pullAtFuses = false;      // the cable is pulled when the configuration bytes come
    int ackAtRow = 0;              // > 0: that row's acknowledgement is ackLetter instead of "P"
    char ackLetter = 'P';
    int dropRow = 0;               // > 0: that row is acknowledged but not written
};

class TSimBoot final : public TSimPersonality {
public:
    static constexpr quint32 BootBegin = TSimDevice::BootLoaderBegin;
    static constexpr quint32 BootEnd = TSimDevice::BootLoaderEnd;
    static constexpr int RowBytes = 384;
    static constexpr qint64 PageEraseNs = 20'000'000;   // per erase page
    static constexpr qint64 RowWriteNs = 1'500'000;
    static constexpr qint64 StartupNs = 2'000'000;
    static constexpr qint64 CommandWindowNs = 1'000'000'000;

    quint16 version = 0x0417;
    TSimBootFaults faults;

    int rowsWritten() const { return rows; }
    int starts() const { return startCount; }

    void start(TSimDevice& dev, qint64 tNs) override;
    void uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs) override;
    void advanceTo(TSimDevice& dev, qint64 tNs) override;
    qint64 nextEventNs() const override { return appAtNs; }

private:
    void reply(TSimDevice& dev, char letter, quint16 number, qint64 tNs);

    QByteArray rx;
    qint64 busyUntilNs = 0;   // the boot loader answers one command after the other
    qint64 appAtNs = std::numeric_limits<qint64>::max();
    int rows = 0;
    int startCount = 0;
    bool silent = false;
};

TSimBoot* SIMBOOT_Of(TSimDevice& dev);

// Packed row (three bytes per instruction, two instructions in six bytes) to instruction words.
QVector<quint32> SIMBOOT_Unpack(const QByteArray& packed);

// Programs a HEX image into an erased flash model (program memory and configuration bytes);
// false when the lines do not load.
bool SIMBOOT_LoadImage(TSimFlash& flash, const QStringList& lines, QString* error = nullptr);

// The HEX lines a value of the key "firmware" stands for (empty for "blank"); false with error
// text when it names nothing usable.
bool SIMBOOT_FirmwareLines(const QString& value, QStringList& lines, QString* error = nullptr);

void SIMBOOT_RegisterKeys();
void SIMBOOT_Attach(TSimDevice& dev, TSimState& state);
void SIMBOOT_Save(TSimDevice& dev, TSimState& state);
