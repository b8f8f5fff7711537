// Simulated boot loader, the application's flash service, and the flash content in the state file.
#include "sim/simboot.h"

#include "sim/simapp.h"
#include "sim/simcodec.h"
#include "sim/simhex.h"
#include "sim/simstate.h"
#include "uhLib/hexgen.h"
#include "utLib/chkfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

constexpr qint64 Ms = 1'000'000;
const QString KeyFirmware = QStringLiteral("firmware");
const QString KeyService = QStringLiteral("boot.service");
const QString KeyVersion = QStringLiteral("boot.version");
const QString DataFlash = QStringLiteral("boot.flash");

// High byte first, as the boot protocol sends its numbers: 0x01 0x80 gives 0x0180. The quint8
// casts matter where char is signed; without them the 0x80 would be sign-extended and overwrite
// the high byte. The caller guarantees that at + 1 is inside the array.
quint16 be16(const QByteArray& b, int at) { return quint16((quint8(b.at(at)) << 8) | quint8(b.at(at + 1))); }

// The range is half open: BootEnd itself belongs to the application again. Both ways of writing
// the flash use this test, with opposite sense: the flash service accepts only these addresses,
// the boot loader's own commands leave them alone.
bool isBootAddress(quint32 a) { return a >= TSimBoot::BootBegin && a < TSimBoot::BootEnd; }

// The length is passed explicitly because both answers contain a zero byte. Taken as plain C
// strings, the first would shrink to one byte and the second to none.
QByteArray result(bool done) { return done ? QByteArray("\x01\x00", 2) : QByteArray("\x00\x00", 2); }

// The application's part of the flash service: only its own boot-loader area may be touched.
TSimFlashReply flashService(bool enabled, TSimDevice& dev, quint16 value, const QByteArray& payload)
{
    TSimFlashReply r;
    if (!enabled) {
        // A firmware built without the service reports no capability.
        r.answered = true;
        r.data = result(false);
        return r;
    }
    // Each case puts its checks before the flash call in one && chain, so the flash is touched
    // only when all of them hold. A refused request is still answered, with the two-byte "not
    // done" result.
    switch (value) {
    case 0x0703: {
        const quint32 a = SIM_GetLE(payload, 0, 4);
        const bool ok = payload.size() >= 4 && isBootAddress(a) && dev.flash.erasePage(a);
        r.answered = true;
        r.data = result(ok);
        r.busyNs = TSimBoot::PageEraseNs;
        break;
    }
    case 0x0704: {
        // The payload is a four-byte little-endian address followed by one packed row. The address
        // has to be the start of a row and the data exactly RowBytes long, so a valid payload has
        // 388 bytes.
        const quint32 a = SIM_GetLE(payload, 0, 4);
        const QByteArray packed = payload.mid(4);
        const bool ok = payload.size() >= 4 && isBootAddress(a) && (a % TSimFlash::RowAddrUnits) == 0
                        && packed.size() == TSimBoot::RowBytes
                        && dev.flash.programRow(a, SIMBOOT_Unpack(packed));
        r.answered = true;
        r.data = result(ok);
        r.busyNs = TSimBoot::RowWriteNs;
        break;
    }
    default:
        break;   // information and restart: the application's own answers
    }
    return r;
}

// Stores each instruction word as three bytes, low byte first, for the state file. Addresses step
// by two per word, so a range of 8 address units gives 4 words and 12 bytes. This is not the
// layout of a row on the wire, which SIMBOOT_Unpack reads.
QByteArray packWords(const TSimFlash& flash, quint32 from, quint32 to)
{
    QByteArray b;
    b.reserve(int((to - from) / 2 * 3));
    for (quint32 a = from; a < to; a += 2) {
        const quint32 w = flash.read(a);
        b.append(char(w & 0xFF));
        b.append(char((w >> 8) & 0xFF));
        b.append(char((w >> 16) & 0xFF));
    }
    return b;
}

