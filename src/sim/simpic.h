// The PIC24EP512GP806's programming port as the simulated bridge drives it: MCLR, PGC and PGD on
// CBUS0..2. It decodes the entry keys, the ICSP commands SIX and REGOUT bit by bit from the pin
// edges, executes the instructions the host sends against a model of the data space (W
// registers, TBLPAG, NVM registers, VISI) and the write latches, and runs the NVM operations on
// the flash model with their programming times. With the programming executive in executive
// memory it answers Enhanced ICSP command packets with the busy/ready handshake.
//
// The model checks the host the way the silicon does: programming only clears bits, WR needs the
// unlock sequence immediately before it, table operations need their NOPs, the reset vector must
// be left with three NOPs and a GOTO, an executive answer clocked out too early is garbage.
// Everything the silicon would silently mishandle is also written to violations() so tests can
// say which rule the host broke.
#pragma once

#include "sim/simdevice.h"

#include <QStringList>
#include <QVector>

class TSimState;

struct TSimPicConfig {
    bool chipPresent = true;        // false: nothing answers, every pin reads its pull-up (1)
    quint32 deviceId = 0x183D;
    quint32 revision = 0x4002;
    bool wrStuck = false;           // an NVM operation never completes (WR stays set)
    bool staleWr = false;           // the first NVMCON read after WR is set still shows it clear
    bool keepLatches = false;       // after a row write the latches keep their data (else erased)
    qint64 progpFailAddr = -1;      // the executive fails a PROGP of this row (verify error)
    qint64 weakAddr = -1;           // a weak flash cell: these bits of the word stay 1 when programmed
    quint32 weakMask = 0;
    enum Executive { ExecBlank = 0, ExecPresent = 1, ExecDamaged = 2 };
};

// Programming and command times of the simulated controller (nanoseconds).
struct TSimPicTimes {
    static constexpr qint64 EntryToData = 25'000'000;     // MCLR high after the key to first clock
    static constexpr qint64 MclrLowToKey = 1'000'000;
    static constexpr qint64 BulkErase = 116'000'000;
    static constexpr qint64 PageErase = 23'000'000;
    static constexpr qint64 RowProgram = 1'500'000;
    static constexpr qint64 WordProgram = 60'000;
    static constexpr qint64 ConfigWrite = 20'000'000;
    static constexpr qint64 ExecTurnaround = 12'000;      // command end to busy (PGD high)
    static constexpr qint64 ExecReadyToClock = 15'000;    // ready (PGD low) to first response clock
    static constexpr qint64 ExecProgp = 1'600'000;
    static constexpr qint64 ExecProgc = 20'000'000;
    static constexpr qint64 ExecEraseb = 120'000'000;
    static constexpr qint64 ExecQver = 40'000;
    static constexpr qint64 ExecRead = 200'000;          // READP or CRCP of a row
};

class TSimPic final : public TSimProgrammingPort {
public:
    enum class Mode { Running, Reset, Icsp, Eicsp };

    explicit TSimPic(const TSimPicConfig& config = {});

    void cbusChanged(TSimDevice& dev, quint8 value, qint64 tNs) override;
    quint8 drivenLevels(qint64 tNs) const override;
    bool holdsController() const override { return mode != Mode::Running; }

    TSimPicConfig config;

    // Inspection for tests and diagnostics.
    Mode currentMode() const { return mode; }
    const QStringList& violations() const { return faults; }
    void clearViolations() { faults.clear(); }
    quint16 dataWord(quint16 addr) const { return ram[(addr >> 1) & 0x7FFF]; }
    quint32 latch(int index) const { return latches.value(index); }
    int executedInstructions() const { return executed; }
    int executiveCommands() const { return execCommands; }

    static constexpr quint16 TBLPAG = 0x0054, NVMCON = 0x0728, NVMADR = 0x072A, NVMADRU = 0x072C,
                             NVMKEY = 0x072E, VISI = 0x0F88;
    static constexpr quint32 LatchPage = 0xFA;
    static constexpr int LatchCount = 128;
    static constexpr quint32 ExecIdAddr = 0x800FF0, ExecVersionAddr = 0x800FF2;
    static constexpr quint32 ExecAppId = 0x00DD;

private:
    enum class Phase { Control, SixData, RegoutIdle, RegoutOut };
    enum class ExecPhase { Receive, Busy, Respond };

