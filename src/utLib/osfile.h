// File operations whose safety rests on the operating system: forcing written data onto the
// disk, reserving space, replacing a file by a finished one in one step, and a lock held for a
// program's lifetime. osfile_posix.cpp and osfile_win.cpp implement it; opening a new file
// exclusively is QIODevice::NewOnly on both.
#pragma once

#include <QFile>
#include <QString>

// Forces what was written to the open file onto the disk; false with the system's reason.
bool OSF_SyncFile(QFileDevice& file, QString& why);
// Reserves size bytes for the open file without changing what it holds, so a full disk refuses
// before anything is written.
bool OSF_ReserveFile(QFileDevice& file, qint64 size, QString& why);
// Puts the closed file from in the place of to, replacing it in one step; false with the reason.
bool OSF_ReplaceFile(const QString& from, const QString& to, QString& why);
// Gives the closed file from the name to in one step only when no file has that name: the
// result tells which; the reason when it failed for another cause.
enum class TOSF_PUBLISH { Done, Exists, Failed };
TOSF_PUBLISH OSF_PublishFile(const QString& from, const QString& to, QString& why);
// Marks the open file as held by this program until it is closed, so that OSF_RemoveIfUnheld
// leaves it alone (on Windows an open file cannot be deleted anyway).
void OSF_HoldOpenFile(QFileDevice& file);
// Deletes the file when it is empty and no program holds it; true when it was deleted.
bool OSF_RemoveIfUnheldEmpty(const QString& path);

// Whether this user can create files in the existing folder, by the system's own access rules
// (on Windows the folder's access rights, which its attributes do not show).
bool OSF_FolderWritable(const QString& folder);

// Why a folder may not serve as a temporary folder that the program empties: "" when it is
// missing or a real folder of this user, else "is a symbolic link" or "belongs to another user".
QString OSF_UntrustedFolder(const QString& path);
// A hold on a folder for as long as it is kept (the system drops it with the process), so that
// programs sharing a folder can tell whether another one is at work there: -1 when another holds
// it or the folder cannot be opened. OSF_ReleaseFolder gives it back.
qintptr OSF_HoldFolder(const QString& path);
void OSF_ReleaseFolder(qintptr hold);
// Opens the file for writing at its end, never through a symbolic link (one swapped in during a
// run would send the lines into another file); fresh: created anew, failing when it exists.
bool OSF_OpenAppend(QFile& file, bool fresh);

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
