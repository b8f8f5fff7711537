#include "usLib/D2XXUnit/backends.h"

#include <QtGlobal>

namespace {

// The choice of the settings or the command line; read afresh by each run.
QString& chosen()
{
    static QString name = QStringLiteral("auto");
    return name;
}

} // namespace

const QStringList& FTDI_DriverNames()
{
    static const QStringList names{QStringLiteral("auto"), QStringLiteral("libftdi1"), QStringLiteral("vendor")};
    return names;
}

bool FTDI_ChooseDriver(const QString& name)
{
    if (!FTDI_DriverNames().contains(name))
        return false;
    if (name != chosen()) {
        chosen() = name;
        FTDI_ResetBackends();
    }
    return true;
}

QString FTDI_DriverChoice()
{
    if (chosen() != QLatin1String("auto"))
        return chosen();
    const QString env = qEnvironmentVariable("QRS_BRIDGE_DRIVER");
    return FTDI_DriverNames().contains(env) ? env : chosen();
}

// One driver for the real bridges, so a bridge is never listed twice.
void FTDI_RegisterBuiltinBackends()
{
    const QString choice = FTDI_DriverChoice();
    if (choice != QLatin1String("vendor")) {
        if (auto b = FTDI_MakeLibFtdiBackend()) {
            FTDI_RegisterBackend(std::move(b));
            return;
        }
        if (choice == QLatin1String("libftdi1"))
            return;
    }
    FTDI_RegisterBackend(FTDI_MakeVendorBackend());
}

QString FTDI_DriverSummary()
{
    const QString how = FTDI_DriverChoice() == QLatin1String("auto") ? QStringLiteral("automatic choice")
                                                                      : QStringLiteral("chosen");
    QStringList parts;
    for (TD2xxBackend* b : FTDI_Backends()) {
        if (b->simulated())
            return QStringLiteral("the simulated bridge");
        if (b->present())
            parts << QStringLiteral("%1 %2").arg(b->name(), QStringLiteral("%1").arg(b->libraryVersion(), 8, 16, QLatin1Char('0')).toUpper());
        else
            parts << QStringLiteral("%1 missing: %2").arg(b->name(), b->absence());
    }
    if (parts.isEmpty())
        parts << QStringLiteral("libftdi1 missing: not built into this program");
    return QStringLiteral("%1 (%2)").arg(parts.join(QStringLiteral("; ")), how);
}
