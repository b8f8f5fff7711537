// The simulated application firmware: frame layer, command handlers, menu and keys.
#include "sim/simapp.h"
#include "sim/simcodec.h"

#include <QStringList>

namespace {

constexpr qint64 Ms = 1'000'000;
constexpr qint64 Sec = 1'000'000'000;
constexpr qint64 ReplyLatencyNs = 200'000;     // firmware turnaround before the first reply byte
constexpr qint64 PartialFrameGapNs = 50 * Ms;  // a frame interrupted this long is dropped
constexpr qint64 KeyHoldTimeoutNs = 1 * Sec;   // held keys count as released without masks
constexpr qint64 KeyRepeatDelayNs = 1 * Sec;
constexpr qint64 KeyRepeatNs = 250 * Ms;
constexpr qint64 RestartDelayNs = 1 * Ms;

enum Key { KeyEsc = 0, KeyUp = 1, KeyOk = 2, KeyLeft = 3, KeyRight = 4, KeyDown = 5 };
constexpr quint8 Esc = 1 << KeyEsc, Up = 1 << KeyUp, Ok = 1 << KeyOk, Left = 1 << KeyLeft, Right = 1 << KeyRight,
                 Down = 1 << KeyDown;
// The screens the menu starts from; the others are the main menu's entries (TSimApp::Menu).
enum Screen { Home, MainMenu };

const char16_t* const Languages[] = {u"English", u"Deutsch", u"Français", u"РУССКИЙ"};
const char16_t* const MenuTitles[] = {u"MENU", u"MENÜ", u"MENU", u"МЕНЮ"};
constexpr int LanguageCount = 4;

// Texts the firmware sends are in the device character code.
void putText(QByteArray& s, const QString& t) { SIM_PutCounted(s, SIMAPP_ToDeviceChars(t)); }

QString fit(const QString& left, const QString& right = QString())
{
    QString line = left.left(TSimApp::Columns);
    if (!right.isEmpty()) {
        const int room = TSimApp::Columns - int(right.size());
        line = line.left(qMax(0, room - 1)).leftJustified(qMax(0, room), u' ') + right;
    }
    return line.left(TSimApp::Columns).leftJustified(TSimApp::Columns, u' ');
}

} // namespace

namespace {

// The display's character code where it is not Latin-1: capital Cyrillic from 0x80 in alphabet
// order, and single characters (both ways).
constexpr quint8 CyrillicCode = 0x80;
constexpr char16_t CyrillicFirst = 0x0410, CyrillicLast = 0x042F, CyrillicSmallFirst = 0x0430;
struct TDeviceChar {
    quint8 code;
    char16_t unicode;
};
constexpr TDeviceChar DeviceChars[] = {
    {0x01, 0x00B0}, {0x05, 0x00B3}, {0xCB, 0x0401}, {0xCF, 0x0407}, {0xEB, 0x0451}, {0xEF, 0x0457},
};
// Symbols of the menu texts drawn with a glyph of the font's control range (one way only).
constexpr TDeviceChar SymbolChars[] = {
    {0x10, 0x25B6},   // triangle right
    {0x11, 0x25C0},   // triangle left
    {0x00, 0x2588},   // full block
};

bool isCyrillicCode(quint8 b) { return b >= CyrillicCode && b <= CyrillicCode + (CyrillicLast - CyrillicFirst); }

const TDeviceChar* byCode(quint8 b)
{
    for (const TDeviceChar& d : DeviceChars)
        if (d.code == b)
            return &d;
    return nullptr;
}

int codeOf(char16_t c)
{
    if (c >= CyrillicFirst && c <= CyrillicLast)
        return CyrillicCode + (c - CyrillicFirst);
    if (c >= CyrillicSmallFirst && c <= CyrillicSmallFirst + (CyrillicLast - CyrillicFirst))
        return CyrillicCode + (c - CyrillicSmallFirst);   // the display has capitals only
    for (const TDeviceChar& d : DeviceChars)
        if (d.unicode == c)
            return d.code;
    for (const TDeviceChar& d : SymbolChars)
        if (d.unicode == c)
            return d.code;
    // A Latin-1 character whose code the display uses for another one has no code.
    if (c < 0x100 && !isCyrillicCode(quint8(c)) && !byCode(quint8(c)))
        return c;
    return '?';
}

} // namespace

