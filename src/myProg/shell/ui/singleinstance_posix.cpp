#include "myProg/shell/ui/singleinstance.h"

#include "myProg/shell/startup.h"
#include "utLib/log.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {
constexpr int connectTimeoutMs = 1000;
const QByteArray secondStartMessage = QByteArrayLiteral("0x0443\n");
} // namespace

TSingleInstance::TSingleInstance(const QString& base, QObject* parent)
    : QObject(parent), name(base + QStringLiteral("_") + QString::number(::getuid()))
{
}

TSingleInstance::~TSingleInstance()
{
    if (auto* server = qobject_cast<QLocalServer*>(guard))
        server->close();
}

bool TSingleInstance::SYS_CheckSingleInstance()
{
    // Ask first: listen() on a live name would take the socket over from the running copy.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(connectTimeoutMs)) {
        probe.write(secondStartMessage);
        probe.flush();
        probe.waitForBytesWritten(connectTimeoutMs);
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState)
            probe.waitForDisconnected(connectTimeoutMs);
        return false;
    }
    // Nobody answers: a socket file left by a crashed copy is stale.
    QLocalServer::removeServer(name);
    auto* server = new QLocalServer(this);
    guard = server;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        // Not being able to guard the session is no reason to refuse to run.
        LOG_Write(QStringLiteral("SingleInstance=<") + server->errorString() + u'>');
        return true;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains(secondStartMessage.trimmed()) && onSecondStart)
                    onSecondStart();
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}
