#include "cli/clisamples.h"
#include "utLib/env.h"

#include <QCoreApplication>
#include <QFileInfo>

QString CLI_SampleFile(const QString& name)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList folders{
        programFolder + QStringLiteral("/../share/varnoluxe/samples/"),
        programFolder + QStringLiteral("/samples/"),
        ENV_WorkFolder() + QStringLiteral("resources/samples/"),
    };
    for (const QString& folder : folders) {
        const QFileInfo f(folder + name);
        if (f.isFile())
            return f.canonicalFilePath();
    }
    return name;
}
