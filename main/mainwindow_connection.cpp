// Finding the interface tool: the connection probe and its reply wait.
#include "mainwindow.h"

#include "uart_drv/timing.h"
#include "uart_drv/toolframes.h"

#include <QThread>

namespace {
// Same as WaitForAck, but tells a port failure apart from silence.
QByteArray waitForReply(SerialLink& port, int polls, bool* failed)
{
    *failed = false;
    QByteArray reply;
    if (!port.takeAvailable(reply)) {
        *failed = true;
        return reply;
    }
    // Ends on the first bytes; an empty reply with *failed false means the port stayed silent
    // through all polls.
    for (int n = 0; reply.isEmpty() && n < polls; ++n) {
        timing::sleep(timing::kProbePollMs);
        QByteArray more;
        if (!port.takeAvailable(more)) {
            *failed = true;
            return reply;
        }
        reply += more;
    }
    return reply;
}
} // namespace

QByteArray MainWindow::WaitForAck(int polls)
{
    bool failed = false;
    return CurrentSerial ? waitForReply(*CurrentSerial, polls, &failed) : QByteArray();
}

// Searches the listed ports for the tool. A port that cannot be opened or written, or stays
// silent, is skipped for the next name; one that breaks during the wait or answers with another
// status ends the search.
void MainWindow::Slot_PortConnected()
{
    if (m_shuttingDown || !PortThread)
        return;
    const QStringList names = PortThread->latestList();
    // A connection that is still open and still listed is kept, so a change elsewhere in the list
    // does not disturb it.
    if (CurrentSerial && !CurrentSerial->name().isEmpty() && names.contains(CurrentSerial->name())
        && CurrentSerial->isOpen())
        return;

    InitializeUI(false);
    if (CurrentSerial && CurrentSerial->isOpen())
        CurrentSerial->close();

    for (const QString& name : names) {
        auto port = std::make_shared<SerialLink>(name);
        // Set before the port has proved itself, so after a search without success it holds the
        // last port tried, no longer open.
        CurrentSerial = port;
        if (!port->open())
            continue;
        if (!port->discard() || !port->write(toolframe::checkTool())) {
            port->close();
            continue;
        }
        bool failed = false;
        const QByteArray reply = waitForReply(*port, timing::kProbePolls, &failed);
        if (failed) {
            // The port broke while we waited: give up until the list changes again.
            port->close();
            return;
        }
        if (reply.isEmpty()) {
            port->close();
            continue;
        }
        if (quint8(reply.at(0)) == toolframe::kStatusOk) {
            InitializeUI(true);
            return;
        }
        port->close();
        return;
    }
}