    void violation(const QString& what);
    void enterReset(TSimDevice& dev, qint64 t);
    void leaveReset(TSimDevice& dev, qint64 t);
    void risingEdge(TSimDevice& dev, bool pgd, qint64 t);
    void fallingEdge(TSimDevice& dev, qint64 t);
    void checkHandOver(quint8 before, quint8 value, qint64 t);

    // ICSP instruction interpreter
    void execute(TSimDevice& dev, quint32 op, qint64 t);
    void tableOp(TSimDevice& dev, quint32 op);
    quint16 readData(TSimDevice& dev, quint16 addr, qint64 t);
    void writeData(TSimDevice& dev, quint16 addr, quint16 value, qint64 t);
    quint8 readByte(quint16 addr) const;
    void writeByte(TSimDevice& dev, quint16 addr, quint8 value, qint64 t);
    quint32 readProgram(TSimDevice& dev, quint32 addr) const;
    void writeLatch(quint32 addr, bool high, quint32 value);
    void bitSet(TSimDevice& dev, quint16 byteAddr, int bit, qint64 t);
    void startNvm(qint64 t);
    void settleNvm(TSimDevice& dev, qint64 t);
    quint16& w(int n) { return ram[n & 15]; }

    // Enhanced ICSP executive
    bool executiveRuns(const TSimDevice& dev) const;
    void execWord(quint16 word);
    void execProcess(TSimDevice& dev, qint64 t);

    Mode mode = Mode::Running;
    bool mclrLow = false, pgcHigh = false;
    quint8 lastBus = 0;
    qint64 mclrLowNs = 0, readyNs = 0;

    quint32 key = 0;
    int keyBits = 0;
    bool keyTooEarly = false;

    Phase phase = Phase::Control;
    int bitCount = 0, bitsNeeded = 4;
    quint32 shift = 0;
    bool chipDrivesPgd = false;
    bool chipPgd = true;
    quint16 visiOut = 0;
    int outIndex = 0;

    bool atResetVector = false, broken = false;
    int resetVectorNops = 0;
    bool gotoPending = false;
    int nopsOwed = 0;
    int unlock = 0;            // 1 after NVMKEY 0x55, 2 after 0xAA
    bool unlockArmed = false;  // the 0xAA write was the last instruction

    QVector<quint16> ram;
    QVector<quint32> latches;
    bool nvmBusy = false;
    bool wrUnseen = false;          // staleWr: the next NVMCON read shows WR as before it was set
    qint64 nvmDoneNs = 0;
    qint64 nvmStartNs = 0;
    quint16 nvmOp = 0;
    quint32 nvmAddr = 0;

    ExecPhase execPhase = ExecPhase::Receive;
    bool execAlive = false;
    QVector<quint16> packet;
    int packetLen = 0;
    QVector<quint16> response;
    qint64 execBusyNs = 0, execReadyNs = 0;
    bool respStarted = false;
    bool commandComplete = false;   // the last command word is in; the executive starts at its falling edge

    QStringList faults;
    int executed = 0;
    int execCommands = 0;
};

// Puts the stand-in programming executive's identification into executive memory (present), or a
// partly programmed executive without its application ID (damaged), or leaves it erased (blank).
void SIMPIC_SetExecutive(TSimFlash& flash, TSimPicConfig::Executive executive);

// Plugs a simulated programming port with this configuration into the device; the device's
// flash gets the configured device ID and revision.
TSimPic& SIMPIC_Install(TSimDevice& dev, const TSimPicConfig& config);

// Simulator state keys of the programming port: executive=0|1|2 (erased, present, damaged),
// pic.chip, pic.devid, pic.devrev, pic.wrstuck, pic.latches=reset|keep, pic.fault.progp=ADDR,
// pic.fault.weak=ADDR:BITS.
void SIMPIC_RegisterKeys();
// Installs the programming port from the state's keys; executive memory comes from the state's
// data when the executive key has not changed since it was saved.
void SIMPIC_Attach(TSimDevice& dev, TSimState& state);
// Keeps executive memory in the state (it survives a bulk erase, so it outlives every run).
void SIMPIC_Save(TSimDevice& dev, TSimState& state);
