// Dictionary state and text lookup.
#include "udLib/dictionary.h"

namespace {

TLANG_STATE g_lang;

bool isHex8(const QString& s)
{
    if (s.size() < 8)
        return false;
    for (int i = 0; i < 8; ++i) {
        const QChar c = s.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString idText(quint32 id)
{
    return QStringLiteral("%1").arg(id, 8, 16, QChar(u'0')).toUpper();
}

} // namespace

TLANG_STATE& LANG_State() { return g_lang; }

void LANG_Reset() { g_lang = TLANG_STATE{}; }

QString LANG_Text(quint32 id, const QString& fallback, QStringList* lines)
{
    const QString key = idText(id);
    QStringList parts;
    bool found = false;
    for (const QString& item : std::as_const(g_lang.items)) {
        if (!found) {
            if (isHex8(item) && item.left(8).compare(key, Qt::CaseInsensitive) == 0) {
                found = true;
                parts << item.mid(9);
            }
        } else {
            if (isHex8(item))
                break;
            parts << item.mid(9);
        }
    }
    QString fb = fallback;
    if (!g_lang.showText) {
        parts.clear();
        found = false;
        fb.clear();
    }
    QString prefix = g_lang.showId ? QStringLiteral("[%1]").arg(key) : QString();
    if (lines)
        lines->clear();
    if (found) {
        if (g_lang.showTag)
            prefix.prepend(u'*');
        if (lines) {
            *lines = parts;
            (*lines)[0].prepend(prefix);
        }
        return prefix + parts.join(u'\r');
    }
    if (lines)
        lines->append(prefix + fb);
    return prefix + fb;
}

QString LANG_CurrentEntry()
{
    if (g_lang.selected < 0 || g_lang.selected >= g_lang.catalogue.size())
        return QStringLiteral("-?-");
    return g_lang.catalogue.at(g_lang.selected);
}

int LANG_Count() { return g_lang.catalogue.size(); }

QString LANG_Entry(int index)
{
    return (index >= 0 && index < g_lang.catalogue.size()) ? g_lang.catalogue.at(index) : QString();
}

void LANG_Finalize()
{
    g_lang.catalogue.clear();
    g_lang.items.clear();
    g_lang.selected = -1;
}
