// File operations whose safety rests on the operating system: forcing written data onto the
// disk, reserving space, replacing a file by a finished one in one step, and a lock held for a
// program's lifetime. osfile_posix.cpp and osfile_win.cpp implement it; opening a new file
// exclusively is QIODevice::NewOnly on both.
#pragma once

#include <QFileDevice>
#include <QString>

// Forces what was written to the open file onto the disk; false with the system's reason.
bool OSF_SyncFile(QFileDevice& file, QString& why);
// Reserves size bytes for the open file without changing what it holds, so a full disk refuses
// before anything is written.
bool OSF_ReserveFile(QFileDevice& file, qint64 size, QString& why);
// Puts the closed file from in the place of to, replacing it in one step; false with the reason.
bool OSF_ReplaceFile(const QString& from, const QString& to, QString& why);

// An exclusive lock on a file (created when missing) until release or destruction; the system
// drops it with the process, so a killed program leaves no stale hold.
class TFileLock {
public:
    TFileLock() = default;
    ~TFileLock() { release(); }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // False when another holder has it; a lock file that cannot be made stops no one (true,
    // holding nothing).
    bool take(const QString& path);
    void release();

private:
    qintptr handle = -1;
};
