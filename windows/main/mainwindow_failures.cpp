// What the features' failures say beyond their own text: several drivers
// that answered a broadcast at once, or a driver the firmware dialog left in
// its bootloader.
#include "mainwindow.h"

#include "failurecauses.h"
#include "ui_mainwindow_ui.h"

void MainWindow::aimFeature(MemoryLocationWorker* w) const
{
    w->Target = m_target;
    w->AskWhoAnswered = true;
}

void MainWindow::reportFeature(const MemoryLocationWorker* w, bool ok, const QString& success,
                               const QString& failure)
{
    // The bootloader's driver: the one the dialog worked on, or any when it
    // worked on every driver (and any is in it when the feature broadcasts).
    const bool bootloaderDriver = m_bootloaderTarget.isBroadcast() || w->Target.isBroadcast() ||
                                  w->Target == m_bootloaderTarget;
    if (ok) {
        // It answers: it has left its bootloader.
        if (m_bootloaderTarget.isBroadcast() || w->Target == m_bootloaderTarget)
            m_bootloaderWaits = false;
        ui->labelStatus->setText(success);
        return;
    }
    QStringList causes;
    if (w->SeveralDrivers)
        causes << failurecause::severalDrivers();
    if (m_bootloaderWaits && bootloaderDriver)
        causes << failurecause::inBootloader(m_bootloaderExit);
    ui->labelStatus->setText(failurecause::withCauses(failure, causes));
}
