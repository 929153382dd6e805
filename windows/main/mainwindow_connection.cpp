// Finding the interface tool: the connection probe and its reply wait.
#include "mainwindow.h"

#include "protocol/dali/driveroperations.h"
#include "protocol/link/timing.h"
#include "ui_mainwindow_ui.h"

QByteArray MainWindow::WaitForAck(int polls)
{
    // What comes on the port, polling every 0.1 s while nothing has; nothing
    // is sent. (The probe's own wait is part of its exchange.)
    if (!CurrentSerial)
        return QByteArray();
    return CurrentSerial
        ->exchange(QByteArray(), ReplyWait::polls(polls, timing::kProbePollMs), false)
        .bytes;
}

void MainWindow::Slot_PortConnected()
{
    if (m_shuttingDown || !PortThread)
        return;
    if (m_probing) {
        // One probe at a time: the next one starts from the list of its day.
        m_probeAgain = true;
        return;
    }
    const QStringList names = PortThread->latestList();
    if (CurrentSerial && !CurrentSerial->name().isEmpty() &&
        names.contains(CurrentSerial->name()) && CurrentSerial->isOpen())
        return;

    InitializeUI(false);
    if (CurrentSerial && CurrentSerial->isOpen())
        CurrentSerial->close();
    m_lastOpenFailure.clear();
    m_probing = true;
    m_probeNames = names;
    probePort(0);
}

// Tries one listed port in its own queue; the outcome comes back to probeStepDone.
void MainWindow::probePort(int index)
{
    if (m_shuttingDown || index >= m_probeNames.size()) {
        endProbe();
        return;
    }
    auto port = std::make_shared<SerialLink>(m_probeNames.at(index));
    CurrentSerial = port;
    port->submit(
        this,
        [this](SerialLink& p) {
            if (!p.open()) {
                // Why, for the lamp's tool tip while the window stays Disconnected.
                const QString why = QStringLiteral("%1: %2").arg(p.name(), p.openFailure());
                QMetaObject::invokeMethod(this, [this, why] { m_lastOpenFailure = why; });
                return ProbeStep::Skip;
            }
            switch (driverops::probe(p)) {
            case driverops::ProbeResult::Tool:
                return ProbeStep::Found;
            case driverops::ProbeResult::Silent:
            case driverops::ProbeResult::NotSent:
                p.close();
                return ProbeStep::Skip;
            case driverops::ProbeResult::OtherDevice:
                p.close();
                return ProbeStep::Refused;
            case driverops::ProbeResult::PortFailure:
                break;
            }
            // The port broke while we waited: give up until the list changes again.
            p.close();
            return ProbeStep::Failed;
        },
        [this, index](ProbeStep step) { probeStepDone(index, step); });
}

void MainWindow::probeStepDone(int index, ProbeStep step)
{
    if (m_shuttingDown) {
        endProbe();
        return;
    }
    switch (step) {
    case ProbeStep::Skip:
        probePort(index + 1);
        return;
    case ProbeStep::Found:
        InitializeUI(true);
        break;
    case ProbeStep::Refused:
    case ProbeStep::Failed:
        break;
    }
    endProbe();
}

void MainWindow::endProbe()
{
    m_probing = false;
    m_probeNames.clear();
    showOpenFailure();
    if (m_probeAgain && !m_shuttingDown) {
        m_probeAgain = false;
        Slot_PortConnected();
    }
}

// While Disconnected, the lamp's tool tip says why the last port that could
// not be opened failed, and what to do about it; the status line keeps its
// own text.
void MainWindow::showOpenFailure()
{
    const bool connected = CurrentSerial && CurrentSerial->isOpen() && ui->btnState->isEnabled();
    ui->btnState->setToolTip(
        connected || m_lastOpenFailure.isEmpty()
            ? QString()
            : QStringLiteral("Last port that could not be opened: %1").arg(m_lastOpenFailure));
}