QByteArray SIMAPP_ToDeviceChars(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text)
        out.append(char(codeOf(qc.unicode())));
    return out;
}

QString SIMAPP_FromDeviceChars(const QByteArray& codes)
{
    QString out;
    out.reserve(codes.size());
    for (char ch : codes) {
        const quint8 b = quint8(ch);
        const TDeviceChar* d = byCode(b);
        if (isCyrillicCode(b))
            out.append(QChar(char16_t(CyrillicFirst + (b - CyrillicCode))));
        else
            out.append(QChar(d ? d->unicode : char16_t(b)));
    }
    return out;
}

// The menu on the display: one row per screen, in the order of the screen numbers the status
// reply reports. Each screen names the keys it takes (the status reply's usable keys), what a key
// does there and its rows; one with a title is an entry of the main menu, in the table's order.
struct TSimApp::Menu {
    struct TScreen {
        const char* title;   // its entry in the main menu (nullptr: none)
        quint8 keys;
        void (*key)(TSimApp& app, int key);
        QStringList (*rows)(const TSimApp& app, qint64 tNs);
    };
    static const TScreen Screens[];

    static int entryCount();
    static int entryScreen(int i);   // the screen number of the main menu's i-th entry

    static QString temperature(qint64 tNs)
    {
        const qint64 secs = qMax<qint64>(0, tNs) / Sec;
        return QStringLiteral("%1°C").arg(21.0 + double(secs % 40) / 10.0, 0, 'f', 1);
    }
    static QString pressure(qint64 tNs)
    {
        const qint64 secs = qMax<qint64>(0, tNs) / Sec;
        return QStringLiteral("%1 hPa").arg(1013 + int(secs % 7) - 3);
    }
    static QString title(const TSimApp& app) { return QString::fromUtf16(MenuTitles[app.language]); }

    static void back(TSimApp& app, int key)
    {
        if (key == KeyEsc)
            app.screenId = MainMenu;
    }

    static void homeKey(TSimApp& app, int key)
    {
        if (key == KeyOk)
            app.screenId = MainMenu;
    }
    static QStringList homeRows(const TSimApp& app, qint64 tNs)
    {
        return {fit(app.identity.proj, app.version()), fit(QStringLiteral("Temp."), temperature(tNs)),
                fit(QStringLiteral("Press."), pressure(tNs)), fit(QStringLiteral("Ok: ") + title(app))};
    }

    static void menuKey(TSimApp& app, int key)
    {
        if (key == KeyEsc) {
            app.screenId = Home;
        } else if (key == KeyUp && app.cursor > 0) {
            --app.cursor;
        } else if (key == KeyDown && app.cursor < entryCount() - 1) {
            ++app.cursor;
        } else if (key == KeyOk) {
            app.screenId = entryScreen(app.cursor);
            app.languageCursor = app.language;
        }
        app.top = qBound(app.cursor - (Rows - 2), app.top, app.cursor);
    }
    static QStringList menuRows(const TSimApp& app, qint64)
    {
        QStringList rows{fit(title(app), QStringLiteral("%1/%2").arg(app.cursor + 1).arg(entryCount()))};
        for (int i = app.top; i < app.top + Rows - 1; ++i)
            rows << fit((i == app.cursor ? QStringLiteral("\u25B6") : QStringLiteral(" "))
                        + QString::fromLatin1(Screens[entryScreen(i)].title));
        return rows;
    }

    static QStringList measurementRows(const TSimApp&, qint64 tNs)
    {
        return {fit(QStringLiteral("Measurements")), fit(QStringLiteral("Temp."), temperature(tNs)),
                fit(QStringLiteral("Press."), pressure(tNs)), fit(QStringLiteral("Esc: back"))};
    }

    static QStringList hoursRows(const TSimApp& app, qint64 tNs)
    {
        const quint32 op = app.operatingSeconds(tNs);
        const QString hours = QStringLiteral("%1:%2 h").arg(op / 3600).arg((op % 3600) / 60, 2, 10, QLatin1Char('0'));
        return {fit(QStringLiteral("Operating hours")), fit(QString(), hours), fit(QString()), fit(QStringLiteral("Esc: back"))};
    }

