// One running copy per user session: the first copy listens on a local socket; a second copy
// reaches it, asks it to come to the front and ends without a window.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

inline constexpr const char* SYS_InstanceName = "MY_Varnoluxe_APP";

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the socket name before the session suffix (tests use their own).
    explicit TSingleInstance(const QString& name = QString::fromLatin1(SYS_InstanceName), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True: this is the first copy (it now answers later starts). False: another copy runs and
    // was notified; end the program.
    bool SYS_CheckSingleInstance();

    // Run in the first copy when a second one starts.
    std::function<void()> onSecondStart;

    QString serverName() const { return name; }

private:
    void readMessage();

    QString name;
    QLocalServer* server = nullptr;
};
