// One simulated QRS-480V controller as the bridge sees it: the flash model, the program that runs
// (application firmware or resident boot loader, each a personality) and the in-circuit
// programming port on the CBUS lines. The personalities and the programming port are plugged in
// by their own modules; the device routes bytes, pin changes and time to them.
#pragma once

#include "sim/simflash.h"
#include "sim/simtarget.h"

#include <memory>

class TSimDevice;

// A program the controller can run.
class TSimPersonality {
public:
    virtual ~TSimPersonality() = default;
    virtual void start(TSimDevice& dev, qint64 tNs) { (void)dev; (void)tNs; }   // entered after reset or hand-over
    virtual void uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs) = 0;
    virtual void advanceTo(TSimDevice& dev, qint64 tNs) { (void)dev; (void)tNs; }
    virtual qint64 nextEventNs() const { return std::numeric_limits<qint64>::max(); }
};

// The ICSP / Enhanced ICSP side of the controller, driven by the CBUS lines (MCLR, PGC, PGD).
class TSimProgrammingPort {
public:
    virtual ~TSimProgrammingPort() = default;
    virtual void cbusChanged(TSimDevice& dev, quint8 value, qint64 tNs) = 0;
    virtual quint8 drivenLevels(qint64 tNs) const { (void)tNs; return 0x0F; }
    virtual qint64 nextEventNs() const { return std::numeric_limits<qint64>::max(); }
    // True while the port holds the controller in reset or in a programming mode.
    virtual bool holdsController() const = 0;
};

class TSimDevice : public TSimTarget {
public:
    enum class Run { Off, Application, BootLoader, Held };

    // Where the QRS-480V firmware keeps its parts in program memory.
    static constexpr quint32 BootLoaderBegin = 0x000800;   // boot-loader rows 8..15
    static constexpr quint32 BootLoaderEnd = 0x001000;
    static constexpr quint32 ApplicationBegin = 0x001000;  // the application's start-up code

    TSimFlash flash;

    void setApplication(std::unique_ptr<TSimPersonality> p) { application = std::move(p); }
    void setBootLoader(std::unique_ptr<TSimPersonality> p) { bootLoader = std::move(p); }
    void setProgrammingPort(std::unique_ptr<TSimProgrammingPort> p) { programming = std::move(p); }
    TSimPersonality* applicationPersonality() const { return application.get(); }
    TSimPersonality* bootLoaderPersonality() const { return bootLoader.get(); }
    TSimProgrammingPort* programmingPort() const { return programming.get(); }

    Run run() const { return running; }

    // Starts the program the reset vector points to: the boot loader when the reset vector jumps
    // into the boot-loader rows and a boot loader is present, else the application when its
    // code is there; from an erased first page it runs on into the boot loader; otherwise the
    // controller runs nothing useful (Off).
    void reset(qint64 tNs);
    // Starts the application when the flash holds a complete one; else the controller runs
    // through erased words as after a reset.
    void runApplication(qint64 tNs);
    void runBootLoader(qint64 tNs);
    void hold() { running = Run::Held; }

    // Bytes the running program sends to the host.
    void send(const QByteArray& bytes, qint64 tStartNs);

    // Fault switch: the cable is pulled (nothing passes either way).
    bool cablePulled = false;
    // Pulls the cable at tNs: nothing passes any more, and the bridge goes off the bus.
    void pullCable(qint64 tNs);
    // Device time of the time model spent on the controller's own work (flash operations, the
    // executive's commands, the firmware's and boot loader's turnaround): what no host can save.
    qint64 workNs = 0;
    // Counts ns of such work starting at fromNs and tells the host port when it happens.
    void work(qint64 fromNs, qint64 ns);

    // TSimTarget
    void uartReceive(const QByteArray& bytes, qint64 tNs) override;
    void advanceTo(qint64 tNs) override;
    qint64 nextEventNs() const override;
    void cbusChanged(quint8 value, qint64 tNs) override;
    quint8 cbusDrivenLevels(qint64 tNs) override;

    // Where the reset vector jumps (the target of the GOTO at program address 0), or -1.
    qint64 resetVectorTarget() const;
    // The application is complete when its start-up code is there and the first row (the last
    // one the boot loader's byte protocol writes) holds data.
    static bool applicationComplete(const TSimFlash& flash);

private:
    TSimPersonality* current() const;
    bool firstPageErased() const;
    void runThroughErasedWords(qint64 tNs);

    std::unique_ptr<TSimPersonality> application;
    std::unique_ptr<TSimPersonality> bootLoader;
    std::unique_ptr<TSimProgrammingPort> programming;
    Run running = Run::Off;
};
