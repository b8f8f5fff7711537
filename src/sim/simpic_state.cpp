// The programming port's settings and the executive memory in the simulator's state file.
#include "sim/simpic.h"
#include "sim/simstate.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Used three ways below: as the name of the registered setting, as the choice of initial executive
// memory, and as the stamp stored with the saved words that tells whether they still apply.
const QString KeyExecutive = QStringLiteral("executive");
const QString DataExecutive = QStringLiteral("pic.exec");

// Turns the textual settings into the typed configuration. The hex conversions pass no ok flag, so
// text that does not parse silently becomes 0; rejecting bad text is left to the checkers given in
// SIMPIC_RegisterKeys.
TSimPicConfig configFrom(const TSimState& state)
{
    TSimPicConfig cfg;
    cfg.chipPresent = state.boolValue(QStringLiteral("pic.chip"));
    cfg.deviceId = state.value(QStringLiteral("pic.devid")).toUInt(nullptr, 16);
    cfg.revision = state.value(QStringLiteral("pic.devrev")).toUInt(nullptr, 16);
    cfg.wrStuck = state.boolValue(QStringLiteral("pic.wrstuck"));
    cfg.staleWr = state.boolValue(QStringLiteral("pic.fault.staleWr"));
    cfg.keepLatches = state.value(QStringLiteral("pic.latches")) == QLatin1String("keep");
    const QString failRow = state.value(QStringLiteral("pic.fault.progp"));
    // Address 0 is a valid row, so "none" has to be -1, which is why the field is a signed 64-bit
    // value. "400" gives 0x400.
    cfg.progpFailAddr = failRow.isEmpty() ? -1 : qint64(failRow.toUInt(nullptr, 16));
    const QString weak = state.value(QStringLiteral("pic.fault.weak"));
    // "1000:3" gives weakAddr 0x1000 and weakMask 3, so bits 0 and 1 stay set. When empty, the
    // defaults -1 and 0 remain. The mask is cut to the 24 bits of a program word.
    if (!weak.isEmpty()) {
        cfg.weakAddr = qint64(weak.section(QLatin1Char(':'), 0, 0).toUInt(nullptr, 16));
        cfg.weakMask = weak.section(QLatin1Char(':'), 1, 1).toUInt(nullptr, 16) & 0xFFFFFF;
    }
    return cfg;
}

// An empty string fails too, because toUInt reports no number for it. Six digits limit the value
// to 24 bits.
bool hexField(const QString& v, int digits)
{
    bool ok = false;
    v.toUInt(&ok, 16);
    return ok && v.size() <= digits;
}

} // namespace

