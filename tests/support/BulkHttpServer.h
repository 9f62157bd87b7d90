#pragma once

#include <QByteArray>
#include <QTcpServer>

class QTcpSocket;

// A loopback HTTP server whose every answer is one large body: 200, its length announced, the
// given beginning and then zero bytes. It writes as the client reads and counts what it wrote,
// so a test sees whether a client stopped the transfer or read it all. Runs on the thread that
// created it (its event loop must turn).
class BulkHttpServer : public QObject
{
    Q_OBJECT

public:
    BulkHttpServer(const QByteArray &beginning, qint64 bodyBytes);

    bool start();
    QString url(const QString &path = QString()) const;
    // Body bytes handed to the system so far, over all connections.
    qint64 bytesSent() const { return sent_; }

private:
    void answer(QTcpSocket *socket);

    QTcpServer server_;
    QByteArray beginning_;
    qint64 bodyBytes_ = 0;
    qint64 sent_ = 0;
};
