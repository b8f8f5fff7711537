// Files and folders.
#include "utLib/fil.h"

#include "utLib/chkfile.h"
#include "utLib/desktop.h"
#include "utLib/env.h"
#include "utLib/fmt.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>


namespace {

std::function<bool(const QString&)>& openHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

bool openInDesktop(const QString& path)
{
    if (openHook())
        return openHook()(path);
    const auto& open = DESK_Services().open;
    return open && open(path);
}

struct TFIND_RUN {
    QStringList& list;
    bool& stop;
    qsizetype base;  // entries the list held before the search
    int maxCount;
    int interval;
    const TFIL_PROGRESS& progress;
    QStringList filters;

    bool full() const { return maxCount > 0 && list.size() - base >= maxCount; }
    void report()
    {
        if (interval > 0 && progress && list.size() % interval == 0 && progress(int(list.size())))
            stop = true;
    }
};

int findIn(TFIND_RUN& run, const QString& folder, int depth)
{
    if (run.stop || depth == 0 || !FIL_FolderExists(folder))
        return 0;
    const QString base = FIL_Slash(folder);
    const QDir dir(folder);
    int found = 0;
    // Links to folders are not followed: a link inside the temporary folder must never lead a
    // cleaning run out of it, and link loops must not hang a search.
    const QStringList subfolders =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString& sub : subfolders) {
        if (run.stop || run.full())
            break;
        run.report();
        if (run.stop)
            break;
        found += findIn(run, base + sub, depth < 0 ? depth : depth - 1);
    }
    const QStringList files = dir.entryList(run.filters, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& file : files) {
        if (run.stop || run.full())
            break;
        run.list << base + file;
        ++found;
        run.report();
    }
    return found;
}

bool insideTempFolder(const QString& folder)
{
    const QString temp = ENV_TempFolder();
    if (temp.isEmpty())
        return false;
    const QString t = QFileInfo(temp).canonicalFilePath();
    const QString f = QFileInfo(folder).canonicalFilePath();
    return !t.isEmpty() && !f.isEmpty() && (f == t || f.startsWith(t + u'/'));
}

} // namespace

QString FIL_Slash(const QString& folder)
{
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

bool FIL_FolderExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool FIL_ForceFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    return FIL_FolderExists(path) || QDir().mkpath(path);
}

int FIL_PathDepth(const QString& folder)
{
    if (folder.size() < 4)
        return 0;
    return int(FIL_Slash(folder).count(u'/'));
}

int FIL_Find(const QString& folder, const QString& mask, QStringList& list, bool& stop, int maxCount,
             int progressInterval, const TFIL_PROGRESS& progress, bool clearFirst, int depth)
{
    if (clearFirst) {
        list.clear();
        stop = false;
    }
    const QString filter = mask == QLatin1String("*.*") || mask.isEmpty() ? QStringLiteral("*") : mask;
    TFIND_RUN run{list, stop, list.size(), maxCount, progressInterval, progress, {filter}};
    return findIn(run, folder, depth);
}

int FIL_FindFiles(const QString& folder, const QString& mask, QStringList& list, int maxCount, int depth)
{
    bool stop = false;
    return FIL_Find(folder, mask, list, stop, maxCount, 1000000, [](int) { return false; }, false, depth);
}

bool FIL_DeleteIfExists(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return QFile::remove(path);
}

namespace {

// The cleaning's own refusals: roots, short paths and everything outside the temporary folder.
bool mayClean(const QString& folder)
{
    return folder.size() >= 4 && FIL_FolderExists(folder) && FIL_PathDepth(folder) > 1 && insideTempFolder(folder);
}

// Deletes the files when there are at most limit (limit <= 0: any number); how many went.
int removeUpTo(const QStringList& files, int limit)
{
    if (limit > 0 && files.size() > limit)
        return 0;
    int deleted = 0;
    for (const QString& f : files)
        if (QFile::remove(f))
            ++deleted;
    return deleted;
}

} // namespace

int FIL_CleanFolder(const QString& folder, const QString& mask, int limit)
{
    if (!mayClean(folder))
        return 0;
    QStringList found;
    bool stop = false;
    FIL_Find(folder, mask, found, stop, 0, 10000, [](int) { return false; }, true, -1);
    return removeUpTo(found, limit);
}

