#include "usbfixture.h"

#include "cli/clicommand.h"
#include "cli/clireport.h"
#include "testchild.h"

#include "myProg/device/link.h"
#include "myProg/firmware/fwimage.h"
#include "sim/simbackend.h"
#include "sim/simboot.h"
#include "usLib/D2XXUnit/backends.h"
#include "usLib/D2XXUnit/d2xx.h"
#include "usLib/bridgehold.h"
#include "usLib/serobj.h"
#include "usLib/uslsysfs.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fil.h"

#include <QDir>

#include <cstdio>
#include <unistd.h>

void TLoopTarget::send(const QByteArray& bytes) { host->uartTransmit(bytes, TIM_Clock().nowNs()); }

void UsbSim::SetUp()
{
    FwSim::SetUp();
    USB_Bus().reset();
    // The kernel's view of the bus (ttys of the serial driver) as this bus makes it.
    USB_Bus().setSystemRoot(dir.filePath(QStringLiteral("system")));
    USL_SetSystemRoot(dir.filePath(QStringLiteral("system")));
    QDir().mkpath(dir.filePath(QStringLiteral("marks")));
    USL_SetBridgeMarkFolder(dir.filePath(QStringLiteral("marks")));
    FTDI_ChooseDriver(QStringLiteral("auto"));
    FTDI_ResetBackends();
    FTDI_Initialize();
}

void UsbSim::TearDown()
{
    FwSim::TearDown();
    FTDI_ResetBackends();
    USB_Bus().reset();
    USL_SetSystemRoot(QString());
    USL_SetBridgeMarkFolder(QString());
    device.reset();
    boot = nullptr;
    dev = nullptr;
}

void UsbSim::plugDevice(const QStringList& settings, bool fresh)
{
    SIM_RegisterAllKeys();
    state = TSimState();
    for (const QString& s : settings) {
        QString error;
        ASSERT_TRUE(state.apply(s, &error)) << s.toStdString() << ": " << error.toStdString();
    }
    device = SIM_BuildDevice(state);
    dev = device.get();
    boot = SIMBOOT_Of(*dev);
    const QString serial = state.value(QStringLiteral("bridge.serial"));
    TSimDevice* d = dev;
    USB_Bus().plug(fresh ? TUsbChip::factoryImage(serial) : TUsbChip::deviceImage(serial), d,
                   [d](qint64 t) { d->reset(t); });
}

void UsbSim::connect()
{
    LINK_Connect();
    ASSERT_TRUE(serValid());
    clock.clock.advanceMs(100);   // the application starts up
    FW_Initialize();
}

namespace {

// Standard output or error into a file while a command runs.
class TCapture {
public:
    explicit TCapture(std::FILE* stream) : stream(stream), fd(fileno(stream)), file(std::tmpfile())
    {
        std::fflush(stream);
        saved = dup(fd);
        dup2(fileno(file), fd);
    }
    ~TCapture() { std::fclose(file); }
    QStringList lines()
    {
        std::fflush(stream);
        dup2(saved, fd);
        close(saved);
        std::rewind(file);
        QByteArray bytes;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;)
            bytes.append(buf, qsizetype(n));
        QStringList l = QString::fromLocal8Bit(bytes).remove(u'\r').split(u'\n');
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }

private:
    std::FILE* stream;
    int fd;
    int saved = -1;
    std::FILE* file;
};

} // namespace

TCliRun USB_RunQrsflash(const QStringList& args)
{
    // Each run as a process of its own: no failure of an earlier run stands.
    CLI_ResetReport();
    TCliRun r;
    TCapture out(stdout), err(stderr);
    // Each run stands for a process of its own: no failure reason of an earlier command holds.
    CLI_ResetReport();
    for (const TCliCommand& c : CLI_Commands()) {
        if (args.value(0) == QLatin1String(c.name))
            r.code = c.run(args.mid(1));
    }
    r.out = out.lines();
    r.err = err.lines();
    return r;
}

int USB_OpenHandles()
{
    int n = USB_Bus().openHandles();
    if (auto count = reinterpret_cast<int (*)()>(USB_StandInSymbol("QRS_D2xxStandInOpenHandles")))
        n += count();
    return n;
}

// ---- The children of --all ---------------------------------------------------------------

int qrsflash_main(int argc, char** argv);

namespace {

constexpr const char* BenchVariable = "QRS_TEST_CHILD";

QString benchStateFile(const QString& bench, const QString& serial)
{
    return QDir(bench).filePath(serial + QStringLiteral(".json"));
}

QString deviceArgument(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--device") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

// One copy started by --all: the device of its --device argument, in the program folder and with
// the settings of the test that started it, its temporary folder the one --all gave it.
int benchChild(int argc, char** argv)
{
    const QString bench = qEnvironmentVariable(BenchVariable);
    const QString serial = deviceArgument(argc, argv);
    SIM_RegisterAllKeys();
    TSimState state;
    QString error;
    if (serial.isEmpty() || !state.load(benchStateFile(bench, serial), &error)) {
        std::fprintf(stderr, "no bench device for --device %s: %s\n", qPrintable(serial), qPrintable(error));
        return 70;
    }
    TScopedVirtualClock clock;
    std::unique_ptr<TSimDevice> device = SIM_BuildDevice(state);
    const QString temp = FIL_Slash(qEnvironmentVariable("QRSFLASH_TEMP"));
    USB_Bus().reset();
    USB_Bus().setSystemRoot(temp + QStringLiteral("system"));
    USL_SetSystemRoot(temp + QStringLiteral("system"));
    USL_SetBridgeMarkFolder(QDir(bench).filePath(QStringLiteral("marks")));
    TSimDevice* d = device.get();
    USB_Bus().plug(TUsbChip::deviceImage(serial), d, [d](qint64 t) { d->reset(t); });

    TENV_PROBE_INPUT in;
    in.programFile = QDir(bench).filePath(QStringLiteral("Varnoluxe"));
    in.localAppData = QDir(bench).filePath(QStringLiteral("local"));
    in.roamingAppData = QDir(bench).filePath(QStringLiteral("roaming"));
    in.tempFolder = temp;
    ENV_Probe(in);
    const int rc = qrsflash_main(argc, argv);

    USB_Bus().reset();
    SIM_SaveDevice(*device, state);
    if (!state.save(QString(), &error)) {
        std::fprintf(stderr, "the bench device %s was not saved: %s\n", qPrintable(serial), qPrintable(error));
        return 71;
    }
    return rc;
}

[[maybe_unused]] const bool servesBenchChildren = TEST_RegisterChildMain(benchChild);

} // namespace

TUsbBench::TUsbBench(const QString& folder) : folder(folder) { qputenv(BenchVariable, QFile::encodeName(folder)); }

TUsbBench::~TUsbBench() { qunsetenv(BenchVariable); }

QString TUsbBench::stateFile(const QString& serial) const { return benchStateFile(folder, serial); }
