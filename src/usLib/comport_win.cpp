// COM ports through the Win32 serial API: CreateFile on "\\.\COMn", the line in a DCB, waits
// through COMMTIMEOUTS, PurgeComm, EscapeCommFunction and GetCommModemStatus.
#include "usLib/comport.h"
#include "utLib/clock.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

namespace {

// Rates a terminal has, so the same rates are refused on every platform.
constexpr qint32 Speeds[] = {50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600,
                             19200, 38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600,
                             1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// An open port. A wait for the first byte reads it (the serial API has no wait that leaves it
// there); the byte is kept for the next read.
struct TWinPort {
    HANDLE handle;
    QByteArray pending;
    DWORD readWaitMs = MAXDWORD;    // the COMMTIMEOUTS now set (MAXDWORD before the first)
    DWORD writeWaitMs = MAXDWORD;
};

TWinPort* port(TComHandle h) { return reinterpret_cast<TWinPort*>(h); }

// Milliseconds until deadlineNs on the clock, at least 0.
DWORD msUntil(qint64 deadlineNs)
{
    const qint64 left = deadlineNs - TIM_Clock().nowNs();
    if (left <= 0)
        return 0;
    return DWORD(std::min<qint64>((left + 999'999) / 1'000'000, 60'000));
}

// Sets the COMMTIMEOUTS when they change: a read returns as soon as a byte is there, or after
// readMs without one (0: at once with what is there); a write gives up after writeMs.
bool setWaits(TWinPort& p, DWORD readMs, DWORD writeMs)
{
    if (p.readWaitMs == readMs && p.writeWaitMs == writeMs)
        return true;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = readMs == 0 ? 0 : MAXDWORD;
    t.ReadTotalTimeoutConstant = readMs;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = writeMs;
    if (!SetCommTimeouts(p.handle, &t))
        return false;
    p.readWaitMs = readMs;
    p.writeWaitMs = writeMs;
    return true;
}

// Reads up to cnt bytes, waiting at most waitMs for the first.
qint64 readSome(TWinPort& p, char* buf, qint32 cnt, DWORD waitMs)
{
    DWORD got = 0;
    if (!setWaits(p, waitMs, p.writeWaitMs) || !ReadFile(p.handle, buf, DWORD(cnt), &got, nullptr))
        return -1;
    return qint64(got);
}

// After a wait that ended without what was waited for: a virtual clock is moved to the
// deadline, as a real wait would have moved the time.
void timeIsUp(qint64 deadlineNs)
{
    if (TIM_Clock().isVirtual())
        TIM_Clock().sleepUntilNs(deadlineNs);
}

COMSTAT queues(const TWinPort& p)
{
    COMSTAT s{};
    DWORD errors = 0;
    if (!ClearCommError(p.handle, &errors, &s))
        s = COMSTAT{};
    return s;
}

} // namespace

TComHandle COM_Open(const QString& path)
{
    // Not shared: a COM port is opened by one program at a time.
    const HANDLE h = CreateFileW(path.toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return COM_NoPort;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        CloseHandle(h);
        return COM_NoPort;
    }
    // Raw bytes: no flow control, no replaced characters, errors do not stop the traffic.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    auto* p = new TWinPort{h, {}};
    // Without its waits a port could not keep a deadline.
    if (!SetCommState(h, &dcb) || !setWaits(*p, 0, 0)) {
        CloseHandle(h);
        delete p;
        return COM_NoPort;
    }
    return reinterpret_cast<TComHandle>(p);
}

bool COM_Exists(const QString& path)
{
    // Only an open tells: the device namespace has no listing, and a held port refuses the open
    // with another error than a missing one.
    const HANDLE h = CreateFileW(path.toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

void COM_Close(TComHandle h)
{
    if (h == COM_NoPort)
        return;
    CloseHandle(port(h)->handle);
    delete port(h);
}

bool COM_SetLine(TComHandle h, qint32 baud, qint32 data, qint32 stop, qint32 parity)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port(h)->handle, &dcb))
        return false;
    bool ok = true;
    if (baud > 0) {
        if (std::find(std::begin(Speeds), std::end(Speeds), baud) == std::end(Speeds))
            ok = false;
        else
            dcb.BaudRate = DWORD(baud);
    }
    if (data > 0)
        dcb.ByteSize = BYTE(std::clamp(data, 5, 8));
    if (parity != -1) {
        static constexpr BYTE Parities[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
        dcb.Parity = parity >= 0 && parity <= 4 ? Parities[parity] : NOPARITY;
        dcb.fParity = dcb.Parity != NOPARITY;
    }
    if (stop != -1)
        dcb.StopBits = stop == 1 ? ONESTOPBIT : TWOSTOPBITS;   // as on a terminal: no 1.5
    return SetCommState(port(h)->handle, &dcb) && ok;
}

bool COM_GetLine(TComHandle h, TComLine& line)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port(h)->handle, &dcb))
        return false;
    line.baud = std::find(std::begin(Speeds), std::end(Speeds), qint32(dcb.BaudRate)) != std::end(Speeds)
                    ? qint32(dcb.BaudRate) : 0;
    line.data = dcb.ByteSize;
    line.stop = dcb.StopBits == ONESTOPBIT ? 1 : 2;
    switch (dcb.Parity) {
    case ODDPARITY: line.parity = 1; break;
    case EVENPARITY: line.parity = 2; break;
    case MARKPARITY: line.parity = 3; break;
    case SPACEPARITY: line.parity = 4; break;
    default: line.parity = 0; break;
    }
    return true;
}

