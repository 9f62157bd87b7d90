/*
 * Pairs each accepted client with a new socket to the target port. Signals copy the bytes both
 * ways, so nothing moves unless the event loop runs. Links stay in links_ after closing, until the
 * destructor deletes both sockets.
 */
#include "support/TcpRelay.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

TcpRelay::TcpRelay(quint16 targetPort)
    : targetPort_(targetPort)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = server_.nextPendingConnection())
            relay(client);
    });
}

TcpRelay::~TcpRelay()
{
    for (const Link &link : qAsConst(links_)) {
        delete link.client;
        delete link.server;
    }
}

bool TcpRelay::start()
{
    return server_.listen(QHostAddress::LocalHost);
}

void TcpRelay::relay(QTcpSocket *client)
{
    ++accepted_;
    // Sockets from nextPendingConnection() are children of server_; without a parent the client is
    // left to the relay's destructor alone.
    client->setParent(nullptr);
    auto *server = new QTcpSocket;
    links_.append(Link{client, server});
    // What the client sends before the server's side is up waits in the socket's buffer.
    server->connectToHost(QHostAddress::LocalHost, targetPort_);
    connect(client, &QTcpSocket::readyRead, server,
            [client, server] { server->write(client->readAll()); });
    connect(server, &QTcpSocket::readyRead, client,
            [client, server] { client->write(server->readAll()); });
    connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
    connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
}

void TcpRelay::dropClients(int serverSideHoldMs)
{
    for (const Link &link : qAsConst(links_)) {
        if (link.client->state() != QAbstractSocket::ConnectedState)
            continue;
        // Both directions are unhooked before the abort; otherwise the client's disconnected
        // signal would start closing the server's side at once instead of after the hold.
        link.client->disconnect();
        link.server->disconnect(link.client);
        link.client->abort();
        QTcpSocket *server = link.server;
        QTimer::singleShot(serverSideHoldMs, server, [server] { server->abort(); });
    }
}
