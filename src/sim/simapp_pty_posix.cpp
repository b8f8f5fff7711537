/*
 * Couples the master side of a pseudo-terminal to the device's UART in a polled loop. After open
 * has attached the server to the device, uartTransmit only queues reply bytes, each with the time
 * it is due. The bytes move in step: it advances the device, writes what is due, waits for input
 * and hands that to the device. Due times and device time both come from TIM_Clock, so without
 * repeated rounds neither replies nor requests get through.
 */
#include "sim/simapp_pty.h"
#include "sim/simbackend.h"

#include "utLib/clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Ten bit times per byte, start and stop bit included: 500000 baud gives 20,000 ns, which is also
// the fallback for a rate of zero or less.
TSimPtyServer::TSimPtyServer(TSimDevice& dev, qint64 baud)
    : device(dev), byteNs(baud > 0 ? 10 * 1'000'000'000ll / baud : 20'000)
{
}

TSimPtyServer::~TSimPtyServer() { close(); }

bool TSimPtyServer::open(QString* error)
{
    close();
    auto fail = [&](const char* what) {
        // Built before close(), whose system calls may change errno.
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        close();
        return false;
    };
    masterFd = posix_openpt(O_RDWR | O_NOCTTY);
    if (masterFd < 0)
        return fail("posix_openpt");
    if (grantpt(masterFd) != 0 || unlockpt(masterFd) != 0)
        return fail("unlockpt");
    char name[128] = {};
    if (ptsname_r(masterFd, name, sizeof name) != 0)
        return fail("ptsname");
    slavePath = QString::fromLocal8Bit(name);
    slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveFd < 0)
        return fail("open terminal");
    // Raw bytes both ways: no echo, no line editing, no character translation.
    termios t{};
    if (tcgetattr(slaveFd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B500000);
        cfsetospeed(&t, B500000);
        tcsetattr(slaveFd, TCSANOW, &t);
    }
    fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    device.attach(this);
    return true;
}

void TSimPtyServer::close()
{
    if (slaveFd >= 0)
        ::close(slaveFd);
    if (masterFd >= 0)
        ::close(masterFd);
    slaveFd = masterFd = -1;
    out.clear();
}

void TSimPtyServer::uartTransmit(const QByteArray& bytes, qint64 tStartNs)
{
    // A reply queues behind the one still on the line. At 20,000 ns per byte, two bytes started at
    // 100,000 are due at 120,000 and 140,000; a byte started at 130,000 is then due at 160,000.
    qint64 t = qMax(tStartNs, lineFreeNs);
    for (char b : bytes) {
        t += byteNs;
        out.push_back({b, t});
    }
    lineFreeNs = t;
}

void TSimPtyServer::flushDue(qint64 nowNs)
{
    QByteArray due;
    while (!out.empty() && out.front().tNs <= nowNs) {
        due.append(out.front().byte);
        out.pop_front();
    }
    qsizetype done = 0;
    while (done < due.size() && masterFd >= 0) {
        const ssize_t n = ::write(masterFd, due.constData() + done, size_t(due.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;   // the terminal's buffer is full: nobody reads, the bytes are lost as on a line
    }
    bytesOut += int(done);
}

void TSimPtyServer::step(int maxWaitMs)
{
    if (masterFd < 0)
        return;
    TClock& clock = TIM_Clock();
    qint64 now = clock.nowNs();
    device.advanceTo(now);
    flushDue(now);
    qint64 next = now + qint64(qMax(0, maxWaitMs)) * 1'000'000;
    if (!out.empty())
        next = qMin(next, out.front().tNs);
    next = qMin(next, device.nextEventNs());
    // Rounded up to whole milliseconds: a byte due in 20,000 ns waits 1 ms, where rounding down
    // would poll with 0 and spin.
    const int waitMs = int(qBound<qint64>(0, (next - now + 999'999) / 1'000'000, qint64(qMax(0, maxWaitMs))));
    pollfd p{masterFd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        const ssize_t n = ::read(masterFd, buf, sizeof buf);
        if (n > 0) {
            bytesIn += int(n);
            device.uartReceive(QByteArray(buf, int(n)), clock.nowNs());
        }
    }
    now = clock.nowNs();
    device.advanceTo(now);
    flushDue(now);
    // SIM_SaveChanges writes the installed device, so a server on any other device must not
    // trigger it.
    if (&device == SIM_Device())
        SIM_SaveChanges();
}

void TSimPtyServer::run(const std::atomic<bool>& stop)
{
    while (!stop.load())
        step(50);
}
