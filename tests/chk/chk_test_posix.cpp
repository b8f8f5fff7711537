// A write the file system refuses, made with a file-size limit (a POSIX process limit).
#include "utLib/chkfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>

TEST(ChkText, AWriteTheFileSystemRefusesKeepsTheOldFileAndSaysWhy)
{
    // A file-size limit refuses the blocks past 1 KiB the way a full disk does, below every
    // library; the write must fail, the old file stay byte for byte, and no temporary file stay.
    const QStringList kept = {"Dictionary \"X\"", "[X]", "00000100 File"};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Dict_Keep.txt"));
    ASSERT_TRUE(CHK_WriteLines(path, kept, TCHK_ENCODING::Utf16LE));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = CHK_WriteLines(path, QStringList(200, QStringLiteral("00000100 a longer text")), TCHK_ENCODING::Utf16LE);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(CHK_LastWriteError().startsWith(path + QStringLiteral(": "))) << CHK_LastWriteError().toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Dict_Keep.txt")});
    // With room again it writes, and the reason is cleared.
    EXPECT_TRUE(CHK_WriteLines(path, kept, TCHK_ENCODING::CodePage));
    EXPECT_TRUE(CHK_LastWriteError().isEmpty());
}

TEST(ChkText, ADeviceThatNeverEndsIsRefusedAtTheLimit)
{
    QByteArray bytes;
    EXPECT_FALSE(CHK_ReadBytes(QStringLiteral("/dev/zero"), bytes, 4 * CHK_MiB));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(CHK_LastReadError().startsWith(QStringLiteral("/dev/zero: too large")));
}
