// Dataset import lines against the simulated device: any text after a valid header is split,
// read as IDs and hex values, looked up and written as the import does it.
#include "fuzzsim.h"
#include "myProg/dataset/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSimApp* app = FZ_SimulatedDevice();
    (void)app;
    QStringList lines = FZ_Lines(data, size).mid(0, 64);
    lines.prepend(QLatin1String(DS_ColumnLine));
    lines.prepend(QStringLiteral("QRS480V parameter list, serial=[000042], stamp=2026-12-20, version=2022"));
    const bool cut = size > 0 && data[size - 1] != '\n';
    DS_Import(lines, DS_AllSections(), cut);
    return 0;
}
