// The simulated QRS-480V's parameter table and device text table, with the handlers of their
// commands: the table requests (0x1E, values 0x0101 parameters and 0x0102 texts), the parameter
// write (0x18/0x0002) and the end of an import (0x16/0x0101). The simulated application calls
// TSimParams::handle for these commands; the handlers are pure functions of the request payload
// and the table's state, so they can be tested without a link.
//
// The default table spans the four dataset sections (system, calibration, sensor curve, setup)
// and every value style the tool knows, enumerations through the text table, menu entries,
// direct commands, live values that are not stored, and one parameter that stores a clamped
// value instead of what was sent. Changed values persist in the state file ("params.values").
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TSimDevice;
class TSimState;

// One entry of the device's parameter table, in the fields of a descriptor on the wire.
struct TSimParam {
    enum class Store {
        AsSent,     // stores exactly the bytes sent (cut or padded to len)
        Clamp,      // limits the signed value to [min, max] and stores that
        ReadOnly,   // refuses writes: the stored value stays
    };

    quint16 cod = 0;
    quint16 flg = 0;
    quint16 xfg = 0;
    quint16 len = 0;
    quint16 fmt = 0;
    qint32 min = 0;
    qint32 max = 0;
    QByteArray def;
    quint8 zOrder = 0;
    quint16 lstCod = 0;
    quint16 nxtCod = 0;
    QByteArray raw;
    bool mayLive = false;
    bool canSee = true;
    quint32 eep = 0;
    QString uni;               // unit, as text (sent in the device character code)
    QStringList names;         // nam0 ... nam9; missing ones are sent empty
    Store store = Store::AsSent;
};

// One entry of the device text table: its key, the number of values of its enumeration and one
// text per language column.
struct TSimText {
    quint16 key = 0;
    quint16 count = 0;
    QStringList texts;
};

class TSimParams {
public:
    // Largest reply data that fits a frame (1023 bytes less start, header, checksum and end).
    static constexpr int ReplyMax = 1018;

    // The default table of a QRS-480V with the given serial number.
    explicit TSimParams(quint32 serial = 42);

    QList<TSimParam> params;
    QList<TSimText> texts;

    // Most descriptors (or text entries) one batch reply carries; 0: as many as fit a frame.
    int batchLimit = 0;
    // Fault switch: batch requests of the parameter table from this index on get no reply
    // (-1: off). Count and lookups by ID are still answered.
    int noReplyFrom = -1;
    // The same for the text table's batch requests (its count is still answered).
    int textNoReplyFrom = -1;

    int writes = 0;            // parameter writes answered
    int importsFinished = 0;   // end-of-import requests received

    // Answers a table, write or end-of-import request; false when the request is not one of
    // these or is malformed (the firmware then sends no reply).
    bool handle(int command, quint16 value, const QByteArray& payload, QByteArray& reply);

    // The single handlers (payload as received after the 16-bit value).
    QByteArray paramTableReply(const QByteArray& payload) const;
    QByteArray textTableReply(const QByteArray& payload) const;
    QByteArray writeReply(const QByteArray& payload);

    // The descriptor of one entry as a byte string (without its own length prefix).
    QByteArray descriptor(int index) const;
    QByteArray textEntry(int index) const;

    // Table position of a parameter ID, or -1.
    int indexOf(quint16 cod) const;
    TSimParam* find(quint16 cod);
    const TSimParam* find(quint16 cod) const;

    // The serial number kept as parameter 1103.
    void setSerial(quint32 serial);

    // Values that differ from the default table, as {"<cod>": "<hex>"}, and back. Unknown IDs
    // and values of the wrong length in the state file are ignored.
    QHash<QString, QString> changedValues() const;
    void applyValues(const QHash<QString, QString>& values);

private:
    QHash<quint16, QByteArray> factory;   // raw values of the default table
};

// Sim-module entry points (see simbackend.h).
void SIMPARAMS_RegisterKeys();
// Gives the device's application its tables (the application must be attached already);
// values saved in the state are restored. Calling it again replaces the tables.
void SIMPARAMS_Attach(TSimDevice& dev, TSimState& state);
void SIMPARAMS_Save(TSimDevice& dev, TSimState& state);
// The tables of a device after SIMPARAMS_Attach, else nullptr.
TSimParams* SIMPARAMS_Of(TSimDevice& dev);
