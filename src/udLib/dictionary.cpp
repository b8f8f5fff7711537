// Dictionaries: catalogue scan, header and ID checks, repair, loading and text lookup.
#include "udLib/dictionary.h"

#include "utLib/chkfile.h"
#include "utLib/fil.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QFileInfo>
#include <QHash>

namespace {

// The single dictionary state that all LANG functions share: catalogue, loaded items, selection,
// display switches and callback. Loading another dictionary replaces the texts for every caller.
TLANG_STATE g_lang;

// Tests only the first eight characters, so a whole line can be passed to ask whether it starts
// with an ID.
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

QString idText(quint32 id) { return FMT_Hex(id, 8); }

bool isResource(const QString& source) { return source.contains(u'@'); }

quint32 dictKey() { return CHK_Keys().dictKey; }

QString field(const QString& entry, int index) { return STR_GetField(entry, index); }

// "Dict_German.txt" -> "GERMAN", "DICT_0000@" -> "0000@".
QString entryKey(const QString& source)
{
    QString name = isResource(source) ? source : FIL_StripExt(QFileInfo(source).fileName());
    // Without an underscore the index is -1 and mid(0) keeps the whole name.
    const qsizetype us = name.indexOf(u'_');
    return name.mid(us + 1).toUpper();
}

// A catalogue entry is one string with numbered fields, read back with field(). The key is derived
// from the source, the other fields come from the header.
QString makeEntry(const QString& source, const TLANG_HEADER& h)
{
    QString e = STR_SetField(QString(), source, LANG_FldSource);
    e = STR_SetField(e, h.header, LANG_FldHeader);
    e = STR_SetField(e, h.name, LANG_FldName);
    e = STR_SetField(e, h.codes, LANG_FldCodes);
    return STR_SetField(e, entryKey(source), LANG_FldKey);
}

// What the item callback shows for an ID line in the current display mode.
QString displayText(quint32 id, const QString& text)
{
    // With all three switches on, ID 0x1234 gives "*[00001234]" and the text. With all of them off
    // the plain text is returned, so the callback does not get an empty caption.
    QString s;
    if (g_lang.showTag)
        s += u'*';
    if (g_lang.showId)
        s += u'[' + idText(id) + u']';
    if (g_lang.showText)
        s += text;
    return s.isEmpty() ? text : s;
}

// Items are stored in a fixed form whatever the display switches say. The nine blanks put a
// continuation's text in the same column as text after "00001234 ", so LANG_Text can cut both at
// 9, and they keep isHex8 from taking the line for a new ID.
void addItem(quint32 id, const QString& text, bool continuation)
{
    if (continuation) {
        g_lang.items << QString(9, u' ') + text;
        if (g_lang.callback)
            g_lang.callback(0, QString());
    } else {
        g_lang.items << idText(id) + u' ' + text;
        if (g_lang.callback)
            g_lang.callback(id, displayText(id, text));
    }
}

// The entry lines of a list whose comments are removed: 8 hex digits, a blank, then text.
bool isEntryLine(const QString& line)
{
    return line.size() >= 10 && line.at(8) == u' ' && isHex8(line);
}

} // namespace

TLANG_STATE& LANG_State() { return g_lang; }

void LANG_Reset() { g_lang = TLANG_STATE{}; }