    static void languageKey(TSimApp& app, int key)
    {
        if (key == KeyEsc)
            app.screenId = MainMenu;
        else if (key == KeyUp && app.languageCursor > 0)
            --app.languageCursor;
        else if (key == KeyDown && app.languageCursor < LanguageCount - 1)
            ++app.languageCursor;
        else if (key == KeyOk)
            app.language = app.languageCursor;
    }
    static QStringList languageRows(const TSimApp& app, qint64)
    {
        QStringList rows{fit(QStringLiteral("Language"))};
        const int first = qBound(0, app.languageCursor - 1, LanguageCount - (Rows - 1));
        for (int i = first; i < first + Rows - 1; ++i)
            rows << fit((i == app.languageCursor ? QStringLiteral("\u25B6") : QStringLiteral(" ")) + QString::fromUtf16(Languages[i]),
                        i == app.language ? QStringLiteral("*") : QString());
        return rows;
    }

    static void contrastKey(TSimApp& app, int key)
    {
        if (key == KeyEsc)
            app.screenId = MainMenu;
        else if (key == KeyLeft && app.contrast > 0)
            --app.contrast;
        else if (key == KeyRight && app.contrast < 10)
            ++app.contrast;
    }
    static QStringList contrastRows(const TSimApp& app, qint64)
    {
        return {fit(QStringLiteral("Contrast")),
                fit(QStringLiteral("\u25C0 ") + QString(app.contrast, QChar(0x2588)) + QString(10 - app.contrast, u'-')
                    + QStringLiteral(" \u25B6")),
                fit(QString(), QString::number(app.contrast)), fit(QStringLiteral("Esc: back"))};
    }

    static QStringList deviceInfoRows(const TSimApp& app, qint64)
    {
        const TSimIdentity& id = app.identity;
        return {fit(QStringLiteral("SER"), QStringLiteral("%1").arg(id.serial, 6, 10, QLatin1Char('0'))),
                fit(QStringLiteral("VER"), app.version()), fit(QStringLiteral("PCB"), id.pcbID),
                fit(QStringLiteral("PRD"), QStringLiteral("%1.%2").arg(id.prodY, 4, 10, QLatin1Char('0')).arg(id.prodM, 2, 10, QLatin1Char('0')))};
    }
};

const TSimApp::Menu::TScreen TSimApp::Menu::Screens[] = {
    {nullptr, Ok, homeKey, homeRows},                                       // Home
    {nullptr, Esc | Up | Ok | Down, menuKey, menuRows},                     // MainMenu
    {"Measurements", Esc, back, measurementRows},
    {"Operating hours", Esc, back, hoursRows},
    {"Language", Esc | Up | Ok | Down, languageKey, languageRows},
    {"Contrast", Esc | Left | Right, contrastKey, contrastRows},
    {"Device info", Esc, back, deviceInfoRows},
};

int TSimApp::Menu::entryCount()
{
    int n = 0;
    for (const TScreen& s : Screens)
        n += s.title != nullptr;
    return n;
}

int TSimApp::Menu::entryScreen(int i)
{
    for (int k = 0; k < int(std::size(Screens)); ++k)
        if (Screens[k].title && i-- == 0)
            return k;
    return MainMenu;
}

TSimApp::TSimApp() = default;

QByteArray TSimApp::flashInfoReply() const
{
    QByteArray r;
    SIM_PutLE(r, 2, FlashCapability);
    SIM_PutLE(r, 4, 0x000800);   // boot-loader area
    SIM_PutLE(r, 4, 0x000FFF);
    SIM_PutLE(r, 2, 8);          // boot-loader rows
    SIM_PutLE(r, 2, 15);
    SIM_PutLE(r, 2, 8);          // rows per erase page
    SIM_PutLE(r, 2, 384);        // packed row bytes
    SIM_PutLE(r, 2, 256);        // row size in address units
    SIM_PutLE(r, 2, 1368);       // rows of program memory
    SIM_PutLE(r, 2, 0x8000);     // executive memory rows
    SIM_PutLE(r, 2, 0x800F);
    return r;
}

QString TSimApp::version() const { return flashVersion; }

QString TSimApp::sid() const { return flashSid; }

