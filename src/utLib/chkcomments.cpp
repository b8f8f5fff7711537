// Comment removal for dictionaries: "//" to the end of a line, "/* ... */" across lines.
#include "utLib/chkfile.h"

#include "utLib/fmt.h"

// One pass in which inBlock carries an open block over to the next line; a block that is never
// closed removes the lines down to the end of the list.
void TXT_StripComments(QStringList& lines)
{
    bool inBlock = false;
    // No step in the loop head: after a removal the next line already sits at index i.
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
            s = STR_TrimLeft(s.mid(close + 2));
            inBlock = false;
            hadComment = true;
        } else {
            const qsizetype slashes = s.indexOf(QLatin1String("//"));
            if (slashes >= 0) {
                s = STR_TrimRight(s.left(slashes));
                hadComment = true;
            }
            qsizetype open;
            while ((open = s.indexOf(QLatin1String("/*"))) >= 0) {
                hadComment = true;
                const qsizetype close = s.indexOf(QLatin1String("*/"));
                if (close > open) {
                    s = s.left(open) + s.mid(close + 2);
                    s = STR_TrimRight(STR_TrimLeft(s));
                } else {
                    s = STR_TrimRight(s.left(open));
                    inBlock = true;
                    break;
                }
            }
        }
        if (hadComment && s.isEmpty()) {
            lines.removeAt(i);
            continue;
        }
        // Lines without a comment are not written back and keep their indentation and trailing
        // blanks.
        if (hadComment)
            lines[i] = s;
        ++i;
    }
}
