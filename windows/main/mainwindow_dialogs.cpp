// Opening the two modal dialogs; each opening gets a fresh dialog.
#include "mainwindow.h"

#include "windows/addonfunctions/windowextrafunctions.h"
#include "windows/firmwareupdate/windowfirmwareupdate.h"

// Deletes the dialog left from the previous opening, builds a new one on the present port and
// target, and stays in exec() until it closes; the closed dialog is kept until the next opening.
void MainWindow::FuncAddon()
{
    if (windowExtraFunc)
        windowExtraFunc->deleteLater();
    windowExtraFunc = new WindowExtraFunctions(CurrentSerial, this, m_target);
    windowExtraFunc->exec();
}

void MainWindow::FuncFirmwareUpdate()
{
    if (windowFirmwareUpdate)
        windowFirmwareUpdate->deleteLater();
    const DaliTarget target = m_target;
    windowFirmwareUpdate = new WindowFirmwareUpdate(CurrentSerial, this, target);
    windowFirmwareUpdate->exec();
    // What the dialog saw last of the driver stays known here.
    if (!windowFirmwareUpdate)
        return;
    switch (windowFirmwareUpdate->driverMode()) {
    case WindowFirmwareUpdate::DriverMode::Bootloader:
        m_bootloaderWaits = true;
        m_bootloaderTarget = target;
        m_bootloaderExit = windowFirmwareUpdate->exitCaption();
        break;
    case WindowFirmwareUpdate::DriverMode::Application:
        m_bootloaderWaits = false;
        break;
    case WindowFirmwareUpdate::DriverMode::Unknown:
        break;
    }
}
