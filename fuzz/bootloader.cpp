// A lying boot loader: every command the tool sends is answered with the next group of messages
// of the input (a count byte, then that many three-byte messages), whatever they say. The
// programming may fail in any way, but it may end without an error only when the boot loader
// received the whole job in order (erase, prepare, every row, the configuration bytes, finish)
// and its messages were the protocol's answers in that order: pages erased, the end of the
// erase, then one acknowledgement for each command.
#include "fuzzsim.h"
#include "myProg/firmware/flush.h"
#include "myProg/firmware/update.h"
#include "sim/simdevice.h"

#include <QRegularExpression>

namespace {

QByteArray imageWithRows(std::initializer_list<int> rows)
{
    QByteArray image(0x100000, char(0xFF));
    for (int r : rows) {
        image[r * 512] = char(r);
        image[r * 512 + 1] = 0x12;
    }
    return image;
}

struct TLyingBootLoader : TSimPersonality {
    QByteArray script;
    QByteArray rx;
    QByteArray commands;   // the letters received, in order
    QByteArray answers;    // the letters sent, in order

    void uartReceive(TSimDevice& dev, const QByteArray& bytes, qint64 tNs) override
    {
        rx.append(bytes);
        while (rx.size() >= 3) {
            const char c = rx.at(0);
            const int n = (quint8(rx.at(1)) << 8) | quint8(rx.at(2));
            const int len = c == 'p' ? 3 + 384 : c == 'f' ? 3 + n : 3;
            if (rx.size() < len)
                return;
            rx.remove(0, len);
            commands.append(c);
            answer(dev, c, tNs);
        }
    }

    void answer(TSimDevice& dev, char command, qint64 tNs)
    {
        if (script.isEmpty())
            return;
        const int count = quint8(script.at(0)) % 4;
        script.remove(0, 1);
        for (int k = 0; k < count && script.size() >= 3; ++k) {
            const QByteArray m = script.left(3);
            script.remove(0, 3);
            answers.append(m.at(0));
            dev.send(m, tNs + (k + 1) * 1'000'000);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSimApp* app = FZ_SimulatedDevice();
    (void)app;
    static const THexImage image(imageWithRows({0, 16, 20}));
    const QByteArray fuses = size > 0 && (data[0] & 0x80) ? QByteArray::fromHex("AABB") : QByteArray();

    auto boot = std::make_unique<TLyingBootLoader>();
    TLyingBootLoader* lying = boot.get();
    lying->script = FZ_Bytes(data, size).mid(1);
    SIM_Device()->setBootLoader(std::move(boot));
    SIM_Device()->runBootLoader(TIM_Clock().nowNs());
    serPurge();
    UPD_ResetState();
    FLUSHY_Program(FLUSH_DefaultInfo(FLUSH_TargetChip), image, {}, fuses);

    const QByteArray whole = fuses.isEmpty() ? QByteArrayLiteral("eipppb") : QByteArrayLiteral("eipppfb");
    static const QRegularExpression inStep(QStringLiteral("^E*XIPPPF?B"));
    const bool answeredInStep = inStep.match(QString::fromLatin1(lying->answers)).hasMatch();
    if (UPD_State().code == 0 && (lying->commands != whole || !answeredInStep))
        std::abort();
    if (PRO_Depth() != 0)
        std::abort();
    TIM_Clock().sleepUntilNs(TIM_Clock().nowNs() + 5'000'000'000);   // late answers arrive and are dropped
    serPurge();
    return 0;
}
