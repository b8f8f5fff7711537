// Ini files (sections in brackets, key=value lines) and the read-or-write-default rule through
// which both settings files are read: a missing or empty key is written with its default, so a
// fresh install produces complete files the technician can edit. Section and key names are
// matched without regard to case; the file keeps its encoding, new files are UTF-16LE with BOM.
#pragma once

#include "utLib/chkfile.h"

#include <QString>
#include <QStringList>

class TIniFile {
public:
    explicit TIniFile(const QString& path);

    // Reads the file; a missing file is an empty one (false only when it exists but can't be read).
    bool load();
    // Writes the file back when something changed (atomically); false on a write error.
    bool save();

    QString read(const QString& section, const QString& key) const;  // "" when missing
    void write(const QString& section, const QString& key, const QString& value);
    // The read-or-write-default rule on this file (saved by save()).
    QString readDefault(const QString& section, const QString& key, const QString& def);

    bool exists() const;
    const QString& path() const { return filePath; }
    TCHK_ENCODING encoding() const { return enc; }
    void setEncoding(TCHK_ENCODING e);
    const QStringList& lines() const { return text; }

private:
    int findSection(const QString& section) const;
    int findKey(int sectionLine, const QString& key) const;

    QString filePath;
    QStringList text;
    TCHK_ENCODING enc = TCHK_ENCODING::Utf16LE;
    bool loadedFromDisk = false;
    bool dirty = false;
};

// Read-or-write-default on a file: the value, or the default written into the file when the key
// is missing or empty. An empty path gives "" and touches no file.
QString INI_ReadDefault(const QString& path, const QString& section, const QString& key,
                        const QString& def);

// Options of the program (ENV_AppSettings), read where they are needed.
QString OPT_Read(const QString& section, const QString& key, const QString& def);
bool OPT_ReadBool(const QString& section, const QString& key, bool def);
qint32 OPT_ReadInt(const QString& section, const QString& key, qint32 def);
