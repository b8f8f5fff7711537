// Flash model of the PIC24EP512GP806: program memory in 24-bit instruction words at even program
// addresses, erased to 0xFFFFFF, programming only clears bits. This model is the oracle of every
// update test: after an update it must hold the image.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QVector>

class TSimFlash {
public:
    static constexpr quint32 UserEnd = 0x055800;        // first address after user flash
    static constexpr quint32 RowAddrUnits = 0x100;      // 128 instructions per row
    static constexpr quint32 PageAddrUnits = 0x800;     // 8 rows per erase page
    static constexpr quint32 ExecBase = 0x800000;       // executive memory 0x800000-0x800FFF
    static constexpr quint32 ExecEnd = 0x801000;
    static constexpr quint32 ConfigBase = 0xF80004;     // FGS ... FUID0 at 0xF80004-0xF80012
    static constexpr quint32 ConfigEnd = 0xF80014;
    static constexpr quint32 DevIdAddr = 0xFF0000;
    static constexpr quint32 DevRevAddr = 0xFF0002;
    static constexpr quint32 Erased = 0xFFFFFF;

    TSimFlash();

    quint32 deviceId = 0x183D;
    quint32 revision = 0x4002;

    // Reads one 24-bit word (configuration words read as 0xFFxx-style 16-bit values in the low
    // bits; unimplemented addresses read 0).
    quint32 read(quint32 addr) const;

    // Puts one word in place (bits can only be cleared); false outside writable memory. For
    // loading a kept state: a weak cell does not apply.
    bool program(quint32 addr, quint32 word);
    // What a programming operation of the controller does to one word and to a row: as program,
    // but the bits of a weak cell stay 1.
    bool burn(quint32 addr, quint32 word);
    bool programRow(quint32 rowAddr, const QVector<quint32>& words);

    // A weak cell: the bits of weakMask in the word at weakAddr stay 1 when programmed.
    quint32 weakAddr = 0xFFFFFFFF;
    quint32 weakMask = 0;

    bool erasePage(quint32 addr);   // user flash or executive memory page
    // Configuration registers are written whole, not programmed bit by bit; false elsewhere.
    bool writeConfig(quint32 addr, quint32 value);
    void bulkErase();               // user flash and configuration; executive memory stays

    bool isUser(quint32 addr) const { return addr < UserEnd; }
    bool isExec(quint32 addr) const { return addr >= ExecBase && addr < ExecEnd; }
    bool isConfig(quint32 addr) const { return addr >= ConfigBase && addr < ConfigEnd; }

    // Counters for tests.
    int pageErases = 0;
    int wordWrites = 0;
    // Raised by every change of the content, so the state file can follow it.
    quint64 changes = 0;

private:
    QVector<quint32> user;   // UserEnd / 2 words
    QVector<quint32> exec;   // (ExecEnd - ExecBase) / 2 words
    QVector<quint32> config; // (ConfigEnd - ConfigBase) / 2 words
};
