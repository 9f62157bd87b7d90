/*
 * Binds port 0 so the system picks; returning closes the probe.
 */
#include "support/FreeLoopbackPort.h"

#include <QTcpServer>

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
