#pragma once

#include <QByteArray>
#include <QTcpServer>

class QTcpSocket;

// A loopback HTTP server whose every answer is one large body: 200, its length announced, the
// given beginning and then zero bytes. It writes as the client reads and counts what it wrote,
// so a test sees whether a client stopped the transfer or read it all. It can also be slow: a
// few bytes at a time with pauses, or silent after some bytes with the connection left open.
// Runs on the thread that created it (its event loop must turn).
class BulkHttpServer : public QObject
{
    Q_OBJECT

public:
    BulkHttpServer(const QByteArray &beginning, qint64 bodyBytes);

    // Pieces of pieceBytes with pauseMs between them, instead of as fast as the client reads.
    void setPace(qint64 pieceBytes, int pauseMs);
    // No body bytes beyond this many; the connection stays open.
    void setStallAfter(qint64 bytes) { stallAfter_ = bytes; }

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
    qint64 pieceBytes_;
    int pauseMs_ = 0;
    qint64 stallAfter_ = -1;
};
