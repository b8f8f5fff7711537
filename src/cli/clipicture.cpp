#include "cli/clipicture.h"

#include "utLib/desktop.h"
#include "renderdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {

using TSavePicture = bool (*)(const TPicture&, const QString&, const char*);

TSavePicture loadWriter()
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString& dir : {here, QDir(here).filePath(QString::fromUtf8(QRS_RENDER_MODULE_DIR))}) {
        QLibrary module(QDir(dir).filePath(QStringLiteral("qrsrender")));
        if (auto save = reinterpret_cast<TSavePicture>(module.resolve("qrsSavePicture")))
            return save;   // the module stays loaded for the rest of the run
    }
    return nullptr;
}

} // namespace

void CLI_InstallPictureWriter()
{
    TDesktop d = DESK_Services();
    if (d.savePicture)
        return;   // a program that draws itself (the tests running the commands) keeps its own
    d.savePicture = [](const TPicture& picture, const QString& path, const char* format) {
        static const TSavePicture save = loadWriter();
        return save && save(picture, path, format);
    };
    DESK_Install(d);
}
