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
    windowFirmwareUpdate = new WindowFirmwareUpdate(CurrentSerial, this, m_target);
    windowFirmwareUpdate->exec();
}
