// The driver on the bus that the window's operations go to: the "Driver"
// choice and the bus scan on the tool bar.
#include "mainwindow.h"

#include "protocol/uart_drv/busscanworker.h"
#include "ui_mainwindow_ui.h"
#include "windows/main/jobprogress.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QToolBar>
#include <QToolButton>

namespace {
const QString kBroadcastItem = QStringLiteral("All (broadcast)");
} // namespace

void MainWindow::setupTargetBar()
{
    // The fixed-size window has room for one row of tool buttons: the driver
    // actions show their icons alone (their names and what they do are in
    // their tool tips), so the driver choice stays in view.
    const auto iconOnly = [this](QAction* action) {
        if (auto* button = qobject_cast<QToolButton*>(ui->toolBar->widgetForAction(action)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        action->setToolTip(
            QStringLiteral("<b>%1</b><br>%2")
                .arg(action->text().toHtmlEscaped(), action->toolTip().toHtmlEscaped()));
    };
    iconOnly(ui->actionReadDriver);
    iconOnly(ui->actionProgramDriver);
    ui->toolBar->addSeparator()->setObjectName(QStringLiteral("separatorDriver"));
    auto* label = new QLabel(QStringLiteral("Driver"), ui->toolBar);
    label->setObjectName(QStringLiteral("labelDriver"));
    label->setContentsMargins(4, 0, 4, 0);
    ui->toolBar->addWidget(label)->setObjectName(QStringLiteral("actionDriverLabel"));
    m_targetBox = new QComboBox(ui->toolBar);
    m_targetBox->setObjectName(QStringLiteral("comboDriver"));
    // As wide as "All (broadcast)" (any "Address 63" is narrower); the list
    // opens as wide as its longest item.
    m_targetBox->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    m_targetBox->addItem(kBroadcastItem, -1);
    m_targetBox->setToolTip(
        QStringLiteral("The driver that the operations go to: every driver on the bus, or one "
                       "by its short address"));
    label->setBuddy(m_targetBox);
    ui->toolBar->addWidget(m_targetBox)->setObjectName(QStringLiteral("actionDriverChoice"));
    m_scanAction = ui->toolBar->addAction(QStringLiteral("Scan bus"));
    m_scanAction->setObjectName(QStringLiteral("actionScanBus"));
    m_scanAction->setIcon(QIcon(QStringLiteral(":/rc/scanBus_50.png")));
    m_scanAction->setToolTip(
        QStringLiteral("Find the drivers on the bus by their short addresses"));
    iconOnly(m_scanAction);

    connect(m_targetBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        m_target = DaliTarget::shortAddress(i < 0 ? -1 : m_targetBox->itemData(i).toInt());
    });
    connect(m_scanAction, &QAction::triggered, this, &MainWindow::FuncScanBus);
}

void MainWindow::enableTargetBar(bool connected)
{
    m_targetBox->setEnabled(connected);
    m_scanAction->setEnabled(connected);
    // Another connection may be another bus: its drivers are scanned anew.
    if (!connected && !m_scanWorker)
        fillTargets({});
}

void MainWindow::fillTargets(const QVector<driverops::GearPresence>& found)
{
    // The choice stays if its driver answered again; otherwise broadcast.
    const int chosen = m_target.address();
    QSignalBlocker block(m_targetBox);
    m_targetBox->clear();
    m_targetBox->addItem(kBroadcastItem, -1);
    int keep = 0;
    for (const driverops::GearPresence& g : found) {
        const QString text = g.kind == driverops::GearPresence::Several
                                 ? QStringLiteral("Address %1 (several answers)").arg(g.address)
                                 : QStringLiteral("Address %1").arg(g.address);
        m_targetBox->addItem(text, g.address);
        if (g.address == chosen)
            keep = m_targetBox->count() - 1;
    }
    m_targetBox->view()->setMinimumWidth(m_targetBox->view()->sizeHintForColumn(0) +
                                         2 * m_targetBox->view()->frameWidth());
    m_targetBox->setCurrentIndex(keep);
    m_target = DaliTarget::shortAddress(m_targetBox->itemData(keep).toInt());
}

void MainWindow::FuncScanBus()
{
    if (m_scanWorker) {
        ui->labelStatus->setText(QStringLiteral("Scanning the bus"));
        return;
    }
    constexpr int kAddresses = DaliTarget::kLastShortAddress + 1;
    QProgressDialog* progress =
        showJobProgress(this, QStringLiteral("dlgScanBus"), QStringLiteral("Scan bus"),
                        QStringLiteral("Scanning the bus"), kAddresses);
    m_scanProgress = progress;

    auto* worker = new ThreadScanBus(CurrentSerial);
    m_scanWorker = worker;
    connect(worker, &ThreadScanBus::ScanProgress, progress,
            [progress](int done, int) { progress->setValue(done); });
    connect(progress, &QProgressDialog::canceled, worker, [worker] { worker->cancel(); });
    connect(worker, &ThreadScanBus::ScanState, this, &MainWindow::Slot_ScanBus);
    m_scanAction->setEnabled(false);
    ui->labelStatus->setText(QStringLiteral("Scanning the bus"));
    worker->start();
}

void MainWindow::Slot_ScanBus()
{
    auto* w = qobject_cast<ThreadScanBus*>(sender());
    if (!w || w != m_scanWorker)
        return;
    const driverops::ScanResult r = w->Result;
    const SerialPtr port = w->port();
    w->finish();
    m_scanWorker = nullptr;
    if (m_scanProgress)
        m_scanProgress->deleteLater();
    if (m_shuttingDown)
        return;
    const bool connected = ui->actionReadDriver->isEnabled();
    m_scanAction->setEnabled(connected);
    if (port != CurrentSerial) {
        // The port was replaced while the scan ran: its outcome, found or
        // failed, belongs to a connection that is gone, and the bus behind
        // the new one is not known yet.
        fillTargets({});
        return;
    }
    if (r.outcome == driverops::TransferResult::Cancelled) {
        ui->labelStatus->setText(QStringLiteral("Scan cancelled"));
        return;
    }
    if (!r.ok()) {
        documentConnectionLost(port);
        return;
    }
    if (!connected) {
        fillTargets({}); // the connection ended as the scan did
        return;
    }
    fillTargets(r.answered);
    ui->labelStatus->setText(QStringLiteral("Scan bus: %1 found").arg(r.answered.size()));
}

void MainWindow::abandonScan()
{
    if (m_scanWorker)
        m_scanWorker->cancel();
}
