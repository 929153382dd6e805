// Whole-driver configuration documents: "Read driver…" saves every setting of
// the driver to a file, "Program driver…" programs the driver from one. Both
// run on a worker in the background, one memory location per port sequence
// (or, with "Burst", one bank per port turn), so the window and its other
// operations go on meanwhile.
#include "mainwindow.h"
#include "windows/kit/captions.h"

#include "protocol/driverconfig/configmemory.h"
#include "protocol/driverconfig/configreader.h"
#include "protocol/driverconfig/configtransfer.h"
#include "protocol/driverconfig/configwriter.h"
#include "protocol/driverconfig/identityfields.h"
#include "protocol/uart_drv/memorylocation.h"
#include "protocol/uart_drv/threaddrivertransfer.h"
#include "ui_mainwindow_ui.h"
#include "windows/driverdocument/programdriverdialog.h"
#include "windows/main/jobprogress.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {
const QString kDocumentFilter = QStringLiteral("Configuration documents (*.json)");
const QString kBusy = QStringLiteral("Busy: the driver is being read or programmed");

QString readLabel(int done, int total)
{
    return QStringLiteral("Reading the driver: %1 of %2 (locations, then DALI settings)")
        .arg(done)
        .arg(total);
}

QString askSaveDefault(QWidget* parent, const QString& proposed)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save driver configuration"),
                                        proposed, kDocumentFilter);
}

QString askOpenDefault(QWidget* parent, const QString& proposed, const QString& caption)
{
    return QFileDialog::getOpenFileName(parent, caption, proposed,
                                        kDocumentFilter + QStringLiteral(";;All files (*)"));
}

void warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}
} // namespace

