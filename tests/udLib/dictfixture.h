// Small dictionaries written into a temporary folder, and a tap on the protocol log.
#pragma once

#include "udLib/dictionary.h"
#include "utLib/chkfile.h"
#include "utLib/log.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

// Gives a test its own temporary folder for dictionary files and keeps the protocol log in a list.
// Construction resets the language unit and the checksum keys before it installs the tap.
// Destruction removes the tap first, because it captures this object, and then resets the language
// unit. The write helpers return the full path, so a test can look for it in the log.
struct TDictFixture {
    QTemporaryDir dir;
    QStringList log;

    TDictFixture()
    {
        LANG_Reset();
        CHK_ResetKeys();
        LOG_SetTap([this](const QString& line) { log << line; });
    }
    ~TDictFixture()
    {
        LOG_SetTap(nullptr);
        LANG_Reset();
    }

    static QStringList header(const QString& language, const QString& codes)
    {
        return {QStringLiteral("Dictionary \"%1\" V01.00 2024-01-01.du").arg(language),
                u'[' + language + u']', u'[' + codes + u']', QStringLiteral("[DICTIONARY]")};
    }

    // Writes lines as they stand (stamped with the dictionary key unless told otherwise).
    QString write(const QString& relPath, QStringList lines, bool stamp = true)
    {
        const QString path = dir.filePath(relPath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Stamps the by-value copy, so the caller's list stays as it was.
        if (stamp)
            CHK_Stamp(lines, CHK_Keys().dictKey);
        CHK_WriteLines(path, lines, TCHK_ENCODING::Utf16LE);
        return path;
    }

    QString writeDict(const QString& relPath, const QString& language, const QString& codes,
                      const QStringList& entries, bool stamp = true)
    {
        return write(relPath, header(language, codes) + entries, stamp);
    }

    QStringList logWith(const QString& part) const { return log.filter(part); }
};