qint64 COM_Write(TComHandle h, const QByteArray& bytes, qint32 timeoutMs)
{
    TWinPort& p = *port(h);
    const qint64 deadline = TIM_Clock().nowNs() + qint64(timeoutMs) * 1'000'000;
    qint64 done = 0;
    while (done < bytes.size()) {
        const DWORD waitMs = msUntil(deadline);
        DWORD n = 0;
        if (waitMs == 0 || !setWaits(p, p.readWaitMs, waitMs)
            || !WriteFile(p.handle, bytes.constData() + done, DWORD(bytes.size() - done), &n, nullptr))
            break;
        done += n;
        if (n == 0) {
            timeIsUp(deadline);
            break;
        }
    }
    return done;
}

QByteArray COM_Read(TComHandle h, qint32 cnt, qint64 deadlineNs)
{
    TWinPort& p = *port(h);
    QByteArray out;
    if (cnt <= 0)
        return out;
    out = p.pending.left(cnt);
    p.pending.remove(0, out.size());
    char buf[4096];
    while (out.size() < cnt) {
        const qint64 n = readSome(p, buf, qint32(std::min<qint64>(sizeof buf, cnt - out.size())), msUntil(deadlineNs));
        if (n > 0) {
            out.append(buf, qsizetype(n));
            continue;
        }
        if (n == 0)
            timeIsUp(deadlineNs);
        break;
    }
    return out;
}

bool COM_WaitReadable(TComHandle h, qint64 deadlineNs)
{
    TWinPort& p = *port(h);
    if (COM_InQueue(h) > 0)
        return true;
    char b = 0;
    const qint64 n = readSome(p, &b, 1, msUntil(deadlineNs));
    if (n == 1) {
        p.pending.append(b);
        return true;
    }
    if (n == 0)
        timeIsUp(deadlineNs);
    return false;
}

qint32 COM_InQueue(TComHandle h)
{
    return qint32(queues(*port(h)).cbInQue) + qint32(port(h)->pending.size());
}

qint32 COM_OutQueue(TComHandle h) { return qint32(queues(*port(h)).cbOutQue); }

void COM_Purge(TComHandle h)
{
    port(h)->pending.clear();
    PurgeComm(port(h)->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
}

void COM_Drain(TComHandle h) { FlushFileBuffers(port(h)->handle); }

bool COM_SetModemLine(TComHandle h, bool rts, bool on)
{
    const DWORD f = rts ? (on ? SETRTS : CLRRTS) : (on ? SETDTR : CLRDTR);
    return EscapeCommFunction(port(h)->handle, f);
}

bool COM_ModemStatus(TComHandle h, quint32& bits)
{
    bits = 0;
    DWORD m = 0;
    if (!GetCommModemStatus(port(h)->handle, &m))
        return false;
    // The system's bits are the platform-neutral ones.
    bits = quint32(m) & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    return true;
}
