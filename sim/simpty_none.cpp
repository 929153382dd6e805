// The pseudo-terminal server where the system has no pseudo-terminals
// (Windows): it cannot start. The simulated tool is served in process there
// (SimInProcess), or by novira-sim on a Linux machine through a serial port.
#include "sim/simpty.h"

SimPtyServer::~SimPtyServer() = default;

bool SimPtyServer::available()
{
    return false;
}

QString SimPtyServer::unavailableReason()
{
    return QStringLiteral("this system has no pseudo-terminals");
}

bool SimPtyServer::start()
{
    return false;
}

void SimPtyServer::stop() {}

void SimPtyServer::serve() {}

qint64 SimPtyServer::nowMs() const
{
    return 0;
}
