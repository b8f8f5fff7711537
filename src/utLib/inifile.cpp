// Ini files and the read-or-write-default rule.
#include "utLib/inifile.h"

#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

#include <QFileInfo>

namespace {

QString trimmed(const QString& s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && (s.at(a) == u' ' || s.at(a) == u'\t'))
        ++a;
    while (b > a && (s.at(b - 1) == u' ' || s.at(b - 1) == u'\t'))
        --b;
    return s.mid(a, b - a);
}

// The name of a "[Section]" line, or a null string for any other line.
QString sectionName(const QString& line)
{
    const QString t = trimmed(line);
    if (!t.startsWith(u'['))
        return QString();
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return QString();
    QString name = trimmed(t.mid(1, close - 1));
    if (name.isNull())
        name = QStringLiteral("");  // "[]" is a section line too
    return name;
}

bool isSectionLine(const QString& line) { return !sectionName(line).isNull(); }

bool isComment(const QString& line)
{
    const QString t = trimmed(line);
    return t.startsWith(u';') || t.startsWith(u'#');
}

} // namespace

TIniFile::TIniFile(const QString& path) : filePath(path) {}

bool TIniFile::exists() const { return QFileInfo(filePath).isFile(); }

bool TIniFile::load()
{
    text.clear();
    dirty = false;
    loadedFromDisk = false;
    enc = TCHK_ENCODING::Utf16LE;
    if (!exists())
        return true;
    if (!CHK_ReadLines(filePath, text, &enc, nullptr, CHK_SettingsLimit)) {
        LOG_Write(QStringLiteral("settings not read: ") + CHK_LastReadError());
        return false;
    }
    loadedFromDisk = true;
    return true;
}

bool TIniFile::save()
{
    if (!dirty)
        return true;
    if (!CHK_WriteLines(filePath, text, enc))
        return false;
    dirty = false;
    loadedFromDisk = true;
    return true;
}

void TIniFile::setEncoding(TCHK_ENCODING e)
{
    if (e != enc) {
        enc = e;
        dirty = true;
    }
}

int TIniFile::findSection(const QString& section) const
{
    for (int i = 0; i < text.size(); ++i) {
        const QString name = sectionName(text.at(i));
        if (!name.isNull() && name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TIniFile::findKey(int sectionLine, const QString& key) const
{
    for (int i = sectionLine + 1; i < text.size() && !isSectionLine(text.at(i)); ++i) {
        const QString& line = text.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || isComment(line))
            continue;
        if (trimmed(line.left(eq)).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFile::read(const QString& section, const QString& key) const
{
    const int s = findSection(section);
    const int k = s < 0 ? -1 : findKey(s, key);
    if (k < 0)
        return QString();
    const QString& line = text.at(k);
    QString value = trimmed(line.mid(line.indexOf(u'=') + 1));
    // A value quoted as a whole is read without its quotes.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

void TIniFile::write(const QString& section, const QString& key, const QString& value)
{
    int s = findSection(section);
    if (s < 0) {
        text << u'[' + section + u']';
        text << key + u'=' + value;
        dirty = true;
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        const QString& line = text.at(k);
        const QString newLine = trimmed(line.left(line.indexOf(u'='))) + u'=' + value;
        if (newLine != line) {
            text[k] = newLine;
            dirty = true;
        }
        return;
    }
    // After the section's last non-empty line, so blank lines between sections stay.
    int at = s;
    for (int i = s + 1; i < text.size() && !isSectionLine(text.at(i)); ++i)
        if (!trimmed(text.at(i)).isEmpty())
            at = i;
    text.insert(at + 1, key + u'=' + value);
    dirty = true;
}

QString TIniFile::readDefault(const QString& section, const QString& key, const QString& def)
{
    QString value = read(section, key);
    if (value.size() < 1) {
        write(section, key, def);
        dirty = true;  // an empty default is written back on every read, as the rule says
        value = def;
    }
    return value;
}

QString INI_ReadDefault(const QString& path, const QString& section, const QString& key, const QString& def)
{
    if (path.isEmpty())
        return QString();
    TIniFile ini(path);
    // A file that exists but cannot be read is never replaced by the one key written here.
    const bool loaded = ini.load();
    const QString value = ini.readDefault(section, key, def);
    if (loaded && !ini.save())
        LOG_Write(QStringLiteral("ERROR(") + QString::number(CHK_WriteErrorCode) + QStringLiteral(")=<")
                  + CHK_LastWriteError() + u'>');
    return value;
}

QString OPT_Read(const QString& section, const QString& key, const QString& def)
{
    // Before the probe the options file is only a placeholder name; reading it then would write
    // a stray file into whatever folder is current, so the default is all there is.
    if (!ENV_Probed())
        return def;
    return INI_ReadDefault(ENV_AppSettings(), section, key, def);
}

bool OPT_ReadBool(const QString& section, const QString& key, bool def)
{
    return STR_ToBool(OPT_Read(section, key, def ? QStringLiteral("1") : QStringLiteral("0")));
}

qint32 OPT_ReadInt(const QString& section, const QString& key, qint32 def)
{
    return STR_ToInt(OPT_Read(section, key, QString::number(def)));
}
