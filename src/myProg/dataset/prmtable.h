// The device's parameter table: the descriptor record, reading descriptors one by one or in
// batches over the frame protocol, value texts for every format family and style, the dataset
// sections a parameter belongs to, and writing one value back. The device defines its
// parameters; the tool keeps no parameter list of its own.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One descriptor, fields in their order on the wire.
struct TPRM_DATA {
    qint32 idx = 0;        // position in the device's table
    qint32 cod = 0;        // parameter ID
    qint32 flg = 0;        // bits 12-13 kind, bit 2 system parameter
    qint32 xfg = 0;
    qint32 len = 0;        // value length in bytes
    qint32 fmt = 0;        // format word
    qint32 min = 0;        // limits, the received 32-bit patterns used as signed numbers
    qint32 max = 0;
    QByteArray def;
    qint32 zOrder = 0;
    qint32 lstCod = 0;
    qint32 nxtCod = 0;
    QByteArray raw;        // current value bytes
    quint64 val = 0;       // raw extended to 8 bytes, unsigned little-endian
    bool mayLive = false;
    bool canSee = false;
    qint32 eep = 0;        // non-zero: a stored (persistent) parameter
    QString uni;
    QString nam[10];
    bool isParam = false;
    bool isEnum = false;
    bool isDirCmd = false;
    bool isMenu = false;
};

// Selection of dataset sections for export and import (non-zero = selected).
struct TDATASET_OPT {
    quint8 sysData = 0;
    quint8 calData = 0;
    quint8 curveData = 0;
    quint8 setupData = 0;
    quint8 protect = 0;    // export only: write the protected form
};

constexpr int PRM_KindMask = 0x3000;
constexpr int PRM_KindMenu = 0x1000;
constexpr int PRM_KindDirCmd = 0x2000;
constexpr int PRM_FlagSystem = 0x0004;
constexpr int PRM_SerialId = 1103;

// Requests of the table (command 0x1E, value 0x0101). Without a reply: count 0, a descriptor of
// zeros and empty texts; devLastError tells why.
int PRM_Count();
TPRM_DATA PRM_Read(int key);
// Batch: the reply bytes holding whole descriptors from index first on.
QByteArray PRM_ReadBatch(int first, int count);

// Reads the whole table entry by entry, fetching a new batch whenever the pending bytes run out.
// Reset with the table's count before the first call of next(). A descriptor is taken only when
// it is the one asked for (its idx is j); a batch that holds something else (a stray byte, a
// descriptor of another index) is dropped and j is asked for alone once more.
struct TPRM_BATCH_READER {
    int count = 0;
    QByteArray pending;
    int failedRequests = 0;   // requests that got no reply
    qint32 firstError = 0;    // result code of the first of them
    void reset(int tableCount) { *this = TPRM_BATCH_READER(); count = tableCount; }
    // Descriptor j into p; false when the device did not deliver it.
    bool next(int j, TPRM_DATA& p);

private:
    QByteArray request(int first, int n);
};


// Decodes one counted descriptor off the front of buf; missing fields come out as 0 or empty.
TPRM_DATA PRM_TakeDescriptor(QByteArray& buf);

// The value as the formats read it: unsigned over all bytes when len > 4, else signed from raw's
// own length.
qint64 PRM_Value(const TPRM_DATA& p);
QString PRM_ValueText(const TPRM_DATA& p);
int PRM_DigitCount(qint64 a, qint64 b);
QString PRM_AddressText(const QByteArray& bytes);
QString PRM_DateTimeText(const QByteArray& bytes);
QDateTime PRM_DeviceTime(const QByteArray& bytes);

enum class TPRM_SECTION { None, System, Calibration, Curve, Setup };
TPRM_SECTION PRM_Section(const TPRM_DATA& p);
bool PRM_InSection(const TPRM_DATA& p, const TDATASET_OPT& opt);

// Writes value bytes (extended with 0 to len); true when the device stores exactly what was sent.
bool PRM_Write(const TPRM_DATA& p, const QByteArray& value, bool flag);
