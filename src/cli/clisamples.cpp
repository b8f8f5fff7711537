#include "cli/clisamples.h"
#include "utLib/env.h"

#include <QCoreApplication>
#include <QFileInfo>

QString CLI_SampleFile(const QString& name)
{
    const QStringList folders{
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/varnoluxe/samples/"),
        ENV_WorkFolder() + QStringLiteral("resources/samples/"),
    };
    for (const QString& folder : folders) {
        const QFileInfo f(folder + name);
        if (f.isFile())
            return f.canonicalFilePath();
    }
    return name;
}
