#include "usLib/comport.h"
#include "utLib/clock.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

struct TSpeed { qint32 baud; speed_t code; };
constexpr TSpeed Speeds[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Milliseconds for poll() until deadlineNs on the clock, at least 0.
int msUntil(qint64 deadlineNs)
{
    const qint64 left = deadlineNs - TIM_Clock().nowNs();
    if (left <= 0)
        return 0;
    return int(std::min<qint64>((left + 999'999) / 1'000'000, 60'000));
}

bool waitFor(int fd, short events, qint64 deadlineNs)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, msUntil(deadlineNs));
        if (rc > 0)
            return (p.revents & events) != 0;
        if (rc < 0 && errno == EINTR)
            continue;
        // Time is up in real time; a virtual clock is moved to the deadline, as a real wait would.
        if (TIM_Clock().isVirtual())
            TIM_Clock().sleepUntilNs(deadlineNs);
        return false;
    }
}

// After a read or write that moved nothing (n <= 0): true when the call may be tried again, the
// descriptor being ready before the deadline; false on a real error or when the time is up.
bool readyForRetry(ssize_t n, int fd, short events, qint64 deadlineNs)
{
    if (n < 0 && errno != EAGAIN && errno != EINTR)
        return false;
    return waitFor(fd, events, deadlineNs);
}

} // namespace

TComHandle COM_Open(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return COM_NoPort;
    termios t{};
    // Exclusive as a serial port should be: an advisory lock against programs of our kind and
    // TIOCEXCL against plain opens.
    if (::tcgetattr(fd, &t) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return COM_NoPort;
    }
    ::ioctl(fd, TIOCEXCL);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

bool COM_Exists(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

void COM_Close(TComHandle port)
{
    if (port == COM_NoPort)
        return;
    const int fd = int(port);
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

bool COM_SetLine(TComHandle port, qint32 baud, qint32 data, qint32 stop, qint32 parity)
{
    const int fd = int(port);
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    bool ok = true;
    if (baud > 0) {
        const auto* s = std::find_if(std::begin(Speeds), std::end(Speeds), [&](const TSpeed& x) { return x.baud == baud; });
        if (s == std::end(Speeds))
            ok = false;
        else
            ::cfsetspeed(&t, s->code);
    }
    if (data > 0) {
        const tcflag_t cs = data <= 5 ? CS5 : data == 6 ? CS6 : data == 7 ? CS7 : CS8;
        t.c_cflag = (t.c_cflag & ~CSIZE) | cs;
    }
    if (parity != -1) {
        t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        switch (parity) {
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 4: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
    }
    if (stop != -1) {
        // There is no one-and-a-half on a terminal; two stop bits is the nearest that is at
        // least as long.
        if (stop == 1)
            t.c_cflag &= ~CSTOPB;
        else
            t.c_cflag |= CSTOPB;
    }
    return ::tcsetattr(fd, TCSANOW, &t) == 0 && ok;
}

bool COM_GetLine(TComHandle port, TComLine& line)
{
    const int fd = int(port);
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    const speed_t code = ::cfgetospeed(&t);
    line.baud = 0;
    for (const TSpeed& s : Speeds) {
        if (s.code == code)
            line.baud = s.baud;
    }
    const tcflag_t cs = t.c_cflag & CSIZE;
    line.data = cs == CS5 ? 5 : cs == CS6 ? 6 : cs == CS7 ? 7 : 8;
    line.stop = (t.c_cflag & CSTOPB) ? 2 : 1;
    if (!(t.c_cflag & PARENB))
        line.parity = 0;
    else if (t.c_cflag & CMSPAR)
        line.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        line.parity = (t.c_cflag & PARODD) ? 1 : 2;
    return true;
}

qint64 COM_Write(TComHandle port, const QByteArray& bytes, qint32 timeoutMs)
{
    const int fd = int(port);
    const qint64 deadline = TIM_Clock().nowNs() + qint64(timeoutMs) * 1'000'000;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (!readyForRetry(n, fd, POLLOUT, deadline))
            break;
    }
    return done;
}

QByteArray COM_Read(TComHandle port, qint32 cnt, qint64 deadlineNs)
{
    const int fd = int(port);
    QByteArray out;
    if (cnt <= 0)
        return out;
    char buf[4096];
    while (out.size() < cnt) {
        const ssize_t n = ::read(fd, buf, size_t(std::min<qint64>(sizeof buf, cnt - out.size())));
        if (n > 0) {
            out.append(buf, int(n));
            continue;
        }
        if (!readyForRetry(n, fd, POLLIN, deadlineNs))
            break;
    }
    return out;
}

bool COM_WaitReadable(TComHandle port, qint64 deadlineNs)
{
    const int fd = int(port);
    if (COM_InQueue(fd) > 0)
        return true;
    return waitFor(fd, POLLIN, deadlineNs) && COM_InQueue(fd) > 0;
}

qint32 COM_InQueue(TComHandle port)
{
    const int fd = int(port);
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

qint32 COM_OutQueue(TComHandle port)
{
    const int fd = int(port);
    int n = 0;
    return ::ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

void COM_Purge(TComHandle port) { ::tcflush(int(port), TCIOFLUSH); }

void COM_Drain(TComHandle port) { ::tcdrain(int(port)); }

bool COM_SetModemLine(TComHandle port, bool rts, bool on)
{
    const int fd = int(port);
    int bit = rts ? TIOCM_RTS : TIOCM_DTR;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool COM_ModemStatus(TComHandle port, quint32& bits)
{
    const int fd = int(port);
    bits = 0;
    int m = 0;
    if (::ioctl(fd, TIOCMGET, &m) != 0)
        return false;
    if (m & TIOCM_CTS) bits |= 0x10;
    if (m & TIOCM_DSR) bits |= 0x20;
    if (m & TIOCM_RI) bits |= 0x40;
    if (m & TIOCM_CD) bits |= 0x80;
    return true;
}
