// The simulated application firmware of the QRS-480V: it answers the frame commands the tool
// sends (keep-alive, identity, status, keys, display, the tables through simparams, the flash
// service), draws a small menu on a 20 x 4 character display that the keys move through, and
// counts operating time on the clock. Version and SID come from the signature strings in its own
// flash, as a real firmware reports what it was built with.
#pragma once

#include "sim/simdevice.h"

#include <QByteArray>
#include <QString>
#include <functional>

class TSimState;

// Identity values the firmware reports besides what its flash says (version and SID come only
// from the signature strings in its flash: a foreign image reports them empty).
struct TSimIdentity {
    quint32 serial = 42;
    QString proj = QStringLiteral("QRS-480V");
    QString hard = QStringLiteral("HW-C");
    QString pcbID = QStringLiteral("QRS480-MB");
    qint32 pcbIdx = 3;
    qint32 prodY = 2023;
    qint32 prodM = 7;
    QString featCOD = QStringLiteral("A1");
    quint32 features = 0x0005;
    quint32 typeCode = 2;
};

// Fault switches for the failure paths of the host.
struct TSimAppFaults {
    bool noReply = false;          // frames are received but never answered
    bool badChecksum = false;      // replies carry a wrong checksum byte
    bool wrongCommand = false;     // replies carry the request's command code unchanged
    int delayMs = 0;               // extra time before every reply
    bool emptyVersion = false;     // the identity reports an empty version
    // > 0: the four reply faults above hold only from the N-th flash-service request (counted
    // from 1 since power-up) on, so a fault can hit one step of an update.
    int fromFlashRequest = 0;
    int refuseFlashRequest = 0;    // > 0: the N-th flash-service request is answered "not done"
    int loseEvery = 0;             // > 0: every N-th reply is lost on the way (counted from attach)
    // A hostile device: reply fields overwritten before the checksum is made, so the frames
    // stay well-formed while their counts, sizes, addresses or indexes lie.
    struct Rewrite {
        int command = 0;
        int value = -1;            // request value to match, -1 any
        int payloadLen = -1;       // request payload length to match, -1 any
        int offset = 0;            // byte offset into the reply data
        QByteArray bytes;          // put there (the data grows when they run past its end)
    };
    QList<Rewrite> rewrites;
};

// Parses "CC.VVVV[.N]@OFFSET=HEX" rules separated by ";" (command and value in hex, payload
// length and offset in decimal); "" or the fault of the first bad rule.
QString SIMAPP_ParseRewrites(const QString& text, QList<TSimAppFaults::Rewrite>* out);

// Reply of the flash service's handler (command 0x10). answered false: no reply frame at all.
struct TSimFlashReply {
    bool answered = false;
    QByteArray data;               // reply data (begins with the 16-bit result word)
    qint64 busyNs = 0;             // time the operation takes before the reply goes out
};

class TSimApp;
// Erase, write and restart on the flash model are plugged in by the boot-loader side of the
// simulator. The handler sees every flash-service request; when it is not set (or does not answer
// a value), the application answers the information request itself, reports erase and write as
// not done and restarts through the reset vector.
using TSimFlashService =
    std::function<TSimFlashReply(TSimApp& app, TSimDevice& dev, quint16 value, const QByteArray& payload, qint64 tNs)>;

// Handler of the table commands (0x1E parameter and text tables, 0x18 parameter write, 0x16/0x0101
// end of import): fills reply and returns true when it answers.
using TSimTableService =
    std::function<bool(int command, quint16 value, const QByteArray& payload, QByteArray& reply)>;

class TSimApp final : public TSimPersonality {
public:
    static constexpr int Columns = 20;
    static constexpr int Rows = 4;
    static constexpr quint32 StatusTag = 0x19670006;
    static constexpr quint16 FlashCapability = 1047;

    TSimApp();

    TSimIdentity identity;
    TSimAppFaults faults;
    qint64 opTimeBase = 3600ll * 1234 + 1800;   // operating seconds at clock time 0

    void setFlashService(TSimFlashService service) { flashService = std::move(service); }
    void setTableService(TSimTableService service) { tableService = std::move(service); }

    // Geometry the flash service reports (capability 1047, the PIC24EP512GP806 layout).
    QByteArray flashInfoReply() const;

    // What the firmware reads from its flash at start (empty without a signature).
    QString version() const;
    QString sid() const;
    quint32 operatingSeconds(qint64 tNs) const;

    // The screen as device character codes, row by row (Columns x Rows bytes).
    QByteArray screen(qint64 tNs) const;
    // The screen as text (device codes mapped back), for tests and demos.
    QStringList screenText(qint64 tNs) const;
    int frameCount() const { return frames; }   // frames accepted so far
    int flashRequests() const { return flashCount; }   // flash-service requests so far

    // TSimPersonality
    void start(TSimDevice& dev, qint64 tNs) override;
    void uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs) override;
    void advanceTo(TSimDevice& dev, qint64 tNs) override;
    qint64 nextEventNs() const override { return restartAtNs; }

private:
    struct Menu;   // the screens of the display's menu, as a table (simapp.cpp)
    void readSignatures(const TSimFlash& flash);
    void handleFrame(TSimDevice& dev, int command, quint16 value, const QByteArray& payload, qint64 tNs);
    void reply(TSimDevice& dev, int command, const QByteArray& data, qint64 tNs, qint64 busyNs = 0);
    bool replyFaultsOn() const;
    QByteArray identityReply(qint64 tNs) const;
    QByteArray statusReply(qint64 tNs);
    void keyMask(quint8 mask, qint64 tNs);
    void keyPressed(int key);
    quint8 keyState(int key, qint64 tNs) const;

    TSimFlashService flashService;
    TSimTableService tableService;

    QString flashVersion, flashSid;
    QByteArray rx;
    qint64 lastRxNs = 0;
    quint16 requestValue = 0;      // of the request being answered (for the rewrite faults)
    qsizetype requestPayloadLen = 0;
    qint64 startNs = 0;
    qint64 restartAtNs = std::numeric_limits<qint64>::max();
    int frames = 0;
    int flashCount = 0;
    int repliesBuilt = 0;   // every reply this firmware made, for the faults that count them
    bool startedOnce = false;

    // Keys and the menu.
    quint8 held = 0;
    qint64 heldSinceNs[6] = {};
    qint64 lastRepeatNs[6] = {};
    qint64 lastMaskNs = 0;
    int screenId = 0;     // the row of Menu's screen table: 0 home, 1 menu, then the menu's entries
    int cursor = 0;
    int top = 0;
    int language = 0;
    int languageCursor = 0;
    int contrast = 5;
};

// Device character code of a text (the inverse of the device character table; characters
// without a code become '?').
QByteArray SIMAPP_ToDeviceChars(const QString& text);
QString SIMAPP_FromDeviceChars(const QByteArray& codes);

// The application of a simulated device (nullptr when it has another or none).
TSimApp* SIMAPP_Of(TSimDevice& dev);

// State file: the "app.*" settings (identity, hours, fault switches) and the operating time kept
// across runs.
void SIMAPP_RegisterKeys();
// Installs the simulated application on the device, configured from the state.
void SIMAPP_Attach(TSimDevice& dev, TSimState& state);
void SIMAPP_Save(TSimDevice& dev, TSimState& state);
