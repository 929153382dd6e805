// "Driver information" on the tool bar: the identity of the driver the
// Driver choice names, in a window of its own, read on the port's queue.
#include "mainwindow.h"

#include "ui_mainwindow_ui.h"
#include "windows/dalisettings/dalisettingsdialog.h"
#include "windows/kit/statusline.h"
#include "windows/main/driverinfodialog.h"

#include <QCheckBox>
#include <QTimer>

void MainWindow::FuncDriverInfo()
{
    if (!m_infoDialog) {
        auto* dialog = new DriverInfoDialog(
            [this](ThreadDriverTransfer::Job job) { return startBusJob(job); }, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_infoDialog = dialog;
        connect(dialog, &DriverInfoDialog::message, ui->labelStatus, &StatusLine::setText);
        // Handled once the dialog's own handler has returned (the Tip box is modal).
        connect(dialog, &DriverInfoDialog::connectionLost, this, [this](const SerialPtr& port) {
            QTimer::singleShot(0, this, [this, port] {
                if (port != CurrentSerial && CurrentSerial && CurrentSerial->isOpen())
                    return; // a connection that is gone
                documentConnectionLost(port);
            });
        });
        dialog->setConnected(ui->actionReadDriver->isEnabled());
        dialog->setTarget(m_target, m_burstBox->isChecked());
    }
    m_infoDialog->show();
    m_infoDialog->raise();
    m_infoDialog->activateWindow();
    if (!m_infoDialog->busy() && m_infoDialog->read())
        ui->labelStatus->setText(QStringLiteral("Reading the driver's identity"));
}

void MainWindow::followTarget()
{
    if (m_infoDialog)
        m_infoDialog->setTarget(m_target, m_burstBox->isChecked());
    if (m_daliDialog)
        m_daliDialog->setTarget(m_target);
}
