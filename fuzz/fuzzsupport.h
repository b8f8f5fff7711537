// What the fuzz targets share: a scratch folder for inputs that readers take as files, and the
// input as text lines the way the program reads a file.
#pragma once

#include "utLib/chkfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

inline QByteArray FZ_Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Lines as a text file of these bytes reads (byte-order mark, code page, any line end).
inline QStringList FZ_Lines(const uint8_t* data, size_t size)
{
    return CHK_SplitLines(CHK_DecodeText(FZ_Bytes(data, size)));
}

// A folder of this process below the temporary folder, made once.
inline QString FZ_Folder()
{
    static const QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/qrsfuzz-") + QString::number(::getpid()) + u'/';
        QDir().mkpath(d);
        return d;
    }();
    return dir;
}

// The input written as the file name in the scratch folder; its path.
inline QString FZ_File(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = FZ_Folder() + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}
