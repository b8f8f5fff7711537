// For the lifetime of the object the test runs as an ordinary user, so the file permissions it
// sets hold for it: a superuser reads unreadable files and writes into read-only folders. Run as
// root, the process takes the user "nobody" as its real and effective identity and keeps root
// as the saved one to come back to; otherwise it stays who it is. Files and folders the test
// makes before must be reachable for that user (see reachable()). Where the file permissions
// are not these bits (Windows), ok() is false and the tests skip.
#pragma once

#include <QFile>
#include <QFileDevice>
#include <QString>

#ifndef Q_OS_WIN
#include <sys/types.h>
#include <unistd.h>
#endif

class TOrdinaryUser {
public:
#ifndef Q_OS_WIN
    static constexpr uid_t Nobody = 65534;

    TOrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        changed = ::setresgid(Nobody, Nobody, 0) == 0 && ::setresuid(Nobody, Nobody, 0) == 0;
    }
    ~TOrdinaryUser()
    {
        if (changed) {
            (void)::setresuid(0, 0, 0);
            (void)::setresgid(0, 0, 0);
        }
    }
    // False when the process is root and could not give its rights away.
    bool ok() const { return ::geteuid() != 0; }
#else
    TOrdinaryUser() = default;
    bool ok() const { return false; }
#endif
    TOrdinaryUser(const TOrdinaryUser&) = delete;
    TOrdinaryUser& operator=(const TOrdinaryUser&) = delete;

    // Lets everyone pass through (and, with open, write into) the folder a test works in.
    static bool reachable(const QString& folder, bool open = false)
    {
        QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                     | QFileDevice::ExeGroup;
        if (open)
            p |= QFileDevice::WriteOther | QFileDevice::WriteGroup;
        return QFile::setPermissions(folder, p);
    }

private:
    [[maybe_unused]] bool changed = false;
};