quint32 TSimApp::operatingSeconds(qint64 tNs) const
{
    return quint32(qBound<qint64>(0, opTimeBase + tNs / Sec, 0xFFFFFFFFll));
}

void TSimApp::readSignatures(const TSimFlash& flash)
{
    // Constant strings sit two characters per instruction word, in its low 16 bits.
    QByteArray packed;
    packed.reserve(int(TSimFlash::UserEnd));
    for (quint32 a = 0; a < TSimFlash::UserEnd; a += 2) {
        const quint32 w = flash.read(a);
        packed.append(char(w & 0xFF));
        packed.append(char((w >> 8) & 0xFF));
    }
    auto find = [&packed](const QByteArray& key, bool& found) {
        const qsizetype at = packed.indexOf(key);
        found = at >= 0;
        if (!found)
            return QString();
        QByteArray text = packed.mid(at, 50);
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        return QString::fromLatin1(text.mid(key.size())).trimmed();
    };
    bool hasVersion = false, hasSid = false;
    flashVersion = find("_0xCA97_VERSION=", hasVersion);
    flashSid = find("_0xCA97_SID=", hasSid);
}

void TSimApp::start(TSimDevice& dev, qint64 tNs)
{
    const QString before = flashVersion + u'|' + flashSid;
    readSignatures(dev.flash);
    // The empty version is a fault of the firmware found at first: one programmed over it
    // reports its own.
    if (startedOnce && before != flashVersion + u'|' + flashSid)
        faults.emptyVersion = false;
    startedOnce = true;
    rx.clear();
    startNs = tNs;
    restartAtNs = std::numeric_limits<qint64>::max();
    held = 0;
    screenId = Home;
    cursor = top = 0;
}

void TSimApp::uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs)
{
    if (!rx.isEmpty() && tNs - lastRxNs > PartialFrameGapNs)
        rx.clear();
    lastRxNs = tNs;
    rx.append(bytes);
    for (;;) {
        const qsizetype start = rx.indexOf(char(0xF5));
        if (start < 0) {
            rx.clear();
            return;
        }
        rx.remove(0, start);
        if (rx.size() < 3)
            return;
        const int len = quint8(rx[1]) | ((quint8(rx[2]) & 0xC0) << 2);
        if (len < 7) {   // a request always carries its 16-bit value
            rx.remove(0, 1);
            continue;
        }
        if (rx.size() < len)
            return;
        quint8 sum = 0;
        for (int i = 0; i < len; ++i)
            sum = quint8(sum + quint8(rx[i]));
        if (quint8(rx[len - 1]) != 0xF8 || sum != 0) {
            // Malformed: no reply, look for the next start byte inside it.
            rx.remove(0, 1);
            continue;
        }
        const QByteArray frame = rx.left(len);
        rx.remove(0, len);
        ++frames;
        const int command = quint8(frame[2]) & 0x3F;
        const quint16 value = quint16(quint8(frame[3]) | (quint8(frame[4]) << 8));
        handleFrame(dev, command, value, frame.mid(5, len - 7), tNs);
        if (dev.applicationPersonality() != this || dev.run() != TSimDevice::Run::Application)
            return;   // the handler handed the controller over
    }
}

void TSimApp::advanceTo(TSimDevice& dev, qint64 tNs)
{
    if (tNs >= restartAtNs) {
        const qint64 t = restartAtNs;
        restartAtNs = std::numeric_limits<qint64>::max();
        // The application leaves for the boot loader; without one the controller resets.
        if (dev.bootLoaderPersonality())
            dev.runBootLoader(t);
        else
            dev.reset(t);
    }
}

bool TSimApp::replyFaultsOn() const { return faults.fromFlashRequest <= 0 || flashCount >= faults.fromFlashRequest; }

