// A link-time stand-in for libftdi1 and the libusb calls the libftdi backend makes: one FT230X
// whose reads are scripted, and a record of what the backend asked for.
#pragma once

#include <QByteArray>
#include <QList>
#include <map>

struct TFtdiStandIn {
    // Device
    const char* description = "QRS-480V";
    const char* serial = "FT12AB34";
    int product = 0x6015;
    bool kernelDriverBound = true;   // the serial driver holds the interface
    bool claimable = true;           // no other libusb program has it
    std::map<int, unsigned short> eeprom;
    QList<QByteArray> reads;         // what each read returns; an empty entry: status bytes only
    int readSleepMs = 1;             // one read takes a latency period when nothing comes
    bool modemFails = false;
    int modemPolls = 0;

    // Record
    int opens = 0;
    int openDetachMode = -1;
    int lastSetBaud = 0;             // as the library would put it on the wire
    int bitbangAtBaud = -1;
    int bitbangAtPins = -1;
    int latency = -1;
    int claims = 0;
    struct TControl { int type, request, value, index; };
    QList<TControl> controls;
    int tciflushes = 0, tcoflushes = 0;
    QByteArray written;
    int chipTypeAtOpen = -1;
};

extern TFtdiStandIn ftdiStandIn;
void FTDI_StandInReset();
