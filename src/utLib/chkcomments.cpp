// Comment removal for dictionaries: "//" to the end of a line, "/* ... */" across lines.
#include "utLib/chkfile.h"

namespace {

QString trimLeft(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == u' ')
        ++i;
    return s.mid(i);
}

QString trimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    return s.left(n);
}

} // namespace

void TXT_StripComments(QStringList& lines)
{
    bool inBlock = false;
    for (qsizetype i = 0; i < lines.size();) {
        QString s = lines.at(i);
        bool hadComment = false;
        if (inBlock) {
            const qsizetype close = s.indexOf(QLatin1String("*/"));
            if (close < 0) {
                lines.removeAt(i);
                continue;
            }
            // Only the block's end is looked at on this line; what follows stays as it is.
            s = trimLeft(s.mid(close + 2));
            inBlock = false;
            hadComment = true;
        } else {
            const qsizetype slashes = s.indexOf(QLatin1String("//"));
            if (slashes >= 0) {
                s = trimRight(s.left(slashes));
                hadComment = true;
            }
            qsizetype open;
            while ((open = s.indexOf(QLatin1String("/*"))) >= 0) {
                hadComment = true;
                const qsizetype close = s.indexOf(QLatin1String("*/"));
                if (close > open) {
                    s = s.left(open) + s.mid(close + 2);
                    s = trimRight(trimLeft(s));
                } else {
                    s = trimRight(s.left(open));
                    inBlock = true;
                    break;
                }
            }
        }
        if (hadComment && s.isEmpty()) {
            lines.removeAt(i);
            continue;
        }
        if (hadComment)
            lines[i] = s;
        ++i;
    }
}
