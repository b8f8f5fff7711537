// The device text table: the texts the firmware uses for enumerated parameter values, read once
// per device contact into the window's text list and looked up by key.
#include "myProg/device/display.h"

#include "myProg/device/devframe.h"
#include "myProg/device/progress.h"
#include "utLib/chkfile.h"
#include "utLib/env.h"
#include "utLib/fmt.h"

#include <cmath>

namespace {
QStringList deviceTexts;
bool textsComplete = false;   // the last read got the count and every entry's reply
constexpr QChar fieldSep = QChar(0x00A6);   // "¦"

// The developer's copy of the list: UTF-16 with byte-order mark, CR LF line ends.
void saveDump(const QStringList& lines)
{
    CHK_WriteLines(ENV_TempFolder() + QStringLiteral("_text_.txt"), lines, TCHK_ENCODING::Utf16LE);
}
} // namespace

QStringList& DEV_TextList() { return deviceTexts; }

bool DEV_ReadTexts(bool withProgress)
{
    deviceTexts.clear();
    textsComplete = false;
    QByteArray reply = DEV_RequestRead(DEV_CMD_TABLES, 0x0102, BIN_MakeLE(2, 0xFFFF));
    if (reply.isEmpty())
        return false;
    bool silent = false;
    bool malformed = false;   // an entry or a text whose length header read nothing
    const int n = int(BIN_GetU(reply, 2));
    QByteArray pending;
    bool answering = true;
    for (int k = 0; k < n; ++k) {
        if (withProgress)
            PRO_Set(n == 1 ? -1 : int(std::lround(double(k) * 10000.0 / double(n - 1))));
        // A device that stopped answering is not asked once per remaining entry (each ask waits
        // for its timeout); the rest of the list stays empty.
        if (pending.isEmpty() && answering) {
            pending += DEV_RequestRead(DEV_CMD_TABLES, 0x0102, BIN_MakeLE(2, quint32(k)) + BIN_MakeLE(2, quint32(n - k)));
            answering = !pending.isEmpty();
            silent = !answering;
        }
        const qsizetype before = pending.size();
        QByteArray entry = BIN_GetCounted(pending, 0);
        // A length header that reads nothing (0xFF, or one cut off) would hold the reply in place
        // for every further entry: the rest of that reply is no entry, and a device that sends
        // such replies is not asked again (the rest of the list stays empty, as after a silence).
        if (pending.size() == before && !pending.isEmpty()) {
            pending.clear();
            answering = false;
            malformed = true;
        }
        const quint32 key = BIN_GetU(entry, 2);
        const quint32 count = BIN_GetU(entry, 2);
        QString line = QStringLiteral("%1").arg(key, 4, 16, QLatin1Char('0')).toUpper() + fieldSep
            + QString::number(count);
        // Each text must consume bytes; one that does not ends the entry (otherwise the same
        // header would be read for ever).
        for (qsizetype left = entry.size(); left > 0; left = entry.size()) {
            const QByteArray text = BIN_GetCounted(entry, 0);
            if (entry.size() == left) {
                malformed = true;
                break;
            }
            line += fieldSep + FMT_Printable(DEV_CharsToText(text));
        }
        deviceTexts.append(line);
    }
    if (ENV_Devl())
        saveDump(deviceTexts);
    textsComplete = !silent && !malformed;
    return true;
}

bool DEV_TextsComplete() { return textsComplete; }

QString DEV_TextLookup(quint32 base, quint8 index, int column, int* valueCount, quint32* effectiveKey)
{
    if (deviceTexts.isEmpty())
        DEV_ReadTexts(false);
    const quint32 key = (base + index) & 0x9FFF;
    quint32 effective = key;
    int count = 0;
    QString text;
    for (const QString& line : std::as_const(deviceTexts)) {
        const quint32 e = STR_HexToInt(STR_GetField(line, 0));
        if ((e & 0x9FFF) != key)
            continue;
        count = STR_ToInt(STR_GetField(line, 1));
        if ((e & 0xF000) == 0xD000) {
            // Shared text sets: one column for every language.
            effective = e;
            column = 0;
        }
        text = STR_GetField(line, column + 2);
        break;
    }
    if (valueCount)
        *valueCount = count;
    if (effectiveKey)
        *effectiveKey = effective;
    if (text.isEmpty())
        return u'?' + QString::number(index) + u'?';
    return u'"' + text + u'"';
}
