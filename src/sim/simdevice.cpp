#include "sim/simdevice.h"

qint64 TSimDevice::resetVectorTarget() const
{
    // GOTO: first word 0x04nnnn (low 16 address bits, bit 0 zero), second word 0x0000nn (high 7).
    const quint32 w0 = flash.read(0), w1 = flash.read(2);
    if ((w0 & 0xFF0000) != 0x040000 || (w1 & 0xFFFF80) != 0)
        return -1;
    return qint64(((w1 & 0x7F) << 16) | (w0 & 0xFFFE));
}

void TSimDevice::reset(qint64 tNs)
{
    const qint64 target = resetVectorTarget();
    if (target >= BootLoaderBegin && target < BootLoaderEnd && bootLoader
        && flash.read(quint32(target)) != TSimFlash::Erased) {
        runBootLoader(tNs);
    } else if (target >= ApplicationBegin && application && flash.read(quint32(target)) != TSimFlash::Erased) {
        runApplication(tNs);
    } else if (target < 0) {
        runThroughErasedWords(tNs);
    } else {
        running = Run::Off;
    }
}

bool TSimDevice::applicationComplete(const TSimFlash& flash)
{
    return flash.read(ApplicationBegin) != TSimFlash::Erased && flash.read(0) != TSimFlash::Erased;
}

void TSimDevice::runThroughErasedWords(qint64 tNs)
{
    // Erased words execute as no-operations: from an erased first page (an update that broke off
    // after the boot loader's erase) the controller runs on into the boot loader.
    if (firstPageErased() && bootLoader && flash.read(BootLoaderBegin) != TSimFlash::Erased)
        runBootLoader(tNs);
    else
        running = Run::Off;
}

bool TSimDevice::firstPageErased() const
{
    for (quint32 a = 0; a < BootLoaderBegin; a += 2)
        if (flash.read(a) != TSimFlash::Erased)
            return false;
    return true;
}

void TSimDevice::runApplication(qint64 tNs)
{
    // Only a whole application runs: a jump into one that an update left half written (or
    // erased) ends where the erased words lead, never in firmware that answers.
    if (!applicationComplete(flash)) {
        runThroughErasedWords(tNs);
        return;
    }
    running = application ? Run::Application : Run::Off;
    if (application)
        application->start(*this, tNs);
}

void TSimDevice::runBootLoader(qint64 tNs)
{
    running = bootLoader ? Run::BootLoader : Run::Off;
    if (bootLoader)
        bootLoader->start(*this, tNs);
}

TSimPersonality* TSimDevice::current() const
{
    if (programming && programming->holdsController())
        return nullptr;
    switch (running) {
    case Run::Application: return application.get();
    case Run::BootLoader: return bootLoader.get();
    default: return nullptr;
    }
}

void TSimDevice::send(const QByteArray& bytes, qint64 tStartNs)
{
    if (host && !cablePulled && !bytes.isEmpty())
        host->uartTransmit(bytes, tStartNs);
}

void TSimDevice::pullCable(qint64 tNs)
{
    cablePulled = true;
    if (host)
        host->cablePulled(tNs);
}

void TSimDevice::work(qint64 fromNs, qint64 ns)
{
    workNs += ns;
    if (host)
        host->controllerWork(fromNs, fromNs + ns);
}

void TSimDevice::uartReceive(const QByteArray& bytes, qint64 tNs)
{
    if (cablePulled)
        return;
    if (TSimPersonality* p = current())
        p->uartReceive(*this, bytes, tNs);
}

void TSimDevice::advanceTo(qint64 tNs)
{
    if (TSimPersonality* p = current())
        p->advanceTo(*this, tNs);
}

qint64 TSimDevice::nextEventNs() const
{
    qint64 next = std::numeric_limits<qint64>::max();
    if (TSimPersonality* p = current())
        next = std::min(next, p->nextEventNs());
    if (programming)
        next = std::min(next, programming->nextEventNs());
    return next;
}

void TSimDevice::cbusChanged(quint8 value, qint64 tNs)
{
    if (cablePulled)
        return;
    if (programming)
        programming->cbusChanged(*this, value, tNs);
}

quint8 TSimDevice::cbusDrivenLevels(qint64 tNs)
{
    return programming ? programming->drivenLevels(tNs) : 0x0F;
}
