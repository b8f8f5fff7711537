// The simulator's own reader of Intel HEX firmware images.
//
// The simulated flash is loaded with it, and the tests check "the flash holds the image" with
// it. It shares no code with the program's HEX loader on purpose: a fault in that loader then
// shows as a difference between what the program wrote and what the device holds, instead of
// being repeated on both sides.
//
// HEX addresses are byte addresses, twice the program-memory address: each 24-bit instruction
// takes four bytes (low, middle, upper and a phantom byte, which the flash does not hold).
// Record types: 00 data, 01 end of file, 02 extended segment and 04 extended linear address.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

struct TSimHexImage {
    // Program-memory address -> instruction word; the bytes of a word the file does not give
    // read as erased (0xFF). Words the file does not touch are not in the map.
    QMap<quint32, quint32> words;

    quint32 word(quint32 address) const { return words.value(address, 0xFFFFFF); }
};

// Reads the record lines (up to the end record) into image. False with a reason in error when
// a line is not a valid record, data lies beyond the 24-bit program address space, or the
// lines hold no data at all.
bool SIMHEX_Read(const QStringList& lines, TSimHexImage& image, QString* error = nullptr);