// Reverses packWords and stops at the end of the range or of the data, whichever comes first. The
// flash has to be erased beforehand: words that read as erased are skipped, so older content at
// those addresses would stay.
void unpackWords(TSimFlash& flash, quint32 from, quint32 to, const QByteArray& b)
{
    int i = 0;
    for (quint32 a = from; a < to && i + 2 < b.size(); a += 2, i += 3) {
        const quint32 w = quint8(b.at(i)) | (quint8(b.at(i + 1)) << 8) | (quint32(quint8(b.at(i + 2))) << 16);
        if (w != TSimFlash::Erased)
            flash.program(a, w);
    }
}

// The two known versions return their own builds. Any other version borrows the previous build and
// takes its identity from a hash of the version text, so different versions can be told apart: a
// hash of 0x12345678 gives build id 0x0678 and the whole value as unique id.
hexgen::TBuild buildOf(const QString& version)
{
    const std::string v = version.toStdString();
    if (v == hexgen::BuiltIn().version)
        return hexgen::BuiltIn();
    if (v == hexgen::Previous().version)
        return hexgen::Previous();
    hexgen::TBuild b = hexgen::Previous();
    const uint32_t h = hexgen::Seed(v);
    b.version = v;
    b.buildId = uint16_t(h & 0x0FFF);
    b.uniqueId = h;
    return b;
}

// Decides whether a firmware value is a version or a file name: one to three digits on each side
// of the dot, so G10.31 is generated while G1000.1 is looked up as a file. The expression is built
// once, on first use.
const QRegularExpression& versionPattern()
{
    static const QRegularExpression re(QStringLiteral("^G\\d{1,3}\\.\\d{1,3}$"));
    return re;
}

} // namespace

// ---- Boot loader ----------------------------------------------------------------------------

void TSimBoot::start(TSimDevice& dev, qint64 tNs)
{
    // A restart forgets a half-received command and any pending start of the application. The
    // largest qint64 means "no start planned" here and in nextEventNs.
    rx.clear();
    appAtNs = std::numeric_limits<qint64>::max();
    busyUntilNs = tNs + StartupNs;
    dev.work(tNs, StartupNs);
    ++startCount;
    // Erased boot-loader rows hold no boot loader: the controller runs into nothing.
    if (faults.silent || dev.flash.read(BootBegin) == TSimFlash::Erased) {
        silent = true;
        return;
    }
    silent = false;
    // busyUntilNs already includes the startup time, so the start message leaves 2 ms after the
    // restart. With a complete application the window closes 1 s after that, 1.002 s after tNs.
    reply(dev, faults.wrongStart ? 'a' : 'A', version, tNs);
    if (TSimDevice::applicationComplete(dev.flash))
        appAtNs = busyUntilNs + CommandWindowNs;
}

// Every answer has three bytes: a letter and a 16-bit number, high byte first. Version 0x0417 is
// sent as "A", 0x04, 0x17. The answer never leaves before the work queued so far is finished, even
// when tNs is earlier.
void TSimBoot::reply(TSimDevice& dev, char letter, quint16 number, qint64 tNs)
{
    QByteArray m(1, letter);
    m.append(char(number >> 8));
    m.append(char(number & 0xFF));
    dev.send(m, std::max(tNs, busyUntilNs));
}