// Searches the loaded items from the start and collects the ID's line and its continuations. The
// result joins them with carriage returns; lines, if given, receives them separately. An ID that
// is not loaded gives the fallback, still with the ID prefix if showId is on.
QString LANG_Text(quint32 id, const QString& fallback, QStringList* lines)
{
    // The text runs from the ID's line up to the next line that starts with an ID.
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
    // With showText off, neither dictionary text nor fallback is returned: what remains is
    // "[00001234]" with showId on, or an empty string.
    if (!g_lang.showText) {
        parts.clear();
        found = false;
        fb.clear();
    }
    QString prefix = g_lang.showId ? QStringLiteral("[%1]").arg(key) : QString();
    if (lines)
        lines->clear();
    if (found) {
        // The star goes only on text that came from the dictionary, so a fallback can be told
        // apart on screen.
        if (g_lang.showTag)
            prefix.prepend(u'*');
        // A found ID has put at least one part in the list, so element 0 exists.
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

// A source with an @ names a built-in resource and the last character is cut off for the lookup:
// "DICT_0000@" loads DICT_0000. Anything else must be an existing file. The list is emptied first,
// so it holds no old lines when the file is missing.
bool LANG_LoadLines(const QString& source, QStringList& lines)
{
    lines.clear();
    if (isResource(source))
        return FIL_LoadResource(source.chopped(1), &lines);
    if (!QFileInfo(source).isFile())
        return false;
    return CHK_ReadLines(source, lines);
}

// Name, language codes and the DICTIONARY mark stand in square brackets on the second to fourth
// lines. Fewer than five lines give an empty header; later failures leave the fields filled with
// valid false, so callers must test valid. The checksum is examined only if the rest is in order,
// verify is on and the caller does not skip it.
TLANG_HEADER LANG_CheckHeader(const QString& source, bool skipChecksum)
{
    TLANG_HEADER h;
    QStringList lines;
    if (!LANG_LoadLines(source, lines) || lines.size() < 5)
        return h;
    h.header = lines.at(0);
    h.name = STR_Between(lines.at(1), u'[', u']');
    h.codes = STR_Between(lines.at(2), u'[', u']').toUpper();
    const QString magic = STR_Between(lines.at(3), u'[', u']').toUpper();
    h.valid = magic == QLatin1String("DICTIONARY") && !h.name.isEmpty() && h.codes.size() >= 3
              && !h.header.isEmpty();
    if (h.valid && g_lang.verify && !skipChecksum) {
        h.valid = CHK_Verify(lines, dictKey());
        LOG_Write(QStringLiteral("_DictFile=<%1> Valid=<%2>").arg(source, NUM_BoolText(h.valid)));
    }
    return h;
}

bool LANG_ValidateIds(const QString& source, quint32 lowest, quint32 highest)
{
    if (!LANG_CheckHeader(source, true).valid)
        return false;
    QStringList lines;
    if (!LANG_LoadLines(source, lines))
        return false;
    TXT_StripComments(lines);
    if (lines.size() < 5)
        return false;
    // The last line is the trailer's place, never an entry.
    QList<quint32> ids;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (isEntryLine(lines.at(i)))
            ids << STR_HexToInt(lines.at(i).left(8));
    // Each later entry with an ID seen before is one error per earlier entry with that ID. The
    // count of those seen so far makes this linear; the log gets one line per error, but never
    // more lines than the dictionary has entries (many equal IDs would flood it).
    QHash<quint32, qsizetype> seen;
    seen.reserve(ids.size());
    qsizetype doubleLines = 0;
    qint64 errors = 0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const quint32 id = ids.at(i);
        if (id < lowest) {
            LOG_Write(QStringLiteral(" ID too low=<%1>").arg(idText(id)));
            ++errors;
        }
        if (id > highest) {
            LOG_Write(QStringLiteral(" ID too high=<%1>").arg(idText(id)));
            ++errors;
        }
        const qsizetype earlier = seen[id]++;
        errors += earlier;
        for (qsizetype k = 0; k < earlier && doubleLines < ids.size(); ++k, ++doubleLines)
            LOG_Write(QStringLiteral(" DoubleID=<%1>").arg(idText(id)));
    }
    if (errors > 0) {
        LOG_Write(QStringLiteral(" Dict errors=<%1>").arg(errors));
        return false;
    }
    return true;
}

// The full 32-bit range rules out no ID, so a bad header or a duplicate ID is what blocks a repair
// here. The checksum is stamped only after that test.
bool LANG_Repair(const QString& source)
{
    // Built-in dictionaries are never written.
    if (isResource(source) || !LANG_ValidateIds(source, 0, 0xFFFFFFFFu))
        return false;
    if (!CHK_StampFile(source, dictKey()))
        return false;
    LOG_Write(QStringLiteral(" ValidateFile=<%1>").arg(source));
    return true;
}

int LANG_Scan(const QString& folder, bool includeResources, TLANG_ITEMPROC callback, bool verify)
{
    // The old index would point into a catalogue that is being rebuilt. Items loaded earlier stay
    // until the next LANG_Load, and verify is kept because later loads use it too.
    g_lang.selected = -1;
    g_lang.catalogue.clear();
    g_lang.callback = std::move(callback);
    g_lang.verify = verify;

    QStringList candidates;
    if (!folder.isEmpty() && FIL_FolderExists(folder))
        FIL_FindFiles(folder, QStringLiteral("Dict_*.txt"), candidates, 0, -1);
    if (includeResources) {
        // Built-in dictionaries must be numbered without a gap: the search ends at the first
        // missing number, so with no DICT_0003 a DICT_0004 is not found.
        for (int n = 0; n <= 9999; ++n) {
            const QString name = QStringLiteral("DICT_%1").arg(n, 4, 10, QChar(u'0'));
            if (!FIL_LoadResource(name))
                break;
            candidates << name + u'@';
        }
    }

    for (const QString& source : std::as_const(candidates)) {
        TLANG_HEADER h = LANG_CheckHeader(source, false);
        // A repaired file is checked again from disk and enters the catalogue only if it now
        // passes.
        if (!h.valid && g_lang.autoRepair && LANG_Repair(source))
            h = LANG_CheckHeader(source, false);
        if (h.valid && g_lang.catalogue.size() < LANG_MaxEntries)
            g_lang.catalogue << makeEntry(source, h);
    }

    // One entry per language: a file wins over a built-in dictionary, the first of several
    // files stays, and of several built-in ones the last.
    QStringList& cat = g_lang.catalogue;
    for (qsizetype i = 0; i < cat.size(); ++i) {
        for (qsizetype j = i + 1; j < cat.size();) {
            if (field(cat.at(i), LANG_FldName) == field(cat.at(j), LANG_FldName)) {
                // Files were collected before resources, so a file at i is kept and a later
                // built-in one dropped, while a built-in one at i is overwritten by each later
                // match.
                if (isResource(field(cat.at(i), LANG_FldSource)))
                    cat[i] = cat.at(j);
                // The next entry moves into position j, so j advances only when nothing was
                // removed.
                cat.removeAt(j);
            } else {
                ++j;
            }
        }
    }
    return int(cat.size());
}

int LANG_FindByCode(const QString& code)
{
    // The commas around both the code and the list force whole codes to match: ",DE," is found in
    // ",DE,AT," but not in ",NDE,". If several entries carry the code, the last one wins.
    const QString wanted = u',' + code.toUpper() + u',';
    int found = -1;
    for (qsizetype i = 0; i < g_lang.catalogue.size(); ++i) {
        const QString list = u',' + STR_RemoveSpaces(field(g_lang.catalogue.at(i), LANG_FldCodes)).toUpper() + u',';
        if (list.contains(wanted))
            found = int(i);
    }
    return found;
}

// An index out of range changes nothing. A load that fails, however, has already emptied the
// items, so the selection is cleared with them.
bool LANG_Select(int index)
{
    if (index < 0 || index >= g_lang.catalogue.size())
        return false;
    const bool ok = LANG_Load(field(g_lang.catalogue.at(index), LANG_FldSource));
    g_lang.selected = ok ? index : -1;
    return ok;
}

// Fails when nothing is selected, which is also the case after a reload that failed.
bool LANG_Reload() { return LANG_Select(g_lang.selected); }

// The items are emptied before the check, so a refused dictionary leaves no texts and LANG_Text
// gives its fallbacks. The callback runs for each line as it is stored.
bool LANG_Load(const QString& source)
{
    g_lang.items.clear();
    const TLANG_HEADER h = LANG_CheckHeader(source, false);
    if (!h.valid)
        return false;
    QStringList lines;
    if (!LANG_LoadLines(source, lines))
        return false;
    TXT_StripComments(lines);
    CHK_RemoveLines(lines);

    bool haveId = false, haveStored = false;
    quint32 id = 0, storedId = 0;
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const QString line = STR_TrimRight(lines.at(i));
        // The separator at position 8 is read next, so shorter lines have to be skipped first.
        if (line.size() <= 8)
            continue;
        if (line.at(8) == u' ' && isHex8(line)) {
            id = STR_HexToInt(line.left(8));
            haveId = true;
        }
        // A line without an ID of its own belongs to the last ID seen; its first nine characters
        // are dropped as indentation.
        const QString text = line.mid(9);
        if (!haveId || text.isEmpty())
            continue;
        // What counts is the ID stored last, not the look of the line: "00000010 A" followed by
        // "00000010 B" becomes one text of two lines.
        const bool continuation = haveStored && id == storedId;
        addItem(id, text, continuation);
        storedId = id;
        haveStored = true;
    }

    if (g_lang.autoRepair) {
        LOG_Write(QStringLiteral("DictionaryLoaded=<%1> language=<%2> items=<%3> file=<%4>")
                      .arg(STR_Between(h.header, u'"', u'"'), h.name)
                      .arg(g_lang.items.size())
                      .arg(source));
    }
    return true;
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

// Drops the lists and the selection but keeps the display switches and the callback, unlike
// LANG_Reset, which restores the whole state to its defaults.
void LANG_Finalize()
{
    g_lang.catalogue.clear();
    g_lang.items.clear();
    g_lang.selected = -1;
}