// A new setting needs an entry here and a matching read in configFrom; the two are tied only by
// the spelling of the key, which is repeated in both places.
void SIMPIC_RegisterKeys()
{
    SIM_RegisterKey({KeyExecutive, QStringLiteral("1"),
                     QStringLiteral("programming executive in executive memory: 0 erased, 1 present, 2 damaged (0 and 2: the update writes it, PRIME; 1: RECOVERY)"),
                     SIM_CheckChoice({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")})});
    SIM_RegisterKey({QStringLiteral("pic.chip"), QStringLiteral("1"),
                     QStringLiteral("0: no controller answers on the programming pins, every read gives ones (error 101)"),
                     SIM_CheckChoice({QStringLiteral("0"), QStringLiteral("1")})});
    SIM_RegisterKey({QStringLiteral("pic.devid"), QStringLiteral("183D"),
                     QStringLiteral("device ID word the controller reports (hex); another than 183D is refused (error 101)"), SIM_CheckHex(4)});
    SIM_RegisterKey({QStringLiteral("pic.devrev"), QStringLiteral("4002"),
                     QStringLiteral("silicon revision word (hex)"), SIM_CheckHex(4)});
    SIM_RegisterKey({QStringLiteral("pic.wrstuck"), QStringLiteral("0"),
                     QStringLiteral("1: the NVM WR bit never clears and the executive never answers (error 601)"),
                     SIM_CheckChoice({QStringLiteral("0"), QStringLiteral("1")})});
    SIM_RegisterKey({QStringLiteral("pic.fault.staleWr"), QStringLiteral("0"),
                     QStringLiteral("1: the first NVMCON read after an NVM operation starts still shows WR clear, as "
                                    "silicon may (a host that takes it for the end breaks the NVM rules)"),
                     SIM_CheckChoice({QStringLiteral("0"), QStringLiteral("1")})});
    SIM_RegisterKey({QStringLiteral("pic.latches"), QStringLiteral("reset"),
                     QStringLiteral("write latches after a row write: reset (erased) or keep"),
                     SIM_CheckChoice({QStringLiteral("reset"), QStringLiteral("keep")})});
    SIM_RegisterKey({QStringLiteral("pic.fault.progp"), QString(),
                     QStringLiteral("program address (hex) of a row the executive fails to program (error 602); empty: none"),
                     [](const QString& v) {
                         // Starts true so that an empty value, which skips the conversion, is
                         // accepted. The checker returns an empty string for a valid value and the
                         // message text otherwise.
                         bool ok = true;
                         if (!v.isEmpty())
                             v.toUInt(&ok, 16);
                         return ok && v.size() <= 6 ? QString() : QStringLiteral("empty or up to six hex digits");
                     }});
    SIM_RegisterKey({QStringLiteral("pic.fault.weak"), QString(),
                     QStringLiteral("a weak flash cell ADDR:BITS (hex): the given bits of the word at program address ADDR stay 1 "
                                    "whenever it is programmed (error 603 or 604, 602 or 801 through the executive); empty: none"),
                     [](const QString& v) {
                         const QStringList parts = v.split(QLatin1Char(':'));
                         // Emptiness is tested separately because splitting an empty string yields
                         // one part, not two. "1000" fails on the part count and "1000:" on its
                         // empty second part.
                         if (v.isEmpty() || (parts.size() == 2 && hexField(parts[0], 6) && hexField(parts[1], 6)))
                             return QString();
                         return QStringLiteral("empty or ADDR:BITS, each up to six hex digits");
                     }});
}

void SIMPIC_Attach(TSimDevice& dev, TSimState& state)
{
    SIMPIC_Install(dev, configFrom(state));

    const QString key = state.value(KeyExecutive);
    const QJsonObject saved = state.data(DataExecutive).toObject();
    const QJsonArray words = saved.value(QStringLiteral("words")).toArray();
    const int count = int((TSimFlash::ExecEnd - TSimFlash::ExecBase) / 2);
    // With nothing saved the array is empty, so the size test fails and the executive is built
    // from the key. Changing the key also discards the saved words, which lets the user force a
    // fresh state.
    if (saved.value(QStringLiteral("key")).toString() == key && words.size() == count) {
        // Programming can only clear bits, so the pages must be erased before the saved words go
        // in, or old zeros would remain.
        dev.flash.erasePage(TSimFlash::ExecBase);
        dev.flash.erasePage(TSimFlash::ExecBase + TSimFlash::PageAddrUnits);
        for (int i = 0; i < count; ++i)
            dev.flash.program(TSimFlash::ExecBase + quint32(i) * 2, quint32(words[i].toInteger()));
    } else {
        // The cast relies on the key's choices 0, 1 and 2 matching the enum values; "2" becomes
        // ExecDamaged.
        SIMPIC_SetExecutive(dev.flash, TSimPicConfig::Executive(key.toInt()));
    }
}

// Stores the memory as it is now, with the current key beside it. If a run writes an executive
// while the key is "0", the next attach with "0" restores that executive instead of erased memory.
void SIMPIC_Save(TSimDevice& dev, TSimState& state)
{
    QJsonArray words;
    // Ascending order in steps of two is what SIMPIC_Attach expects: entry 3 goes back to ExecBase
    // + 6.
    for (quint32 a = TSimFlash::ExecBase; a < TSimFlash::ExecEnd; a += 2)
        words.append(qint64(dev.flash.read(a)));
    state.setData(DataExecutive, QJsonObject{{QStringLiteral("key"), state.value(KeyExecutive)},
                                             {QStringLiteral("words"), words}});
}