void MainWindow::setupBurstChoice()
{
    // The tool bar has no room for another widget: the choice sits in the
    // menu of the Read driver… button (its arrow).
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuReadDriver"));
    m_burstBox = new QCheckBox(QStringLiteral("Burst"), menu);
    m_burstBox->setObjectName(QStringLiteral("checkBurst"));
    m_burstBox->setToolTip(
        QStringLiteral("Read bank by bank, one frame per location: for drivers that move DTR0 on "
                       "by one with each memory read (checked once; a driver that does not is "
                       "read location by location)"));
    auto* item = new QWidgetAction(menu);
    item->setDefaultWidget(m_burstBox);
    menu->addAction(item);
    ui->actionReadDriver->setMenu(menu);
    if (auto* button =
            qobject_cast<QToolButton*>(ui->toolBar->widgetForAction(ui->actionReadDriver)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    ui->actionReadDriver->setToolTip(ui->actionReadDriver->toolTip() +
                                     QStringLiteral("; its arrow offers Burst"));
}

void MainWindow::setupCompareChoice()
{
    // Compare only sits in the menu of the Program driver… button (its arrow),
    // as Burst does in Read driver…'s.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuProgramDriver"));
    QAction* compare = menu->addAction(QStringLiteral("Compare only…"));
    compare->setObjectName(QStringLiteral("actionCompareDriver"));
    compare->setToolTip(QStringLiteral("Read what the driver holds of each setting of a document "
                                       "and show where it differs; nothing is written"));
    connect(compare, &QAction::triggered, this, [this] { openDocumentDialog(true); });
    ui->actionProgramDriver->setMenu(menu);
    if (auto* button =
            qobject_cast<QToolButton*>(ui->toolBar->widgetForAction(ui->actionProgramDriver)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    ui->actionProgramDriver->setToolTip(ui->actionProgramDriver->toolTip() +
                                        QStringLiteral("; its arrow offers Compare only"));
}

void MainWindow::setDocumentFileQuestions(FileQuestion saveAs, FileQuestion open)
{
    m_askSavePath = std::move(saveAs);
    m_askOpenPath = std::move(open);
}

bool MainWindow::documentJobBusy() const
{
    return m_readDriverWorker || (m_programDialog && m_programDialog->busy());
}

void MainWindow::abandonDocumentJobs()
{
    if (m_readDriverWorker) {
        m_readDriverWorker->cancel();
        m_readDriverWorker->abandon();
        m_readDriverWorker = nullptr;
    }
    if (m_readDriverProgress)
        m_readDriverProgress->deleteLater();
    if (m_programDialog)
        m_programDialog->abandonTransfer();
}

void MainWindow::documentConnectionLost(const SerialPtr& port)
{
    if (m_shuttingDown)
        return;
    // A port the probe has already replaced by a working one leaves the window Connected.
    if (port == CurrentSerial || !CurrentSerial || !CurrentSerial->isOpen())
        InitializeUI(false);
    DebugMsg(kConnectionLost);
}

void MainWindow::FuncReadDriver()
{
    if (documentJobBusy()) {
        ui->labelStatus->setText(kBusy);
        return;
    }
    // The settings (the memory banks, then the standard DALI settings), then
    // the identity (bank 0), which names the file and goes into it.
    const int settings = driverops::wholeDriverSteps();
    const int total = settings + driverops::bank0::kCount;
    QProgressDialog* progress =
        showJobProgress(this, QStringLiteral("dlgReadDriver"), QStringLiteral("Read driver"),
                        readLabel(0, total), total);
    m_readDriverProgress = progress;

    auto result = std::make_shared<driverops::ConfigRead>();
    auto identity = std::make_shared<driverops::IdentityRead>();
    m_readDriverResult = result;
    m_readDriverIdentity = identity;
    const driverops::AccessMode mode =
        m_burstBox->isChecked() ? driverops::AccessMode::Burst : driverops::AccessMode::PerLocation;
    auto* worker = new ThreadDriverTransfer(
        CurrentSerial, [result, identity, target = m_target, mode, settings,
                        total](SerialLink& port, const driverops::Control& control) {
            // One count over both reads.
            const auto counted = [&control, total](int offset) {
                driverops::Control c = control;
                c.progress = [&control, total, offset](int done, int) {
                    if (control.progress)
                        control.progress(offset + done, total);
                };
                return c;
            };
            *result = driverops::readWholeDriver(port, counted(0), target, mode);
            if (result->ok())
                *identity = driverops::readIdentity(port, target, mode, counted(settings));
        });
    m_readDriverWorker = worker;
    connect(worker, &ThreadDriverTransfer::Progress, progress, [progress](int done, int all) {
        progress->setValue(done);
        progress->setLabelText(readLabel(done, all));
    });
    connect(progress, &QProgressDialog::canceled, worker, [worker] { worker->cancel(); });
    connect(worker, &ThreadDriverTransfer::TransferDone, this, &MainWindow::Slot_ReadDriver);
    ui->labelStatus->setText(QStringLiteral("Reading the driver"));
    worker->start();
}

void MainWindow::Slot_ReadDriver()
{
    auto* w = qobject_cast<ThreadDriverTransfer*>(sender());
    if (!w || w != m_readDriverWorker)
        return;
    const SerialPtr port = w->port();
    const bool cancelled = w->cancelRequested();
    w->finish();
    m_readDriverWorker = nullptr;
    if (m_readDriverProgress)
        m_readDriverProgress->deleteLater();
    const driverops::ConfigRead r = *m_readDriverResult;
    const driverops::IdentityRead identity = *m_readDriverIdentity;
    m_readDriverResult.reset();
    m_readDriverIdentity.reset();
    if (m_shuttingDown)
        return;

    // A cancel asked for during the last location still writes no file.
    if (cancelled || r.transfer.outcome == driverops::TransferResult::Cancelled ||
        identity.outcome == driverops::IdentityRead::Cancelled) {
        ui->labelStatus->setText(QStringLiteral("Read driver cancelled"));
        return;
    }
    if (!r.transfer.ok()) {
        if (r.transfer.status == memstatus::kPortError) {
            documentConnectionLost(port);
            return;
        }
        if (r.transfer.severalDrivers || r.transfer.noDriver) {
            ui->labelStatus->setText(
                r.transfer.noDriver
                    ? QStringLiteral("Read driver: no driver answers on the bus")
                    : QStringLiteral("Read driver: several drivers answered at once; scan the bus "
                                     "and choose one driver"));
            return;
        }
        ui->labelStatus->setText(QStringLiteral("Read driver failed at bank %1, location %2")
                                     .arg(r.transfer.failedCell.bank)
                                     .arg(r.transfer.failedCell.location));
        return;
    }
    if (r.dali.kind == dalisettings::Outcome::Cancelled) {
        ui->labelStatus->setText(QStringLiteral("Read driver cancelled"));
        return;
    }
    if (!r.dali.ok()) {
        if (r.dali.portFailed) {
            documentConnectionLost(port);
            return;
        }
        ui->labelStatus->setText(
            r.dali.noDriver ? QStringLiteral("Read driver: no driver answers on the bus")
            : r.dali.severalDrivers
                ? QStringLiteral("Read driver: several drivers answered at once; scan the bus "
                                 "and choose one driver")
                : QStringLiteral("Read driver failed at %1: %2").arg(r.dali.step, r.dali.failure));
        return;
    }

    if (identity.outcome == driverops::IdentityRead::Failed &&
        identity.transfer.status == memstatus::kPortError) {
        documentConnectionLost(port);
        return;
    }

    // Named as novira-cli read --output-dir names it: by GTIN and
    // identification number, or by the port.
    const QString dir = m_documentDir.isEmpty() ? QDir::currentPath() : m_documentDir;
    const QString proposed = QDir(dir).filePath(
        driverconfig::documentFileStem(&identity, port ? port->name() : QString()) +
        QStringLiteral(".json"));
    QString path = (m_askSavePath ? m_askSavePath : askSaveDefault)(this, proposed);
    if (path.isEmpty()) {
        ui->labelStatus->setText(QStringLiteral("Read driver: not saved"));
        return;
    }
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    m_documentDir = QFileInfo(path).absolutePath();

    const QByteArray document =
        driverconfig::writeDocument(r.config, driverconfig::identityGroup(identity));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() ||
        !file.commit()) {
        const QString message = QStringLiteral("Cannot save %1: %2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString());
        ui->labelStatus->setText(message);
        warn(this, QStringLiteral("Read driver"), message);
        return;
    }
    ui->labelStatus->setText(
        r.transfer.dtr0Stays
            ? QStringLiteral("Driver configuration saved (the driver does not move DTR0 on: read "
                             "location by location)")
        : identity.ok() ? QStringLiteral("Driver configuration saved")
                        : QStringLiteral("Driver configuration saved; the driver's identity is "
                                         "not known"));
    ui->labelStatus->setNote(QDir::toNativeSeparators(path));
}

void MainWindow::FuncProgramDriver()
{
    openDocumentDialog(false);
}

void MainWindow::openDocumentDialog(bool compareOnly)
{
    const QString title =
        compareOnly ? QStringLiteral("Compare driver") : QStringLiteral("Program driver");
    if (documentJobBusy()) {
        ui->labelStatus->setText(kBusy);
        return;
    }
    const QString dir = m_documentDir.isEmpty() ? QDir::currentPath() : m_documentDir;
    const QString path =
        m_askOpenPath
            ? m_askOpenPath(this, dir)
            : askOpenDefault(this, dir,
                             compareOnly ? QStringLiteral("Compare driver with document")
                                         : QStringLiteral("Program driver from document"));
    if (path.isEmpty())
        return;
    m_documentDir = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(path).fileName();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString message = QStringLiteral("Cannot read %1: %2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString());
        ui->labelStatus->setText(message);
        warn(this, title, message);
        return;
    }
    const driverconfig::ReadResult doc = driverconfig::parseDocument(file.readAll());
    if (!doc.ok()) {
        ui->labelStatus->setText(title + QStringLiteral(": invalid document"));
        warn(this, title,
             QStringLiteral("%1 has %2 error(s); nothing was sent to the driver.\n\n%3")
                 .arg(name)
                 .arg(doc.errors.size())
                 .arg(doc.errors.join(QLatin1Char('\n'))));
        return;
    }
    if (!CurrentSerial || !CurrentSerial->isOpen()) {
        // The tool went away while the document was being chosen.
        documentConnectionLost(CurrentSerial);
        return;
    }

    if (m_programDialog)
        m_programDialog->close();
    auto* dialog = new ProgramDriverDialog(CurrentSerial, doc.config, name, this, m_target,
                                           m_burstBox->isChecked(), compareOnly);
    m_programDialog = dialog;
    connect(dialog, &ProgramDriverDialog::burstChanged, m_burstBox, &QCheckBox::setChecked);
    // Handled once the dialog's own handler has returned (the Tip box is modal).
    connect(dialog, &ProgramDriverDialog::connectionLost, this, [this](const SerialPtr& port) {
        QTimer::singleShot(0, this, [this, port] { documentConnectionLost(port); });
    });
    connect(dialog, &ProgramDriverDialog::statusMessage, ui->labelStatus, &StatusLine::setText);
    ui->labelStatus->setText(title + QStringLiteral(": reading"));
    dialog->show();
    dialog->start();
}
