// A hostile device: the simulated QRS-480V answers every request, but the input rewrites chosen
// fields of its replies (the frames keep valid checksums). Each input is a list of rules of four
// bytes and data: which reply (an entry of the table below), the byte offset, the length n and n
// bytes to put there. Then every reply decoder the tool has reads from it: identity, status and
// keys, display, text table, parameter count and table, flash-service geometry.
#include "fuzzsim.h"
#include "myProg/dataset/prmtable.h"
#include "myProg/device/devframe.h"
#include "myProg/device/devinfo.h"
#include "myProg/device/display.h"
#include "myProg/device/keys.h"
#include "myProg/firmware/flush.h"


namespace {

// The replies the tool reads (command, value, request payload length).
const TSimAppFaults::Rewrite Replies[] = {
    {0x16, 0x0200, 0, 0, {}},  // identity
    {0x16, 0x0100, 4, 0, {}},  // status
    {0x19, 0x0100, 0, 0, {}},  // display content
    {0x1E, 0x0101, 2, 0, {}},  // parameter count
    {0x1E, 0x0101, 4, 0, {}},  // parameter descriptors
    {0x1E, 0x0102, 2, 0, {}},  // text count
    {0x1E, 0x0102, 4, 0, {}},  // text entries
    {0x10, 0x0701, 2, 0, {}},  // flash-service geometry
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSimApp* app = FZ_SimulatedDevice();
    QList<TSimAppFaults::Rewrite> rules;
    for (size_t i = 0; i + 3 <= size && rules.size() < 8;) {
        TSimAppFaults::Rewrite w = Replies[data[i] % std::size(Replies)];
        w.offset = data[i + 1];
        const size_t n = qMin<size_t>(data[i + 2] % 9, size - i - 3);
        w.bytes = FZ_Bytes(data + i + 3, n);
        rules << w;
        i += 3 + n;
    }
    app->faults.rewrites = rules;

    DEV_ReadInfo();
    DSP_PollDisplay();
    DSP_ContentLines(DEV_Request(DEV_CMD_DISPLAY, 0x0100));
    KEY_PollStatus();
    DEV_TextList().clear();
    DEV_ReadTexts(false);
    DEV_TextLookup(0x9005, 3, 0);

    TPRM_BATCH_READER reader;
    const int count = PRM_Count();
    reader.reset(count);
    TPRM_DATA p;
    for (int j = 0; j < count && reader.next(j, p); ++j)
        PRM_ValueText(p);

    FLUSH_DefaultInfo(FLUSH_TargetChip);
    FLUSH_GeometryFits(FLUSH_GetInfo(false));
    app->faults.rewrites.clear();
    return 0;
}
