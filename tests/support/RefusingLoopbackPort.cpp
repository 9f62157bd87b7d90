#include "support/RefusingLoopbackPort.h"

#include <QHostAddress>

RefusingLoopbackPort::RefusingLoopbackPort()
{
    // Without address sharing: a server that asks for reuse still cannot bind the port.
    if (!socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        qWarning("RefusingLoopbackPort: %s", qPrintable(socket_.errorString()));
}
