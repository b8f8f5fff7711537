#include "myProg/shell/drop.h"

#include "myProg/device/sound.h"
#include "myProg/firmware/fwimage.h"
#include "myProg/shell/fileimport.h"
#include "utLib/fil.h"
#include "utLib/log.h"

#include <QFileInfo>

namespace {
constexpr int maxPathLength = 1023;
}

QStringList DROP_Collect(const QStringList& paths)
{
    QStringList collected;
    for (const QString& path : paths) {
        if (path.isEmpty() || path.size() > maxPathLength)
            continue;
        const QFileInfo fi(path);
        if (fi.isFile()) {
            collected.append(fi.absoluteFilePath());
        } else if (fi.isDir()) {
            bool stop = false;
            FIL_Find(FIL_Slash(fi.absoluteFilePath()), QStringLiteral("*.*"), collected, stop, 0, 10000, {},
                     false, -1);
        }
    }
    return collected;
}

void DROP_Files(const QStringList& paths)
{
    const QStringList files = DROP_Collect(paths);
    if (files.isEmpty()) {
        SND_Play(SND_NumNothingDropped);
        return;
    }
    for (const QString& file : files) {
        LOG_Write(QStringLiteral("DroppedFile=<") + file + u'>');
        FW_ImportFile(file, false);
    }
    SND_Play(SND_NumSuccess);
}
