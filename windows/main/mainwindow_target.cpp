// The driver on the bus that the window's operations go to: the "Driver"
// choice on the tool bar, and "Scan bus", which opens the DALI bus window.
#include "mainwindow.h"

#include "ui_mainwindow_ui.h"
#include "windows/dalisettings/dalisettingsdialog.h"
#include "windows/main/busdialog.h"
#include "windows/main/driverinfodialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {
const QString kBroadcastItem = QStringLiteral("All (broadcast)");
} // namespace

void MainWindow::setupTargetBar()
{
    // The fixed-size window has room for one row of tool buttons: the driver
    // actions show their icons alone (their names and what they do are in
    // their tool tips), and the driver choice, whose items say what it is
    // ("All (broadcast)", "Address 12"), carries its name "Driver" in its
    // tool tip, so that the choice and every driver action stay in view.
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
    m_targetBox = new QComboBox(ui->toolBar);
    m_targetBox->setObjectName(QStringLiteral("comboDriver"));
    // As wide as "All (broadcast)" (any "Address 63" is narrower); the list
    // opens as wide as its longest item.
    m_targetBox->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    m_targetBox->addItem(kBroadcastItem, -1);
    m_targetBox->setToolTip(
        QStringLiteral("<b>Driver</b><br>The driver that the operations go to: every driver on "
                       "the bus, or one by its short address"));
    m_targetBox->setAccessibleName(QStringLiteral("Driver"));
    ui->toolBar->addWidget(m_targetBox)->setObjectName(QStringLiteral("actionDriverChoice"));
    m_infoAction = ui->toolBar->addAction(QStringLiteral("Driver information"));
    m_infoAction->setObjectName(QStringLiteral("actionDriverInfo"));
    m_infoAction->setIcon(QIcon(QStringLiteral(":/rc/driverInfo_50.png")));
    m_infoAction->setToolTip(
        QStringLiteral("Show the chosen driver's identity: GTIN, identification number, firmware "
                       "and hardware versions (memory bank 0), read from the driver"));
    iconOnly(m_infoAction);
    m_scanAction = ui->toolBar->addAction(QStringLiteral("Scan bus"));
    m_scanAction->setObjectName(QStringLiteral("actionScanBus"));
    m_scanAction->setIcon(QIcon(QStringLiteral(":/rc/scanBus_50.png")));
    m_scanAction->setToolTip(
        QStringLiteral("Open the DALI bus window and find the drivers on the bus by their short "
                       "addresses; give new drivers an address, identify or readdress them there"));
    iconOnly(m_scanAction);
    setupDaliSettingsAction();
    iconOnly(m_daliAction);

    connect(m_targetBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        m_target = DaliTarget::shortAddress(i < 0 ? -1 : m_targetBox->itemData(i).toInt());
        followTarget();
    });
    connect(m_scanAction, &QAction::triggered, this, &MainWindow::FuncScanBus);
    connect(m_infoAction, &QAction::triggered, this, &MainWindow::FuncDriverInfo);
}

void MainWindow::enableTargetBar(bool connected)
{
    m_targetBox->setEnabled(connected);
    m_scanAction->setEnabled(connected);
    m_infoAction->setEnabled(connected);
    m_daliAction->setEnabled(connected);
    // Another connection may be another bus: its drivers are scanned anew.
    if (!connected)
        fillTargets({});
    if (m_busDialog)
        m_busDialog->setConnected(connected);
    if (m_infoDialog)
        m_infoDialog->setConnected(connected);
    if (m_daliDialog)
        m_daliDialog->setConnected(connected);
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
    followTarget();
}

ThreadDriverTransfer* MainWindow::startBusJob(ThreadDriverTransfer::Job job)
{
    if (m_shuttingDown || !ui->actionReadDriver->isEnabled() || !CurrentSerial ||
        !CurrentSerial->isOpen())
        return nullptr;
    return new ThreadDriverTransfer(CurrentSerial, std::move(job));
}

void MainWindow::FuncScanBus()
{
    if (!m_busDialog) {
        auto* dialog =
            new BusDialog([this](ThreadDriverTransfer::Job job) { return startBusJob(job); }, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setBurstChoice([this] { return m_burstBox && m_burstBox->isChecked(); });
        m_busDialog = dialog;
        connect(dialog, &BusDialog::driversFound, this, &MainWindow::fillTargets);
        connect(dialog, &BusDialog::message, ui->labelStatus, &StatusLine::setText);
        connect(dialog, &BusDialog::connectionLost, this, &MainWindow::busWindowLostConnection);
        dialog->setConnected(ui->actionReadDriver->isEnabled());
    }
    m_busDialog->show();
    m_busDialog->raise();
    m_busDialog->activateWindow();
    if (!m_busDialog->busy() && m_busDialog->scan())
        ui->labelStatus->setText(QStringLiteral("Scanning the bus"));
}

void MainWindow::busWindowLostConnection(const SerialPtr& port)
{
    // Handled once the window's own handler has returned (the Tip box is modal).
    QTimer::singleShot(0, this, [this, port] {
        // A port the probe has already replaced by a working one: the job
        // belonged to a connection that is gone.
        if (port != CurrentSerial && CurrentSerial && CurrentSerial->isOpen())
            return;
        documentConnectionLost(port);
    });
}

void MainWindow::abandonBusWork()
{
    // The bus window's job, and the DALI settings window's.
    if (m_busDialog)
        m_busDialog->abandonWork();
    if (m_infoDialog)
        m_infoDialog->abandonWork();
    if (m_daliDialog)
        m_daliDialog->abandonWork();
}
