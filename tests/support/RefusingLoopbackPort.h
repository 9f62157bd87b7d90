#pragma once

#include <QTcpSocket>

// A port on 127.0.0.1 that refuses every connection for as long as this object lives. Its socket
// is bound there and does not listen, so no other program on the machine (a server of a test
// running beside this one) can take the port meanwhile.
class RefusingLoopbackPort
{
public:
    RefusingLoopbackPort();

    quint16 port() const { return socket_.localPort(); }

private:
    QTcpSocket socket_;
};