// Bytes may arrive in pieces of any size. They collect in rx, and the loop runs every command that
// is complete, so one call may handle several commands or none. Simulated time is carried by
// busyUntilNs, which each command pushes forward, so a command sent early waits its turn.
void TSimBoot::uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs)
{
    if (silent)
        return;
    rx.append(bytes);
    // An idle boot loader starts on the command when its bytes arrive; a busy one keeps its later
    // time and starts when the previous work is done.
    busyUntilNs = std::max(busyUntilNs, tNs);
    // A command begins with three bytes, its letter and a 16-bit number. What the number means
    // depends on the letter: a flag for "e", a row number for "p", a byte count for "f".
    while (rx.size() >= 3) {
        const char c = rx.at(0);
        const quint16 n = be16(rx, 1);
        // The host has taken over: the application starts only when "b" asks for it.
        if (c == 'e' || c == 'i' || c == 'p' || c == 'f' || c == 'b')
            appAtNs = std::numeric_limits<qint64>::max();
        if (c == 'e') {
            // The command is taken out of rx before the fault is looked at, so an unanswered erase
            // does not block the commands behind it.
            rx.remove(0, 3);
            if (faults.eraseTimeout)
                continue;
            // The application area: every page but the boot loader's own, and executive memory
            // when extra rows follow.
            quint16 page = 0;
            // The page number advances for the skipped boot-loader pages too, because continue
            // still runs the loop's step. If the boot loader held pages 4 and 5, the answers would
            // go from 3 straight to 6.
            for (quint32 a = 0; a < TSimFlash::UserEnd; a += TSimFlash::PageAddrUnits, ++page) {
                if (isBootAddress(a))
                    continue;
                dev.flash.erasePage(a);
                dev.work(busyUntilNs, PageEraseNs);
                // Each page is acknowledged after its own erase time, so ten pages produce ten
                // answers spread over 200 ms rather than one burst at the end.
                busyUntilNs += PageEraseNs;
                reply(dev, 'E', page, busyUntilNs);
            }
            if (n != 0) {
                // Page numbers carry on from the last user page, since page is not reset between
                // the two loops.
                for (quint32 a = TSimFlash::ExecBase; a < TSimFlash::ExecEnd; a += TSimFlash::PageAddrUnits, ++page) {
                    dev.flash.erasePage(a);
                    dev.work(busyUntilNs, PageEraseNs);
                    busyUntilNs += PageEraseNs;
                    reply(dev, 'E', page, busyUntilNs);
                }
            }
            reply(dev, 'X', 0, busyUntilNs);
        } else if (c == 'i') {
            rx.remove(0, 3);
            reply(dev, 'I', 0, busyUntilNs);
        } else if (c == 'p') {
            // An incomplete row stays in rx with its header and is parsed again from the start
            // when more bytes come. A whole command has 3 + 384 = 387 bytes.
            if (rx.size() < 3 + RowBytes)
                return;
            const QByteArray packed = rx.mid(3, RowBytes);
            rx.remove(0, 3 + RowBytes);
            const quint32 addr = quint32(n) * TSimFlash::RowAddrUnits;
            // Counts every row received, including those that are not written. The row faults
            // compare with this count, so they mean the n-th row to arrive and not the row number
            // n in the command.
            ++rows;
            // A row aimed at the boot loader's area is left out of the flash but takes the usual
            // time and gets the usual acknowledgement.
            if (!isBootAddress(addr) && rows != faults.dropRow)
                dev.flash.programRow(addr, SIMBOOT_Unpack(packed));
            dev.work(busyUntilNs, RowWriteNs);
            busyUntilNs += RowWriteNs;
            // The row that reaches the limit has already been processed; what the host misses is
            // its acknowledgement. Returning also leaves any further commands in rx untouched.
            if (faults.pullAfterRows > 0 && rows >= faults.pullAfterRows) {
                dev.cablePulled = true;
                return;
            }
            if (!faults.programTimeout)
                reply(dev, rows == faults.ackAtRow ? faults.ackLetter : 'P', n, busyUntilNs);
        } else if (c == 'f') {
            // The number is the count of bytes that follow, so the command is complete only with 3
            // + n of them.
            if (rx.size() < 3 + n)
                return;
            const QByteArray fuses = rx.mid(3, n);
            rx.remove(0, 3 + n);
            if (faults.pullAtFuses) {
                dev.cablePulled = true;
                return;
            }
            // At most eight configuration bytes are written, each to its own word two address
            // units after the last: byte 3 goes to ConfigBase + 6, and a byte of 0x5E is stored as
            // 0xFFFF5E. The answer carries the number of bytes received, not written.
            for (int i = 0; i < fuses.size() && i < 8; ++i)
                dev.flash.writeConfig(TSimFlash::ConfigBase + 2 * quint32(i), 0xFFFF00u | quint8(fuses.at(i)));
            dev.work(busyUntilNs, RowWriteNs);
            busyUntilNs += RowWriteNs;
            reply(dev, 'F', quint16(fuses.size()), busyUntilNs);
        } else if (c == 'b') {
            rx.remove(0, 3);
            reply(dev, 'B', 0, busyUntilNs);
            // The application is not started here but planned for one startup time later;
            // advanceTo runs it then. Unlike the automatic start after the listening window, this
            // one does not ask whether the application is complete.
            appAtNs = busyUntilNs + StartupNs;
            dev.work(busyUntilNs, StartupNs);
        } else {
            rx.remove(0, 1);   // out of step: resynchronise on the next command letter
        }
    }
}

