// Bringing the driver into its bootloader and out of it again.
#include "windowfirmwareupdate.h"

#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/firmwaremessages.h"
#include "protocol/firmwareupdate/firmwaresequence.h"
#include "protocol/uart_drv/memorylocation.h"
#include "ui_dlgfirmwareupdate_ui.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

void WindowFirmwareUpdate::FuncEnterBootloader()
{
    if (m_updating) {
        DebugMsg(fwmsg::updateRunning);
        return;
    }
    if (m_entering)
        return; // the entry under way goes on
    m_entering = true;
    const int run = ++m_entryRun;
    QPointer<WindowFirmwareUpdate> self(this);
    const auto answer = QMessageBox::warning(this, fwmsg::questionTitle, fwmsg::askAppMode,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (!self || run != m_entryRun || !m_entering)
        return; // closed meanwhile
    if (answer == QMessageBox::Yes)
        enterFromApplication();
    else
        enterFromPowerUp();
}

// Running application firmware: ask it for its bootloader through the memory
// bank, then knock twice with CMDEnterBL, one second apart, and check.
void WindowFirmwareUpdate::enterFromApplication()
{
    ui->btnEnterBL->setEnabled(false);
    auto* writer = new ThreadWriteMemoryLocation(CurrentSerial, bootloader::kRequestBank,
                                                 bootloader::kRequestLocation,
                                                 bootloader::kBootloaderRequestValue);
    writer->Target = m_target;
    ThreadWriteMem = writer;
    connect(writer, &ThreadWriteMemoryLocation::WriteState, this,
            &WindowFirmwareUpdate::Slot_FuncEnterBLApp);
    writer->start();
}

void WindowFirmwareUpdate::Slot_FuncEnterBLApp()
{
    // The write's status is not looked at: the check read decides.
    if (ThreadWriteMem) {
        ThreadWriteMem->finish();
        ThreadWriteMem = nullptr;
    }
    if (!m_entering)
        return; // cancelled
    // The entry pause holds the port too: nothing gets between the request
    // and the first CMDEnterBL.
    const Link link = onPortStep(
        [](SerialLink& port) { return fwsequence::knock(port, bootloader::kEnterPauseMs); });
    if (link == Link::Closed || !m_entering)
        return;
    if (link != Link::Ok) {
        reportLinkProblem(link);
        endEntry();
        return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
    connect(timer, &QTimer::timeout, this, &WindowFirmwareUpdate::Slot_FunctionEnterBLAppTimer);
    Timer = timer;
    timer->start(CurrentSerial ? CurrentSerial->timerMs(bootloader::kEnterTimerMs) : 0);
}

void WindowFirmwareUpdate::Slot_FunctionEnterBLAppTimer()
{
    if (Timer) {
        disconnect(Timer, &QTimer::timeout, this,
                   &WindowFirmwareUpdate::Slot_FunctionEnterBLAppTimer);
        Timer->deleteLater();
        Timer = nullptr;
    }
    if (!m_entering)
        return;
    const CheckOutcome outcome =
        checkStep([](SerialLink& port) { return fwsequence::enterAndCheck(port); });
    if (outcome.link == Link::Closed || !m_entering)
        return;
    reportEntry(outcome);
}

// From power-up: the driver's bootloader listens for CMDEnterBL right after
// it is switched on.
void WindowFirmwareUpdate::enterFromPowerUp()
{
    const int run = m_entryRun;
    QPointer<WindowFirmwareUpdate> self(this);
    const Link link = onPortStep([](SerialLink& port) { return fwsequence::knock(port); });
    if (!self || link == Link::Closed || run != m_entryRun || !m_entering)
        return;
    if (link != Link::Ok) {
        reportLinkProblem(link);
        endEntry();
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, fwmsg::powerTitle, fwmsg::waitPowerOn, QMessageBox::Ok,
                    this);
    box.exec();
    if (!self || run != m_entryRun || !m_entering)
        return; // closed meanwhile
    // The operator's OK says the power is back: the check of a power cycle,
    // with its window of one look.
    const CheckOutcome outcome = checkStep([](SerialLink& port) {
        return fwsequence::awaitBootloader(port, bootloader::kAnswerAfterPowerMs);
    });
    if (!self || outcome.link == Link::Closed || run != m_entryRun || !m_entering)
        return;
    reportEntry(outcome);
}

void WindowFirmwareUpdate::reportEntry(const CheckOutcome& outcome)
{
    if (outcome.link != Link::Ok)
        reportLinkProblem(outcome.link);
    else if (outcome.reply.isEmpty())
        DebugMsg(fwmsg::otherMode);
    else if (!bootloader::replySucceeded(outcome.reply))
        DebugMsg(fwmsg::enterFailed);
    else {
        m_enteredHere = true;
        m_driverMode = DriverMode::Bootloader;
        DebugMsg(fwmsg::ready);
    }
    endEntry();
}

void WindowFirmwareUpdate::endEntry()
{
    m_entering = false;
    ui->btnEnterBL->setEnabled(true);
}

void WindowFirmwareUpdate::cancelEntry()
{
    ++m_entryRun;
    if (ThreadWriteMem) {
        ThreadWriteMem->abandon(); // its write ends on its own; nothing follows it
        ThreadWriteMem = nullptr;
    }
    if (Timer) {
        Timer->stop();
        Timer->deleteLater();
        Timer = nullptr;
    }
    endEntry();
}

void WindowFirmwareUpdate::FuncExitBootloader()
{
    if (m_updating) {
        DebugMsg(fwmsg::updateRunning);
        return;
    }
    if (m_entering) {
        DebugMsg(fwmsg::entryRunning);
        return;
    }
    // No reply is read: the driver says nothing the tool relies on.
    const Link link = onPortStep([](SerialLink& port) { return fwsequence::exitBootloader(port); });
    if (link == Link::Closed)
        return;
    if (link != Link::Ok) {
        reportLinkProblem(link);
        return;
    }
    m_driverMode = DriverMode::Application;
    DebugMsg(fwmsg::exited);
}
