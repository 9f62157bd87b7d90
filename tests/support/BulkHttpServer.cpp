/*
 * Streams one generated response per connection without building the whole body in memory. Each
 * socket has its own offset, and its bytesWritten signal drives the next piece, so the client's
 * reading sets the speed. Body size, pace, stall point and the sent total are shared by all
 * connections.
 */
#include "support/BulkHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

BulkHttpServer::BulkHttpServer(const QByteArray &beginning, qint64 bodyBytes)
    : beginning_(beginning)
    , bodyBytes_(bodyBytes)
    , pieceBytes_(64 * 1024)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection())
            answer(socket);
    });
}

void BulkHttpServer::setPace(qint64 pieceBytes, int pauseMs)
{
    pieceBytes_ = pieceBytes;
    pauseMs_ = pauseMs;
}

bool BulkHttpServer::start()
{
    return server_.listen(QHostAddress::LocalHost);
}

QString BulkHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path);
}

void BulkHttpServer::answer(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The request is not read: whatever is asked, the body is the same.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    auto *offset = new qint64(0);
    connect(socket, &QObject::destroyed, [offset] { delete offset; });
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(bodyBytes_) + "\r\n\r\n");
    // The next piece once the last one has gone to the system.
    auto fill = [this, socket, offset] {
        // One piece may be reported in several bytesWritten signals, so the next waits for an
        // empty buffer; after disconnectFromHost the state test ends the chain.
        if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (*offset >= bodyBytes_) {
            socket->disconnectFromHost();
            return;
        }
        // Tested after the end of the body, so a stall point at or past bodyBytes_ still closes
        // normally.
        if (stallAfter_ >= 0 && *offset >= stallAfter_)
            return;
        const qint64 end = stallAfter_ >= 0 ? qMin(stallAfter_, bodyBytes_) : bodyBytes_;
        QByteArray piece(int(qMin(pieceBytes_, end - *offset)), '\0');
        // With a 10-byte beginning and 4-byte pieces, offset 8 takes 2 bytes from it and leaves 2
        // zeros; offset 12 gives -2, raised to 0.
        const qint64 inBeginning =
            qMax<qint64>(0, qMin<qint64>(beginning_.size() - *offset, piece.size()));
        if (inBeginning > 0)
            piece.replace(0, int(inBeginning), beginning_.mid(int(*offset), int(inBeginning)));
        *offset += piece.size();
        sent_ += piece.size();
        socket->write(piece);
    };
    // Chosen once per connection: a pause set later does not slow a socket already answered
    // without one.
    if (pauseMs_ > 0) {
        connect(socket, &QTcpSocket::bytesWritten, socket,
                [this, socket, fill] { QTimer::singleShot(pauseMs_, socket, fill); });
    } else {
        connect(socket, &QTcpSocket::bytesWritten, socket, fill);
    }
    fill();
}
