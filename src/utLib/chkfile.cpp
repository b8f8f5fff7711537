// Checksum trailer of the program's own text files.
#include "utLib/chkfile.h"

#include "utLib/fmt.h"

#include <QFileInfo>

namespace {

const QString kMarker = QString::fromLatin1(CHK_Marker);

// Value of the text between the first "<" and the last ">" of a line, read as hex.
quint32 bracketedHex(const QString& line) { return STR_HexToInt(STR_Between(line, u'<', u'>')); }

} // namespace

bool CHK_IsSumLine(const QString& line)
{
    return line.toUpper().contains(kMarker);
}

quint32 CHK_LineSum(const QString& line, int lineNo, quint32 key)
{
    const quint32 factor = key & CHK_Keys().factorMask & 0xFFu;
    const unsigned shift = unsigned(lineNo) % 16u;
    quint32 sum = quint32(lineNo) * factor;
    for (QChar c : line)
        sum += quint32(c.unicode()) << shift;
    return sum;
}

TCHK_RESULT CHK_Compute(const QStringList& lines, quint32 key)
{
    TCHK_RESULT r;
    bool haveStored = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (CHK_IsSumLine(line)) {
            if (!haveStored) {
                r.stored = bracketedHex(line);
                haveStored = true;
            }
            continue;
        }
        // The position counts checksum lines too, so one in the middle of the list still shifts
        // the numbers of the lines below it.
        r.computed += CHK_LineSum(line, i + 1, key);
    }
    return r;
}

bool CHK_Verify(const QStringList& lines, quint32 key)
{
    // Without this check an empty list would pass, as both sums would be 0.
    if (lines.isEmpty())
        return false;
    const TCHK_RESULT r = CHK_Compute(lines, key);
    return r.computed == r.stored;
}

void CHK_Stamp(QStringList& lines, quint32 key)
{
    // Old checksum lines must go before the sum is taken, so that the remaining lines have their
    // final numbers.
    lines.removeIf([](const QString& l) { return CHK_IsSumLine(l); });
    // This placeholder already counts as a checksum line and is skipped by CHK_Compute, so filling
    // in the value afterwards does not alter the sum.
    lines << QStringLiteral("CheckSum=<>");
    const quint32 sum = CHK_Compute(lines, key).computed;
    lines.last() = QStringLiteral("CheckSum=<%1>").arg(FMT_Hex(sum, 8));
}

bool CHK_StampFile(const QString& path, quint32 key)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return true;
    QStringList lines;
    TCHK_ENCODING enc = TCHK_ENCODING::CodePage;
    if (!CHK_ReadLines(path, lines, &enc))
        return false;
    CHK_Stamp(lines, key);
    return CHK_WriteLines(path, lines, enc);
}

void CHK_RemoveLines(QStringList& lines)
{
    // Wider than CHK_IsSumLine: a line such as "Check Sum = <1>" is deleted here, though
    // CHK_Compute would add it to the sum as ordinary text.
    lines.removeIf([](const QString& l) { return STR_RemoveSpaces(l).toUpper().contains(kMarker); });
}
