// The FT230X EEPROM as the simulated bridge keeps it: its checksum, and the USB strings read
// from and written into it.
//
// Written here from the chip's rules, apart from the program's provisioning code on purpose: the
// simulated bridge checks what the program writes, so the two must not share one mistake.
//
// Word 7, 8, 9 point at the manufacturer, description and serial number: low byte the byte
// address of a string descriptor, high byte its length in bytes (the two-byte header, 0x03 and
// the length, included). The checksum in word 127 runs over words 0..17 and 64..126.
#pragma once

#include <QString>

#include <array>

constexpr int SimEepromWords = 128;
using TSimEeprom = std::array<quint16, SimEepromWords>;

quint16 SIMBRIDGE_Checksum(const TSimEeprom& image);
// The string descriptor a pointer word (7, 8, 9) points at; empty when it leaves the EEPROM.
QString SIMBRIDGE_String(const TSimEeprom& image, int pointerWord);
// The three strings laid out from word 80 with their pointer words, the rest of the string area
// up to the checksum word cleared; what does not fit before the checksum word is cut off.
void SIMBRIDGE_PutStrings(TSimEeprom& image, const QString& manufacturer, const QString& description,
                          const QString& serial);
