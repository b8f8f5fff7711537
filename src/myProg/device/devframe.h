// Frame protocol to the running device firmware: one request frame, one reply frame, with the
// result of every exchange in devLastError; and the little byte-string codec (little-endian
// numbers, length-prefixed byte strings) in which every request payload and reply is built and
// taken apart.
#pragma once

#include <QByteArray>
#include <QString>

// Frame layout: F5, length bits 0-7, command (bits 0-5) | length bits 8-9 (bits 6-7), data,
// checksum, F8. The length counts every byte of the frame.
constexpr quint8 DEV_FrameStart = 0xF5;
constexpr quint8 DEV_FrameEnd = 0xF8;
constexpr int DEV_FrameOverhead = 5;          // start, two header bytes, checksum, end
constexpr int DEV_FrameMax = 1023;            // 10-bit length
constexpr int DEV_PayloadMax = DEV_FrameMax - DEV_FrameOverhead - 2;   // after the 16-bit value
constexpr qint32 DEV_DefaultTimeoutMs = 500;
constexpr qint32 DEV_FlashTimeoutMs = 2500;   // erase page / write row of the flash service
constexpr qint32 DEV_SendOnly = -1;           // a reply wait that sends and awaits nothing
constexpr qint32 DEV_MsPerAnnouncedByte = 5;

// Result codes of an exchange, tested in this order.
enum : qint32 {
    DEV_OK = 0,            // reply accepted, or a send-only exchange
    DEV_ERR_NOREPLY = 1,   // nothing received before the deadline
    DEV_ERR_START = 2,     // first byte is not the start byte
    DEV_ERR_LENGTH = 3,    // byte count differs from the announced length (or fewer than 3 bytes)
    DEV_ERR_END = 4,       // last byte is not the end byte
    DEV_ERR_COMMAND = 5,   // reply command is not request command ^ 0x20
    DEV_ERR_CHECKSUM = 6,  // byte sum is not 0 modulo 256
};

// Command codes the tool sends (value selectors in the comments).
enum : int {
    DEV_CMD_FLASH = 0x10,      // flash service: 0x0701 info, 0x0703 erase, 0x0704 write, 0x0705 restart
    DEV_CMD_STATE = 0x16,      // 0x0100 status, 0x0101 end of import, 0x0200 identity
    DEV_CMD_PRMWRITE = 0x18,   // 0x0002 parameter write
    DEV_CMD_DISPLAY = 0x19,    // 0x0100 display content
    DEV_CMD_KEYS = 0x1D,       // 0x0102 key mask
    DEV_CMD_TABLES = 0x1E,     // 0x0101 parameter table, 0x0102 device text table
    DEV_CMD_ALIVE = 0x2E,      // 0x0000 keep-alive
};

// Process-wide protocol state: the result of the last exchange and the one-shot timeout. Only the
// protocol's own operations write it; everyone else reads it through the two names below.
struct TDEV_PROTOCOL {
    qint32 lastError = 0;     // result code of the last exchange, 0 before the first one
    qint32 nextTimeout = 0;   // ms for the next exchange only; negative: send-only; 0: default
};
namespace devframe_detail {
extern TDEV_PROTOCOL protocol;
}
inline const qint32& devLastError = devframe_detail::protocol.lastError;
inline const qint32& devNextTimeout = devframe_detail::protocol.nextTimeout;

// The one-shot timeout for the next exchange (see TDEV_PROTOCOL); a request that needs its own
// wait passes it instead.
void DEV_SetNextTimeout(qint32 ms);

// Back to the start-up state (tests).
void DEV_ResetProtocol();

// What one exchange gave.
struct TDEV_EXCHANGE {
    QByteArray reply;        // bytes between header and checksum; empty unless result is 0
    qint32 result = DEV_ERR_NOREPLY;
    QByteArray raw;          // every byte received for this exchange
};

// Builds the request frame: start, length, command, 16-bit value, payload, checksum, end.
QByteArray DEV_BuildFrame(int command, int value, const QByteArray& payload);

// Sends a frame and waits for the reply; stores the result code in devLastError. timeoutMs, when
// not 0, is this exchange's reply wait (negative: send-only); with 0 the one-shot devNextTimeout
// or the default applies. Either way a pending one-shot is used up.
TDEV_EXCHANGE DEV_Exchange(const QByteArray& frame, qint32 timeoutMs = 0);

// One request: the reply data, empty unless devLastError is 0. timeoutMs as for DEV_Exchange.
QByteArray DEV_Request(int command, int value, const QByteArray& payload = QByteArray(), qint32 timeoutMs = 0);
// A request that only reads (identity, texts, parameter table): asked once more when the
// exchange failed (result codes 1 to 6), so one lost or damaged reply costs no value.
QByteArray DEV_RequestRead(int command, int value, const QByteArray& payload = QByteArray());

// Byte-string codec. "Get" operations take what they return from the front of the string.
void BIN_PutLE(QByteArray& s, int n, quint32 value);
void BIN_PutBE(QByteArray& s, int n, quint32 value);
QByteArray BIN_MakeLE(int n, quint32 value);
QByteArray BIN_MakeBE(int n, quint32 value);
void BIN_PutCounted(QByteArray& s, const QByteArray& bytes);
quint32 BIN_GetU(QByteArray& s, int n);
qint32 BIN_GetS(QByteArray& s, int n);
quint64 BIN_GetU64(QByteArray& s, int n);
qint64 BIN_GetS64(QByteArray& s, int n);
quint32 BIN_GetBE(QByteArray& s, int n);
QByteArray BIN_GetCounted(QByteArray& s, int n);
QString TXT_Take(QString& text, int n);