void TSimBoot::advanceTo(TSimDevice& dev, qint64 tNs)
{
    if (tNs >= appAtNs) {
        // The application starts at its planned time even when this call comes later, so late
        // service does not shift the simulated timing. The plan is cleared first, so that one plan
        // starts the application only once.
        const qint64 t = appAtNs;
        appAtNs = std::numeric_limits<qint64>::max();
        dev.runApplication(t);
    }
}

// Null when the device has no boot loader or one of another type, so callers have to check the
// result.
TSimBoot* SIMBOOT_Of(TSimDevice& dev) { return dynamic_cast<TSimBoot*>(dev.bootLoaderPersonality()); }

QVector<quint32> SIMBOOT_Unpack(const QByteArray& p)
{
    QVector<quint32> w;
    w.reserve(int(p.size() / 3));
    auto b = [&p](int i) { return quint32(quint8(p.at(i))); };
    // Two instructions share six bytes, with both high bytes in the middle: 11 22 33 44 55 66
    // (hex) gives 0x332211 and 0x446655. A row of 384 bytes therefore gives 128 words. Bytes after
    // the last full group of six are ignored.
    for (int g = 0; g + 6 <= p.size(); g += 6) {
        w.append(b(g) | (b(g + 1) << 8) | (b(g + 2) << 16));
        w.append(b(g + 4) | (b(g + 5) << 8) | (b(g + 3) << 16));
    }
    return w;
}

bool SIMBOOT_LoadImage(TSimFlash& flash, const QStringList& lines, QString* error)
{
    TSimHexImage image;
    // The whole image is parsed before the first word is programmed, so lines that do not load
    // leave the flash as it was.
    if (!SIMHEX_Read(lines, image, error))
        return false;
    // A configuration register holds one byte; words outside the model's memories go nowhere.
    for (auto it = image.words.cbegin(); it != image.words.cend(); ++it) {
        const bool config = it.key() >= TSimFlash::ConfigBase && it.key() < TSimFlash::ConfigEnd;
        flash.program(it.key(), config ? 0xFFFF00u | (it.value() & 0xFF) : it.value());
    }
    return true;
}

