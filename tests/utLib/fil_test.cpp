#include "envfixture.h"
#include "qtprint.h"
#include "symlink.h"

#include "utLib/fil.h"
#include "utLib/render/render.h"

#include <QFileInfo>

#include <thread>
#include <vector>

namespace {

QStringList relative(const QStringList& paths, const QString& base)
{
    QStringList out;
    for (const QString& p : paths)
        out << (p.startsWith(base) ? p.mid(base.size()) : p);
    return out;
}

} // namespace

TEST_F(EnvFixture, FindWalksSubfoldersFirstWithDepthAndLimits)
{
    const QString base = at(QStringLiteral("tree/"));
    for (const char* f : {"a.TXT", "b.txt", "c.dat", "s1/d.txt", "s1/s2/e.txt", "s3/f.txt"})
        touch(base + QString::fromLatin1(f));
    QStringList list{QStringLiteral("old")};
    bool stop = false;
    EXPECT_EQ(FIL_Find(base, QStringLiteral("*.txt"), list, stop, 0, 0, {}, true, -1), 5);
    EXPECT_EQ(relative(list, base), (QStringList{"s1/s2/e.txt", "s1/d.txt", "s3/f.txt", "a.TXT", "b.txt"}));
    EXPECT_EQ(FIL_Find(base, QStringLiteral("*.*"), list, stop, 0, 0, {}, true, 1), 3);
    EXPECT_EQ(FIL_Find(base, QStringLiteral("*.txt"), list, stop, 0, 0, {}, true, 2), 4);
    EXPECT_EQ(FIL_Find(base, QStringLiteral("*.txt"), list, stop, 2, 0, {}, true, -1), 2);
    EXPECT_EQ(FIL_Find(base, QStringLiteral("*.txt"), list, stop, 0, 0, {}, true, 0), 0);
    EXPECT_EQ(FIL_Find(at(QStringLiteral("none")), QStringLiteral("*"), list, stop, 0, 0, {}, true, -1), 0);

    // The progress callback stops the search; a set stop flag finds nothing more.
    QList<int> seen;
    EXPECT_EQ(FIL_Find(base, QStringLiteral("*"), list, stop, 0, 2, [&](int n) { seen << n; return n >= 2; }, true, -1), 2);
    EXPECT_TRUE(stop);
    EXPECT_EQ(seen, (QList<int>{0, 0, 2}));
    EXPECT_EQ(FIL_Find(base, QStringLiteral("*"), list, stop, 0, 0, {}, false, -1), 0);

    QStringList more{QStringLiteral("kept")};
    EXPECT_EQ(FIL_FindFiles(base, QStringLiteral("?.dat"), more, 0, -1), 1);
    EXPECT_EQ(relative(more, base), (QStringList{"kept", "c.dat"}));
}

TEST_F(EnvFixture, CleanFolderOnlyEverEmptiesTheTemporaryFolder)
{
    ASSERT_TRUE(probe(QStringLiteral("prog/Tool")));
    const QString temp = ENV_TempFolder();
    const QString outside = at(QStringLiteral("precious/"));
    touch(outside + QStringLiteral("keep.txt"));
    touch(temp + QStringLiteral("one.txt"));
    touch(temp + QStringLiteral("sub/two.txt"));
    ASSERT_TRUE(TST_MakeSymbolicLink(outside, temp + QStringLiteral("link")));

    EXPECT_EQ(FIL_CleanFolder(outside, QStringLiteral("*.*"), 0), 0);
    EXPECT_EQ(FIL_CleanFolder(at(QString()), QStringLiteral("*.*"), 0), 0);
    EXPECT_EQ(FIL_CleanFolder(QStringLiteral("/"), QStringLiteral("*.*"), 0), 0);
    EXPECT_EQ(FIL_CleanFolder(temp + QStringLiteral("link/"), QStringLiteral("*.*"), 0), 0);
    EXPECT_EQ(FIL_CleanFolder(temp + QStringLiteral("../Temp/../"), QStringLiteral("*.*"), 0), 0);
    EXPECT_EQ(FIL_CleanFolder(temp, QStringLiteral("*.*"), 2), 0);  // three files are above the limit
    EXPECT_EQ(FIL_CleanFolder(temp + QStringLiteral("sub/"), QStringLiteral("*.*"), 0), 1);
    // The log and one.txt; the link is no folder to enter.
    EXPECT_EQ(FIL_CleanFolder(temp, QStringLiteral("*.*"), 0), 2);
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("keep.txt")));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("one.txt")));

    ENV_Reset();  // no probe: no temporary folder, nothing may be cleaned
    touch(at(QStringLiteral("prog/Temp/x.txt")));
    EXPECT_EQ(FIL_CleanFolder(at(QStringLiteral("prog/Temp/")), QStringLiteral("*.*"), 0), 0);
}

