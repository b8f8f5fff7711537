// Build step for the built-in dictionaries: reads a dictionary maintained as UTF-8 text, stamps
// its checksum trailer with the built-in dictionary key and writes it as UTF-16LE with a
// byte-order mark, the form the program carries as a resource.
//   qrs_dictstamp <source.txt> <output>
#include "utLib/chkfile.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qrs_dictstamp <source> <output>\n");
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QFile f(in);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qrs_dictstamp: cannot read %s\n", argv[1]);
        return 1;
    }
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringList lines = CHK_SplitLines(QString::fromUtf8(bytes));
    if (lines.size() < 5) {
        std::fprintf(stderr, "qrs_dictstamp: %s is no dictionary\n", argv[1]);
        return 1;
    }
    CHK_Stamp(lines, CHK_DefaultKeys().dictKey);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!CHK_WriteLines(out, lines, TCHK_ENCODING::Utf16LE)) {
        std::fprintf(stderr, "qrs_dictstamp: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
