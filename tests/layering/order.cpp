// The library order, read from the architecture document.
#include "order.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

TBelow parseOrder(const QString& block)
{
    TBelow below;
    for (const QString& line : block.split(u'\n', Qt::SkipEmptyParts)) {
        QSet<QString> earlier;
        for (const QString& group : line.split(u'<')) {
            QSet<QString> libs;
            for (const QString& lib : group.split(u','))
                if (!lib.trimmed().isEmpty())
                    libs.insert(lib.trimmed());
            for (const QString& lib : libs)
                below[lib] += earlier;
            earlier += libs;
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = below.begin(); it != below.end(); ++it) {
            QSet<QString> reach = it.value();
            for (const QString& b : it.value())
                reach += below.value(b);
            if (reach.size() != it.value().size()) {
                it.value() = reach;
                grew = true;
            }
        }
    }
    return below;
}

QString orderBlock(const QString& markdown)
{
    const qsizetype from = markdown.indexOf(QStringLiteral("```order\n"));
    if (from < 0)
        return {};
    const qsizetype start = from + 9;
    const qsizetype end = markdown.indexOf(QStringLiteral("```"), start);
    return end < 0 ? QString() : markdown.mid(start, end - start);
}

QString libraryOf(const QString& path, const TBelow& below)
{
    QString lib;
    for (auto it = below.begin(); it != below.end(); ++it) {
        if (path.startsWith(it.key() + u'/') && it.key().size() > lib.size())
            lib = it.key();
    }
    return lib;
}

QStringList backEdges(const QString& srcRoot, const TBelow& below)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    const QDir root(srcRoot);
    QStringList faults;
    QDirIterator it(srcRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.cc")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = root.relativeFilePath(it.next());
        const QString lib = libraryOf(rel, below);
        if (lib.isEmpty()) {
            faults << rel + QStringLiteral(": library ") + rel.section(u'/', 0, -2) + QStringLiteral(" is not in the order");
            continue;
        }
        QFile f(root.filePath(rel));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            faults << rel + QStringLiteral(": not readable");
            continue;
        }
        QTextStream in(&f);
        for (int n = 1; !in.atEnd(); ++n) {
            const QString line = in.readLine();
            const auto m = include.match(line);
            const QString target = libraryOf(m.captured(1), below);
            // Only library names count: "D2XXUnit/d2xx.h" and the like are the file's own folders.
            if (m.hasMatch() && !target.isEmpty() && target != lib && !below.value(lib).contains(target))
                faults << QStringLiteral("%1:%2: %3").arg(rel).arg(n).arg(line.trimmed());
        }
    }
    faults.sort();
    return faults;
}

TBelow sourceOrder() { return parseOrder(orderBlock(readAll(QStringLiteral(QRS_SOURCE_DIR "/docs/ARCHITECTURE.md")))); }

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}
