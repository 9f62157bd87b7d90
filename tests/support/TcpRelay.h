#pragma once

#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A loopback TCP relay in front of a local server (say nginx's RTMP port), on the event loop of
// the thread that made it. dropClients() cuts the client's side of every relayed connection at
// once while the server's side stays open a while longer, as when a network path fails: the
// client learns at its next write, the server only when its side finally closes.
//
//   TcpRelay relay(nginx.rtmpPort());
//   QVERIFY(relay.start());
//   push("rtmp://127.0.0.1:" + QString::number(relay.port()) + "/live/1003");
//   relay.dropClients(1500);   // the server keeps the dropped connection for 1.5 s
class TcpRelay : public QObject
{
    Q_OBJECT

public:
    explicit TcpRelay(quint16 targetPort);
    ~TcpRelay() override;

    bool start();
    quint16 port() const { return server_.serverPort(); }
    // Connections accepted so far.
    int accepted() const { return accepted_; }
    void dropClients(int serverSideHoldMs);

private:
    struct Link
    {
        QTcpSocket *client = nullptr;
        QTcpSocket *server = nullptr;
    };
    void relay(QTcpSocket *client);

    QTcpServer server_;
    quint16 targetPort_ = 0;
    int accepted_ = 0;
    QList<Link> links_;
};
