// An ini file read with the read-or-write-default rule and written back: whatever it holds, the
// keys read afterwards must be those written.
#include "fuzzsupport.h"
#include "utLib/inifile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FZ_File(QStringLiteral("fuzz.ini"), data, size);
    TIniFile ini(path);
    if (!ini.load())
        return 0;
    ini.read(QStringLiteral("Config"), QStringLiteral("Device"));
    const QString v = ini.readDefault(QStringLiteral("Flash"), QStringLiteral("Debug"), QStringLiteral("0"));
    ini.write(QStringLiteral("Window"), QStringLiteral("x0"), QStringLiteral("17"));
    if (!ini.save())
        return 0;
    TIniFile again(path);
    again.load();
    if (again.read(QStringLiteral("Window"), QStringLiteral("x0")) != QLatin1String("17")
        || again.read(QStringLiteral("Flash"), QStringLiteral("Debug")) != v)
        std::abort();
    return 0;
}