bool SIMBOOT_FirmwareLines(const QString& value, QStringList& lines, QString* error)
{
    // The forms are tried in a fixed order: "blank", then a version, then a file. A file whose
    // name looks like a version is therefore never opened under that bare name; a path in front of
    // it makes it a file again.
    lines.clear();
    if (value == QLatin1String("blank"))
        return true;
    if (versionPattern().match(value).hasMatch()) {
        for (const std::string& l : hexgen::Lines(buildOf(value)))
            lines << QString::fromStdString(l);
        return true;
    }
    QByteArray bytes;
    // The error text is a list of what would be accepted, with the reason the file could not be
    // read in brackets, so it can follow the name of the key in a message.
    if (!CHK_ReadBytes(value, bytes, CHK_HexLimit)) {
        if (error)
            *error = QStringLiteral("blank, a version such as G10.31, or a readable HEX file (%1)").arg(CHK_LastReadError());
        return false;
    }
    lines = QString::fromLatin1(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
    return true;
}

// ---- State file -----------------------------------------------------------------------------

void SIMBOOT_RegisterKeys()
{
    const auto onOff = SIM_CheckChoice({QStringLiteral("0"), QStringLiteral("1")});
    SIM_RegisterKey({KeyFirmware, QStringLiteral("G10.31"),
                     QStringLiteral("what the flash holds at first: blank, a version (G10.31, generated) or a HEX file; setting another value replaces the kept flash"),
                     [](const QString& v) {
                         QStringList lines;
                         QString why;
                         // An empty result means the value is accepted. "blank" and versions pass
                         // without generating an image, which keeps the check cheap.
                         if (v == QLatin1String("blank") || versionPattern().match(v).hasMatch())
                             return QString();
                         if (!SIMBOOT_FirmwareLines(v, lines, &why))
                             return why;
                         if (!lines.isEmpty()) {
                             // A file is loaded into a throwaway flash, so a HEX file that does
                             // not parse is refused when the setting is made and not only when the
                             // device is built.
                             TSimFlash probe;
                             if (!SIMBOOT_LoadImage(probe, lines, &why))
                                 return why;
                         }
                         return QString();
                     }});
    SIM_RegisterKey({KeyService, QStringLiteral("1"),
                     QStringLiteral("1: the application offers the flash service (LIVE update); 0: it does not (in-circuit update)"), onOff});
    SIM_RegisterKey({KeyVersion, QStringLiteral("0417"), QStringLiteral("boot loader version in its start message (hex); below 0417 the tool refuses it (error 801)"),
                     SIM_CheckHex(4)});
    SIM_RegisterKey({QStringLiteral("boot.fault.silent"), QStringLiteral("0"),
                     QStringLiteral("1: the boot loader never speaks: no start message, no answers (error 801)"), onOff});
    SIM_RegisterKey({QStringLiteral("boot.fault.wrongStart"), QStringLiteral("0"),
                     QStringLiteral("1: the boot loader's start message begins with \"a\" instead of \"A\" (error 801)"), onOff});
    SIM_RegisterKey({QStringLiteral("boot.fault.eraseTimeout"), QStringLiteral("0"),
                     QStringLiteral("1: the boot loader never answers the erase command and erases nothing (error 803)"), onOff});
    SIM_RegisterKey({QStringLiteral("boot.fault.programTimeout"), QStringLiteral("0"),
                     QStringLiteral("1: the boot loader writes the first row but never acknowledges it (error 807)"), onOff});
    SIM_RegisterKey({QStringLiteral("boot.fault.pullAfterRows"), QStringLiteral("0"),
                     QStringLiteral("> 0: the cable is pulled after that many rows (error 807; the device stays in its boot loader)"), SIM_CheckInteger(0, 100000)});
    SIM_RegisterKey({QStringLiteral("boot.fault.pullAtFuses"), QStringLiteral("0"),
                     QStringLiteral("1: the cable is pulled when the configuration bytes come, before they are written (error 807)"), onOff});
    SIM_RegisterKey({QStringLiteral("boot.fault.ackAtRow"), QStringLiteral("0"),
                     QStringLiteral("> 0: that row (counted from 1) is written and answered with boot.fault.ackLetter instead of \"P\" (error 805)"),
                     SIM_CheckInteger(0, 100000)});
    SIM_RegisterKey({QStringLiteral("boot.fault.ackLetter"), QStringLiteral("B"),
                     QStringLiteral("the letter boot.fault.ackAtRow answers with"),
                     SIM_CheckChoice({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("F"),
                                      QStringLiteral("I"), QStringLiteral("X")})});
    SIM_RegisterKey({QStringLiteral("boot.fault.dropRow"), QStringLiteral("0"),
                     QStringLiteral("> 0: that row (counted from 1) is acknowledged but not written (error 815 when it leaves the application unable to start)"),
                     SIM_CheckInteger(0, 100000)});
}

void SIMBOOT_Attach(TSimDevice& dev, TSimState& state)
{
    auto boot = std::make_unique<TSimBoot>();
    // The setting is hexadecimal text without a prefix, hence base 16: "0417" becomes 0x0417, not
    // four hundred and seventeen.
    boot->version = quint16(state.value(KeyVersion).toUInt(nullptr, 16));
    boot->faults.silent = state.boolValue(QStringLiteral("boot.fault.silent"));
    boot->faults.wrongStart = state.boolValue(QStringLiteral("boot.fault.wrongStart"));
    boot->faults.eraseTimeout = state.boolValue(QStringLiteral("boot.fault.eraseTimeout"));
    boot->faults.programTimeout = state.boolValue(QStringLiteral("boot.fault.programTimeout"));
    boot->faults.pullAfterRows = int(state.intValue(QStringLiteral("boot.fault.pullAfterRows")));
    boot->faults.pullAtFuses = state.boolValue(QStringLiteral("boot.fault.pullAtFuses"));
    boot->faults.ackAtRow = int(state.intValue(QStringLiteral("boot.fault.ackAtRow")));
    // The added "B" guarantees at least one character, so at(0) stays valid even when the setting
    // yields an empty text.
    boot->faults.ackLetter = (state.value(QStringLiteral("boot.fault.ackLetter")).toLatin1() + "B").at(0);
    boot->faults.dropRow = int(state.intValue(QStringLiteral("boot.fault.dropRow")));
    dev.setBootLoader(std::move(boot));

    // Without an application part there is nothing to plug the flash service into, so that part
    // has to be attached before this function runs. The switch is captured by value: a later
    // change of the setting takes effect only when the parts are attached again.
    if (TSimApp* app = SIMAPP_Of(dev)) {
        const bool enabled = state.boolValue(KeyService);
        app->setFlashService([enabled](TSimApp&, TSimDevice& d, quint16 value, const QByteArray& payload, qint64) {
            return flashService(enabled, d, value, payload);
        });
    }

    // The kept flash when it was made from the same firmware setting, else a fresh one.
    const QString firmware = state.value(KeyFirmware);
    const QJsonObject kept = state.data(DataFlash).toObject();
    // The kept flash carries the firmware setting it was made from. Once the setting differs, the
    // comparison fails and the code below builds a new image, which is how a changed setting
    // replaces an updated device.
    if (kept.value(QStringLiteral("firmware")).toString() == firmware) {
        const QByteArray user = qUncompress(QByteArray::fromBase64(kept.value(QStringLiteral("user")).toString().toLatin1()));
        const QByteArray config = QByteArray::fromBase64(kept.value(QStringLiteral("config")).toString().toLatin1());
        // Only a full dump is used, three bytes for every two address units. Damaged or cut text
        // decodes to another length and falls through to a fresh image instead of leaving a
        // half-filled flash.
        if (user.size() == int(TSimFlash::UserEnd / 2 * 3)) {
            unpackWords(dev.flash, 0, TSimFlash::UserEnd, user);
            unpackWords(dev.flash, TSimFlash::ConfigBase, TSimFlash::ConfigEnd, config);
            // Restoring programmed the words one by one; the counters are cleared so that they
            // show only what the running device does.
            dev.flash.pageErases = dev.flash.wordWrites = 0;
            return;
        }
    }
    // Generated images are the same every time: made once per process (a test suite installs
    // many devices). A file may change between installs and is read each time.
    static QHash<QString, TSimFlash> generated;
    const bool cacheable = firmware == QLatin1String("blank") || versionPattern().match(firmware).hasMatch();
    TSimFlash fresh;
    if (cacheable && generated.contains(firmware)) {
        fresh = generated.value(firmware);
    } else {
        QStringList lines;
        // When the value gives no lines, as for "blank", fresh stays in its initial state and is
        // used like that.
        if (SIMBOOT_FirmwareLines(firmware, lines) && !lines.isEmpty())
            SIMBOOT_LoadImage(fresh, lines);
        if (cacheable)
            generated.insert(firmware, fresh);
    }
    // The whole flash object is replaced below, and a cached one may come from an earlier device.
    // The chip's identity is therefore carried over from the device being built.
    fresh.deviceId = dev.flash.deviceId;
    fresh.revision = dev.flash.revision;
    fresh.pageErases = fresh.wordWrites = 0;   // the counters start at power-up
    dev.flash = fresh;
}

void SIMBOOT_Save(TSimDevice& dev, TSimState& state)
{
    // The layout has to match what SIMBOOT_Attach reads: user memory compressed and then base64,
    // configuration words base64 only, and next to them the firmware setting that decides whether
    // the dump is used again.
    const QByteArray user = packWords(dev.flash, 0, TSimFlash::UserEnd);
    const QByteArray config = packWords(dev.flash, TSimFlash::ConfigBase, TSimFlash::ConfigEnd);
    state.setData(DataFlash, QJsonObject{{QStringLiteral("firmware"), state.value(KeyFirmware)},
                                         {QStringLiteral("user"), QString::fromLatin1(qCompress(user, 9).toBase64())},
                                         {QStringLiteral("config"), QString::fromLatin1(config.toBase64())}});
}
