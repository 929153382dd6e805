// The "DALI settings" button of the tool bar and the window it opens, which
// follows the Driver choice.
#include "mainwindow.h"

#include "ui_mainwindow_ui.h"
#include "windows/dalisettings/dalisettingsdialog.h"
#include "windows/kit/statusline.h"

#include <QLabel>
#include <QToolBar>

void MainWindow::setupDaliSettingsAction()
{
    m_daliAction = ui->toolBar->addAction(QStringLiteral("DALI settings"));
    m_daliAction->setObjectName(QStringLiteral("actionDaliSettings"));
    m_daliAction->setIcon(QIcon(QStringLiteral(":/rc/daliSettings_50.png")));
    m_daliAction->setToolTip(
        QStringLiteral("Open the DALI settings window of the chosen driver: its levels, fade "
                       "time and rate, groups and scenes; read them all, write what you change"));
    connect(m_daliAction, &QAction::triggered, this, &MainWindow::FuncDaliSettings);
}

void MainWindow::FuncDaliSettings()
{
    if (!m_daliDialog) {
        auto* dialog = new DaliSettingsDialog(
            [this](ThreadDriverTransfer::Job job) { return startBusJob(job); }, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_daliDialog = dialog;
        connect(dialog, &DaliSettingsDialog::message, ui->labelStatus, &StatusLine::setText);
        connect(dialog, &DaliSettingsDialog::connectionLost, this,
                &MainWindow::busWindowLostConnection);
        dialog->setConnected(ui->actionReadDriver->isEnabled());
        dialog->setTarget(m_target);
    }
    m_daliDialog->show();
    m_daliDialog->raise();
    m_daliDialog->activateWindow();
    // Opened: it shows what the driver holds.
    if (!m_daliDialog->busy() && !m_daliDialog->holdsRead())
        m_daliDialog->readAll();
}