TEST_F(EnvFixture, UniqueStampedNamesNeverReturnAnExistingFile)
{
    FMT_SetNow([] { return QDateTime(QDate(2023, 11, 5), QTime(9, 7, 3)); });
    const QString folder = at(QStringLiteral("out/new/"));
    const QString a = FIL_UniqueStampedName(at(QStringLiteral("fb/")), folder, QStringLiteral(".txt"), QStringLiteral("QRS480V_PRM"));
    EXPECT_EQ(a, folder + QStringLiteral("QRS480V_PRM_20231105090703A.txt"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    touch(a);
    EXPECT_EQ(FIL_UniqueStampedName({}, folder, QStringLiteral(".txt"), QStringLiteral("QRS480V_PRM")),
              folder + QStringLiteral("QRS480V_PRM_20231105090703B.txt"));

    QStringList made;
    for (int i = 0; i < 60; ++i) {
        const QString p = FIL_UniqueStampedName({}, folder, QStringLiteral(".txt"), QStringLiteral("P"));
        ASSERT_FALSE(QFile::exists(p)) << p.toStdString();
        touch(p);
        made << QFileInfo(p).fileName();
    }
    EXPECT_EQ(made[25], QStringLiteral("P_20231105090703Z.txt"));
    EXPECT_EQ(made[26], QStringLiteral("P_20231105090703ZA.txt"));
    EXPECT_EQ(made[52], QStringLiteral("P_20231105090703ZZA.txt"));
    QStringList sorted = made;
    sorted.sort();
    EXPECT_EQ(sorted, made);  // later names sort after earlier ones

    // A folder that cannot be created falls back.
    touch(at(QStringLiteral("file")));
    EXPECT_EQ(FIL_UniqueStampedName(at(QStringLiteral("fb")), at(QStringLiteral("file/sub")), QStringLiteral(".x"), QStringLiteral("P")),
              at(QStringLiteral("fb/P_20231105090703A.x")));
}

TEST(Fil, PathsAndNames)
{
    EXPECT_EQ(FIL_SafePath(QStringLiteral("/data"), QStringLiteral("a/b:c\\d"), QStringLiteral(".t*x?t")),
              QStringLiteral("/data/abcd.txt"));
    EXPECT_EQ(FIL_SafePath(QStringLiteral("/da<ta>/"), QStringLiteral("\"n|"), QStringLiteral(".txt")),
              QStringLiteral("/data/n.txt"));
    EXPECT_EQ(FIL_SafePath(QStringLiteral("/d"), QStringLiteral("../../etc/x"), QString()), QStringLiteral("/d/....etcx"));
    // A name from a bridge's EEPROM: no folder of its own, no control characters.
    EXPECT_EQ(FIL_SafePath(QStringLiteral("/t/"), QStringLiteral("all_FT/../\x1B[2J\n\x7F"), QString()),
              QStringLiteral("/t/all_FT..[2J"));
    EXPECT_EQ(FIL_StripExt(QStringLiteral("a.b.txt")), QStringLiteral("a.b"));
    EXPECT_EQ(FIL_StripExt(QStringLiteral("/x.d/name")), QStringLiteral("/x.d/name"));
    EXPECT_EQ(FIL_StripExt(QStringLiteral("name")), QStringLiteral("name"));
    EXPECT_EQ(FIL_PathDepth(QStringLiteral("/")), 0);
    EXPECT_EQ(FIL_PathDepth(QStringLiteral("/tmp")), 2);
    EXPECT_EQ(FIL_PathDepth(QStringLiteral("/tmp/a/")), 3);
    EXPECT_EQ(FIL_Slash(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(FIL_Slash(QString()), QString());
    EXPECT_FALSE(FIL_DeleteIfExists(QString()));
    EXPECT_FALSE(FIL_FolderExists(QString()));
}

TEST_F(EnvFixture, FoldersOpeningAndImages)
{
    EXPECT_TRUE(FIL_ForceFolder(at(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(FIL_FolderExists(at(QStringLiteral("a/b/c/"))));
    touch(at(QStringLiteral("a/file")));
    EXPECT_FALSE(FIL_ForceFolder(at(QStringLiteral("a/file/sub"))));
    EXPECT_FALSE(FIL_FolderExists(at(QStringLiteral("a/file"))));
    EXPECT_TRUE(FIL_DeleteIfExists(at(QStringLiteral("a/file"))));

    QStringList opened;
    FIL_SetOpenHook([&](const QString& p) { opened << p; return true; });
    touch(at(QStringLiteral("doc.txt")));
    EXPECT_TRUE(FIL_OpenFile(at(QStringLiteral("doc.txt"))));
    EXPECT_FALSE(FIL_OpenFile(at(QStringLiteral("none.txt"))));
    EXPECT_FALSE(FIL_OpenFile(at(QStringLiteral("a"))));
    EXPECT_TRUE(FIL_OpenFolder(at(QStringLiteral("a"))));
    EXPECT_FALSE(FIL_OpenFolder(at(QStringLiteral("none"))));
    FIL_SetOpenHook(nullptr);
    EXPECT_EQ(opened.size(), 2);

    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (const char* name : {"x.png", "x.JPG", "x.jpeg", "x.bmp"}) {
        EXPECT_TRUE(FIL_SaveImage(at(QString::fromLatin1(name)), image)) << name;
        EXPECT_EQ(QImage(at(QString::fromLatin1(name))).size(), image.size()) << name;
    }
    EXPECT_FALSE(FIL_SaveImage(at(QStringLiteral("x.gif")), image));
    EXPECT_FALSE(FIL_SaveImage(at(QStringLiteral("y.png")), QImage()));
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("y.png"))));
}

TEST(Fil, Resources)
{
    QStringList lines;
    EXPECT_TRUE(FIL_LoadResource(QStringLiteral("UTLIB_SAMPLE"), &lines));
    EXPECT_EQ(lines, (QStringList{"FIRST", QStringLiteral("Grüße")}));
    EXPECT_TRUE(FIL_LoadResource(QStringLiteral("utlib_sample")));
    EXPECT_TRUE(FIL_LoadResource(QStringLiteral("UTLIB_EMPTY")));
    EXPECT_FALSE(FIL_LoadResource(QStringLiteral("UTLIB_EMPTY"), &lines));  // no line in it
    EXPECT_FALSE(FIL_LoadResource(QStringLiteral("UTLIB_MISSING"), &lines));
    EXPECT_FALSE(FIL_LoadResource(QString()));
    EXPECT_EQ(FIL_ResourceData(QStringLiteral("res/UTLIB_SAMPLE.txt")).left(3), QByteArray("\xEF\xBB\xBF"));
    EXPECT_TRUE(FIL_ResourceData(QStringLiteral("UTLIB_MISSING")).isEmpty());
}

TEST_F(EnvFixture, ClaimedStampedNamesAreNeverSharedByParallelWriters)
{
    // Rounds of four writers stamping in the same second: every one gets a file of its own.
    FMT_SetNow([] { return QDateTime(QDate(2023, 11, 5), QTime(9, 7, 3)); });
    const QString folder = at(QStringLiteral("par/"));
    QStringList all;
    for (int round = 0; round < 10; ++round) {
        QString got[4];
        std::vector<std::thread> writers;
        for (QString& g : got)
            writers.emplace_back([&] { g = FIL_ClaimStampedName({}, folder, QStringLiteral(".txt"), QStringLiteral("P")); });
        for (std::thread& t : writers)
            t.join();
        for (const QString& g : got) {
            EXPECT_TRUE(QFileInfo(g).isFile()) << g.toStdString();   // created, empty, ours
            all << g;
        }
    }
    all.removeDuplicates();
    EXPECT_EQ(all.size(), 40);
    // A folder where nothing can be created gives no name (and does not loop over the letters).
    touch(at(QStringLiteral("plain")));
    EXPECT_TRUE(FIL_ClaimStampedName(at(QStringLiteral("plain")), at(QStringLiteral("plain/sub")), QStringLiteral(".txt"), QStringLiteral("P")).isEmpty());
    FMT_SetNow(nullptr);
}
