#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 where nothing listens: free a moment ago, for a server that cannot report
// the port it picked itself (a port that must refuse connections: RefusingLoopbackPort).
quint16 freeLoopbackPort();
