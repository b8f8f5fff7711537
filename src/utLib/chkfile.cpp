// Checksum trailer of the program's own text files.
#include "utLib/chkfile.h"

#include <QFileInfo>

namespace {

const QString kMarker = QString::fromLatin1(CHK_Marker);

// Value of the text between the first "<" and the last ">" of a line, read as hex
// (an optional "0x" or "$" prefix; anything that is not hex reads as 0).
quint32 bracketedHex(const QString& line)
{
    const qsizetype open = line.indexOf(u'<');
    const qsizetype close = line.lastIndexOf(u'>');
    if (open < 0 || close <= open)
        return 0;
    QString t = line.mid(open + 1, close - open - 1);
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t.remove(0, 2);
    if (t.startsWith(u'$'))
        t.remove(0, 1);
    quint32 v = 0;
    for (QChar c : t) {
        const int d = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - '0'
                    : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                    : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10 : -1;
        if (d < 0)
            return 0;
        v = v * 16 + quint32(d);
    }
    return v;
}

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
        r.computed += CHK_LineSum(line, i + 1, key);
    }
    return r;
}

bool CHK_Verify(const QStringList& lines, quint32 key)
{
    if (lines.isEmpty())
        return false;
    const TCHK_RESULT r = CHK_Compute(lines, key);
    return r.computed == r.stored;
}

void CHK_Stamp(QStringList& lines, quint32 key)
{
    lines.removeIf([](const QString& l) { return CHK_IsSumLine(l); });
    lines << QStringLiteral("CheckSum=<>");
    const quint32 sum = CHK_Compute(lines, key).computed;
    lines.last() = QStringLiteral("CheckSum=<%1>").arg(QStringLiteral("%1").arg(sum, 8, 16, QChar(u'0')).toUpper());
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
    lines.removeIf([](const QString& l) {
        QString s = l;
        s.remove(u' ');
        return s.toUpper().contains(kMarker);
    });
}