void TSimApp::reply(TSimDevice& dev, int command, const QByteArray& replyData, qint64 tNs, qint64 busyNs)
{
    const bool faulty = replyFaultsOn();
    if (faulty && faults.noReply)
        return;
    if (faults.loseEvery > 0 && ++repliesBuilt % faults.loseEvery == 0)
        return;
    QByteArray data = replyData;
    for (const TSimAppFaults::Rewrite& w : std::as_const(faults.rewrites)) {
        if (w.command != command || (w.value >= 0 && w.value != requestValue)
            || (w.payloadLen >= 0 && w.payloadLen != requestPayloadLen))
            continue;
        if (data.size() < w.offset + w.bytes.size())
            data.resize(w.offset + w.bytes.size(), '\0');
        data.replace(w.offset, w.bytes.size(), w.bytes);
    }
    const int len = int(data.size()) + 5;
    if (len > 1023)
        return;   // cannot be framed; a real firmware would never build it
    const int code = faulty && faults.wrongCommand ? command : (command ^ 0x20);
    QByteArray f;
    f.append(char(0xF5));
    f.append(char(len & 0xFF));
    f.append(char((code & 0x3F) | ((len >> 2) & 0xC0)));
    f.append(data);
    quint8 sum = 0;
    for (char c : std::as_const(f))
        sum = quint8(sum + quint8(c));
    sum = quint8(sum + 0xF8);
    f.append(char(quint8(0 - sum) ^ (faulty && faults.badChecksum ? 0x5A : 0)));
    f.append(char(0xF8));
    const qint64 work = ReplyLatencyNs + busyNs + (faulty ? qint64(qMax(0, faults.delayMs)) * Ms : 0);
    dev.work(tNs, work);
    dev.send(f, tNs + work);
}

void TSimApp::handleFrame(TSimDevice& dev, int command, quint16 value, const QByteArray& payload, qint64 tNs)
{
    const QByteArray resultOk("\0\0", 2);
    requestValue = value;
    requestPayloadLen = payload.size();
    switch (command) {
    case 0x2E:
        reply(dev, command, resultOk, tNs);
        return;
    case 0x16:
        if (value == 0x0200)
            reply(dev, command, identityReply(tNs), tNs);
        else if (value == 0x0100)
            reply(dev, command, statusReply(tNs), tNs);
        else if (value == 0x0101) {
            QByteArray r;
            if (tableService && tableService(command, value, payload, r))
                reply(dev, command, r, tNs);
            else
                reply(dev, command, resultOk, tNs);
        }
        return;
    case 0x19:
        if (value == 0x0100) {
            QByteArray r;
            SIM_PutLE(r, 2, Columns);
            SIM_PutLE(r, 2, Rows);
            r.append(screen(tNs));
            reply(dev, command, r, tNs);
        }
        return;
    case 0x1D:
        if (value == 0x0102 && !payload.isEmpty()) {
            keyMask(quint8(payload[0]) & 0x3F, tNs);
            reply(dev, command, resultOk, tNs);
        }
        return;
    case 0x1E:
    case 0x18: {
        QByteArray r;
        if (tableService && tableService(command, value, payload, r))
            reply(dev, command, r, tNs);
        else if (command == 0x1E && payload.size() >= 2 && payload.left(2) == QByteArray("\xFF\xFF", 2))
            reply(dev, command, resultOk, tNs);   // tables without entries
        return;
    }
    case 0x10: {
        if (++flashCount == faults.refuseFlashRequest && value != 0x0705) {
            reply(dev, command, resultOk, tNs);
            return;
        }
        if (flashService) {
            const TSimFlashReply r = flashService(*this, dev, value, payload, tNs);
            if (r.answered) {
                reply(dev, command, r.data, tNs, r.busyNs);
                return;
            }
        }
        switch (value) {
        case 0x0701:
            reply(dev, command, flashInfoReply(), tNs);
            break;
        case 0x0703:
        case 0x0704:
            reply(dev, command, resultOk, tNs);   // not done: nothing plugged in to do it
            break;
        case 0x0705:
            restartAtNs = tNs + RestartDelayNs;
            dev.work(tNs, RestartDelayNs);
            break;
        default:
            break;
        }
        return;
    }
    default:
        return;   // unknown commands are ignored, as the firmware does
    }
}

