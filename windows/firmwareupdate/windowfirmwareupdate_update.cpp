// The update: erase, block download, information words and, for a new
// bootloader, the check after a power cycle.
#include "windowfirmwareupdate.h"

#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/firmwareimage.h"
#include "protocol/firmwareupdate/firmwaremessages.h"
#include "protocol/firmwareupdate/firmwaresequence.h"
#include "protocol/firmwareupdate/threaddownloadflash.h"
#include "protocol/firmwareupdate/threadreadhexfile.h"
#include "ui_dlgfirmwareupdate_ui.h"

#include <QMessageBox>

namespace {

// A bootloader that fails to write leaves a driver that cannot start, so
// its erase waits for a Yes; No is the default.
bool confirmBootloaderReplacement(QWidget* parent)
{
    QMessageBox box(QMessageBox::Warning, fwmsg::questionTitle, fwmsg::replaceBootloader,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void WindowFirmwareUpdate::FuncFirmwareUpdate()
{
    if (m_updating || m_connectionLost)
        return; // the button is off meanwhile
    ui->btnFirmwareUpdate->setEnabled(false);
    ui->btnFirmwareUpdate->setText(fwmsg::updating);
    if (!firmwareimage::writable(HexFileType, FlashContent)) {
        DebugMsg(fwmsg::unsupported);
        restoreUpdateButton();
        return;
    }
    if (m_entering || ThreadRead) {
        DebugMsg(m_entering ? fwmsg::entryRunning : fwmsg::loadRunning);
        restoreUpdateButton();
        return;
    }
    if (HexFileType == firmwareimage::kBootloaderImage && !confirmBootloaderReplacement(this)) {
        restoreUpdateButton(); // nothing sent
        return;
    }
    m_updating = true;
    m_updateType = HexFileType;
    m_updateImage = FlashContent;
    m_updateData = DataContent;

    ui->progressBar->setValue(0);
    ui->btnFirmwareUpdate->setText(fwmsg::erasing);
    if (!eraseRegion())
        return;

    ui->btnFirmwareUpdate->setText(fwmsg::updating);
    auto* worker = new ThreadDownLoadFlash(CurrentSerial, m_updateImage);
    ThreadDownloadFlash = worker;
    connect(worker, &ThreadDownLoadFlash::sigUpdateState, this,
            &WindowFirmwareUpdate::Slot_UpdateState);
    connect(worker, &ThreadDownLoadFlash::UpdateProcess, this,
            &WindowFirmwareUpdate::Slot_UpdateProgress);
    worker->start();
}

// Erases the image's region; false (reported, update over) when it failed.
bool WindowFirmwareUpdate::eraseRegion()
{
    const int type = m_updateType;
    const CheckOutcome erased =
        checkStep([type](SerialLink& port) { return fwsequence::erase(port, type); });
    if (erased.link != Link::Ok) {
        connectionLostDuringUpdate();
        return false;
    }
    if (!bootloader::replySucceeded(erased.reply)) {
        // Only the bootloader erases: a driver that was not brought into it
        // here most likely runs its application and did not hear the erase.
        DebugMsg(fwmsg::eraseFailed,
                 m_enteredHere ? QString()
                               : QStringLiteral("The driver answers only in update mode: press "
                                                "\"%1\" first.")
                                     .arg(ui->btnEnterBL->text()));
        endUpdate(true);
        return false;
    }
    m_driverMode = DriverMode::Bootloader;
    return true;
}

void WindowFirmwareUpdate::Slot_UpdateProgress(int percent)
{
    if (sender() == ThreadDownloadFlash.data())
        ui->progressBar->setValue(percent);
}

void WindowFirmwareUpdate::Slot_UpdateState(bool ok)
{
    ThreadDownLoadFlash* worker = ThreadDownloadFlash;
    if (!worker || sender() != worker)
        return;
    const int failedBlock = worker->FailedBlock;
    worker->finish();
    ThreadDownloadFlash = nullptr;
    if (!ok) {
        fwsequence::Result state;
        state.erased = true;
        state.blockCount = bootloader::blockCount(m_updateImage.size());
        state.blocksWritten = qMax(0, failedBlock);
        state.failedStep = QStringLiteral("block %1").arg(failedBlock);
        endUpdate(true);
        DebugMsg(fwmsg::updateFailed, stateAfterFailure(state));
        return;
    }
    ui->btnFirmwareUpdate->setText(fwmsg::writingInformation);
    if (!writeInformation())
        return;
    ui->progressBar->setValue(100);
    if (m_updateType == firmwareimage::kApplicationImage) {
        DebugMsg(fwmsg::updateSucceeded, staysInBootloader());
        endUpdate(true);
    } else {
        checkNewBootloader();
    }
}

// The three information items from the data image; false (reported, update
// over) when one failed.
bool WindowFirmwareUpdate::writeInformation()
{
    const int type = m_updateType;
    const QByteArray data = m_updateData;
    const auto got = onPort<fwsequence::Information>(
        [type, data](SerialLink& port) { return fwsequence::writeInformation(port, type, data); });
    if (!got || got->portFailed) {
        connectionLostDuringUpdate();
        return false;
    }
    if (!got->ok) {
        fwsequence::Result state;
        state.erased = true;
        state.blockCount = state.blocksWritten = bootloader::blockCount(m_updateImage.size());
        state.failedStep = QStringLiteral("information %1").arg(got->item);
        endUpdate(true);
        DebugMsg(fwmsg::updateFailed, stateAfterFailure(state));
        return false;
    }
    return true;
}

// What an update that stopped left in the driver, and that the same button
// finishes it: below the specified failure text.
QString WindowFirmwareUpdate::stateAfterFailure(const fwsequence::Result& state) const
{
    QString text = fwsequence::driverState(state, m_updateType);
    if (text.isEmpty())
        return text;
    text[0] = text.at(0).toUpper();
    text += QLatin1Char('.');
    if (fwsequence::againFinishes(state))
        text += QStringLiteral(" Press Firmware update again to finish the update.");
    return text;
}

// Below a successful update: the driver does not start its firmware by itself.
QString WindowFirmwareUpdate::staysInBootloader() const
{
    return QStringLiteral("The driver stays in its bootloader until \"%1\" is pressed.")
        .arg(exitCaption());
}

// A new bootloader only counts once the driver has been switched off and on
// and its bootloader answers again.
void WindowFirmwareUpdate::checkNewBootloader()
{
    const Link link = onPortStep([](SerialLink& port) { return fwsequence::knock(port); });
    if (link != Link::Ok) {
        reportLinkProblem(link);
        endUpdate(true);
        return;
    }
    DebugMsg(fwmsg::powerCycleDriver);
    // The operator's OK says the power is back: the check of a power cycle,
    // with its window of one look.
    const CheckOutcome outcome = checkStep([](SerialLink& port) {
        return fwsequence::awaitBootloader(port, bootloader::kAnswerAfterPowerMs);
    });
    if (outcome.link != Link::Ok)
        reportLinkProblem(outcome.link);
    else if (bootloader::replySucceeded(outcome.reply))
        DebugMsg(fwmsg::bootloaderSucceeded, staysInBootloader());
    else
        DebugMsg(fwmsg::bootloaderFailed);
    endUpdate(true);
}

// The port failed while the update wrote to it: the update stops where it
// is, and the update button stays off until the dialog is opened again.
void WindowFirmwareUpdate::connectionLostDuringUpdate()
{
    m_connectionLost = true;
    endUpdate(false);
    DebugMsg(fwmsg::connectionLost);
}

void WindowFirmwareUpdate::endUpdate(bool updateButtonBack)
{
    m_updating = false;
    if (updateButtonBack && !m_connectionLost)
        restoreUpdateButton();
    else
        ui->btnFirmwareUpdate->setEnabled(false);
}

void WindowFirmwareUpdate::restoreUpdateButton()
{
    ui->btnFirmwareUpdate->setEnabled(!m_connectionLost);
    ui->btnFirmwareUpdate->setText(fwmsg::firmwareUpdate);
}