int FIL_CleanOwnFiles(const QString& folder, int limit)
{
    if (!mayClean(folder))
        return 0;
    QStringList own;
    FIL_FindFiles(folder, QStringLiteral("_*"), own, 0, 1);
    const QFileInfoList children = QDir(folder).entryInfoList({QStringLiteral("all_*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& child : children)
        for (const QString& mask : {QStringLiteral("_*"), QStringLiteral("output.jsonl"), QStringLiteral("stderr.txt")})
            FIL_FindFiles(child.filePath(), mask, own, 0, 1);
    const int deleted = removeUpTo(own, limit);
    for (const QFileInfo& child : children)
        QDir().rmdir(child.filePath());   // only when nothing else is in it
    return deleted;
}

QString FIL_StripExt(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || dot < fileName.lastIndexOf(u'/'))
        return fileName;
    return fileName.left(dot);
}

QString FIL_SafePath(const QString& folder, const QString& name, const QString& extension)
{
    QString file = name + extension;
    file.remove(u'\\').remove(u':').remove(u'/');
    file.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    QString path = FIL_Slash(folder) + file;
    for (QChar c : {u'*', u'?', u'"', u'<', u'>', u'|'})
        path.remove(c);
    return path;
}

namespace {

// The stamped candidates in order (A..Z, then ZA..ZZ, ZZA..ZZZ, ...: later names sort after
// earlier ones); the first that accept() takes is the result, "" when none.
QString firstStampedName(const QString& fallbackFolder, const QString& folder, const QString& extension,
                         const QString& prefix, const std::function<bool(const QString&)>& accept)
{
    const QString dir = FIL_ForceFolder(folder) ? folder : fallbackFolder;
    const QString base = prefix + u'_' + FMT_DateTime(QStringLiteral("%4y%2m%2d%2h%2m%2s"), FMT_Now());
    QString lead;
    for (int level = 0; level < 64; ++level, lead += u'Z') {
        for (char16_t c = u'A'; c <= u'Z'; ++c) {
            const QString path = FIL_SafePath(dir, base + lead + QChar(c), extension);
            if (accept(path))
                return path;
        }
    }
    return QString();
}

} // namespace

QString FIL_UniqueStampedName(const QString& fallbackFolder, const QString& folder,
                              const QString& extension, const QString& prefix)
{
    return firstStampedName(fallbackFolder, folder, extension, prefix,
                            [](const QString& path) { return !QFileInfo::exists(path); });
}

QString FIL_ClaimStampedName(const QString& fallbackFolder, const QString& folder, const QString& extension,
                             const QString& prefix, const std::function<TFIL_CLAIM(const QString& path)>& claim)
{
    bool refused = false;
    const QString path = firstStampedName(fallbackFolder, folder, extension, prefix, [&](const QString& p) {
        const TFIL_CLAIM c = claim(p);
        refused = c == TFIL_CLAIM::Refused;
        return c != TFIL_CLAIM::Exists;
    });
    return refused ? QString() : path;
}

QString FIL_ClaimStampedName(const QString& fallbackFolder, const QString& folder,
                             const QString& extension, const QString& prefix)
{
    // Only an exclusive create makes the name ours: a test for existence followed by a write
    // lets two programs that stamp in the same second pick the same letter. A name that exists
    // moves on to the next letter; any other refusal (no such folder, no right) ends the search.
    return FIL_ClaimStampedName(fallbackFolder, folder, extension, prefix, [](const QString& p) {
        QFile f(p);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return TFIL_CLAIM::Taken;
        return QFileInfo::exists(p) ? TFIL_CLAIM::Exists : TFIL_CLAIM::Refused;
    });
}

bool FIL_OpenFolder(const QString& folder)
{
    return FIL_FolderExists(folder) && openInDesktop(folder);
}

bool FIL_OpenFile(const QString& path)
{
    return QFileInfo(path).isFile() && openInDesktop(path);
}

void FIL_SetOpenHook(std::function<bool(const QString& path)> hook) { openHook() = std::move(hook); }

namespace {

QString resourcePath(const QString& name)
{
    if (name.isEmpty())
        return QString();
    const QString direct = QStringLiteral(":/") + name;
    if (QFileInfo(direct).isFile())
        return direct;
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().completeBaseName().compare(name, Qt::CaseInsensitive) == 0)
            return it.filePath();
    }
    return QString();
}

} // namespace

QByteArray FIL_ResourceData(const QString& name)
{
    QFile f(resourcePath(name));
    if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool FIL_LoadResource(const QString& name, QStringList* lines)
{
    const QString path = resourcePath(name);
    if (path.isEmpty())
        return false;
    if (!lines)
        return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *lines = CHK_SplitLines(CHK_DecodeText(f.readAll()));
    return !lines->isEmpty();
}