QByteArray TSimApp::identityReply(qint64 now) const
{
    QByteArray r;
    SIM_PutLE(r, 4, 0);                                   // eBits
    SIM_PutLE(r, 2, 0);                                   // eCod
    SIM_PutLE(r, 4, quint32(qMax<qint64>(0, now - startNs) / Sec));   // upTime
    SIM_PutLE(r, 4, operatingSeconds(now));
    SIM_PutLE(r, 2, identity.features);
    SIM_PutLE(r, 4, identity.serial);
    putText(r, faults.emptyVersion ? QString() : version());
    putText(r, identity.proj);
    putText(r, identity.hard);
    putText(r, identity.pcbID);
    SIM_PutLE(r, 2, quint32(identity.pcbIdx));
    SIM_PutLE(r, 2, quint32(identity.prodY));
    SIM_PutLE(r, 2, quint32(identity.prodM));
    putText(r, identity.featCOD);
    putText(r, sid());
    SIM_PutLE(r, 4, 0);                                   // ffBits
    SIM_PutLE(r, 2, identity.typeCode);
    SIM_PutLE(r, 4, 0);                                   // hfBits
    SIM_PutLE(r, 4, 0);                                   // sfBits
    return r;
}

quint8 TSimApp::keyState(int key, qint64 tNs) const
{
    if (!(held & (1 << key)))
        return 0;
    const qint64 d = tNs - heldSinceNs[key];
    if (d < 1 * Sec)
        return 16;
    if (d < 3 * Sec)
        return 32;
    return 48;
}

QByteArray TSimApp::statusReply(qint64 tNs)
{
    if (held && tNs - lastMaskNs > KeyHoldTimeoutNs)
        held = 0;
    const quint32 upSeconds = quint32(qMax<qint64>(0, tNs - startNs) / Sec);
    const quint8 usable = Menu::Screens[screenId].keys;
    QByteArray r;
    SIM_PutLE(r, 4, StatusTag);
    SIM_PutLE(r, 4, upSeconds);
    r.append(char(screenId));
    r.append(char(cursor));
    r.append(char(held ? 3 : 1));                     // LED: orange while a key is held, else lime
    r.append(char(language));
    SIM_PutLE(r, 2, quint32(contrast));
    r.append(char(usable));                           // key flags A
    r.append(char(held));                             // key flags B
    QByteArray states;   // the n+1-th byte (counted from 1) is key n's state
    for (int k = 0; k < 6; ++k)
        states.append(char(keyState(k, tNs)));
    SIM_PutCounted(r, states);
    QByteArray counters;
    counters.append(char(1));                         // record version
    SIM_PutLE(counters, 4, upSeconds);
    for (int i = 0; i < 5; ++i)
        SIM_PutLE(counters, 2, 0);
    SIM_PutLE(counters, 4, 0);
    SIM_PutLE(counters, 4, 0);
    SIM_PutLE(counters, 4, operatingSeconds(tNs));
    SIM_PutCounted(r, counters);
    return r;
}

void TSimApp::keyMask(quint8 mask, qint64 tNs)
{
    if (held && tNs - lastMaskNs > KeyHoldTimeoutNs)
        held = 0;
    lastMaskNs = tNs;
    const quint8 pressed = mask & ~held;
    for (int k = 0; k < 6; ++k) {
        const int bit = 1 << k;
        if (pressed & bit) {
            heldSinceNs[k] = lastRepeatNs[k] = tNs;
            keyPressed(k);
        } else if ((mask & bit) && (k == KeyUp || k == KeyDown || k == KeyLeft || k == KeyRight)
                   && tNs - heldSinceNs[k] >= KeyRepeatDelayNs && tNs - lastRepeatNs[k] >= KeyRepeatNs) {
            lastRepeatNs[k] = tNs;   // a held arrow repeats
            keyPressed(k);
        }
    }
    held = mask;
}

void TSimApp::keyPressed(int key) { Menu::Screens[screenId].key(*this, key); }

QStringList TSimApp::screenText(qint64 tNs) const
{
    const QString all = SIMAPP_FromDeviceChars(screen(tNs));
    QStringList rows;
    for (int i = 0; i < Rows; ++i)
        rows.append(all.mid(i * Columns, Columns));
    return rows;
}

QByteArray TSimApp::screen(qint64 tNs) const
{
    return SIMAPP_ToDeviceChars(Menu::Screens[screenId].rows(*this, tNs).join(QString()));
}

TSimApp* SIMAPP_Of(TSimDevice& dev) { return dynamic_cast<TSimApp*>(dev.applicationPersonality()); }
