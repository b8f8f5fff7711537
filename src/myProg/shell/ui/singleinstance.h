// One running copy per user session: the first copy holds the session's guard; a second copy
// reaches the first, asks it to come to the front and ends without a window. The guard is a local
// socket (singleinstance_posix.cpp) or the named mutex and the message 0x0443 to the first copy's
// window (singleinstance_win.cpp).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

inline constexpr const char* SYS_InstanceName = "MY_Varnoluxe_APP";

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the guard's name (tests use their own).
    explicit TSingleInstance(const QString& name = QString::fromLatin1(SYS_InstanceName), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True: this is the first copy (it now answers later starts). False: another copy runs and
    // was notified; end the program.
    bool SYS_CheckSingleInstance();

    // Run in the first copy when a second one starts.
    std::function<void()> onSecondStart;

private:
    QString name;
    QObject* guard = nullptr;   // what the first copy holds, a child of this
};
