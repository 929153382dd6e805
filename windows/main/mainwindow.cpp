#include "mainwindow.h"
#include "protocol/dali/toolframes.h"
#include "protocol/link/timing.h"
#include "ui_mainwindow_ui.h"
#include "windows/kit/resources.h"
#include "windows/style/textroom.h"
#include "windows/style/windowstyle.h"

#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>

MainWindow::MainWindow(PortLister lister, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()),
      CurrentSerial(std::make_shared<SerialLink>())
{
    initResources();
    ui->setupUi(this);
    applyWindowStyle(this);
    growToText(ui->label_7); // the title's 341 x 40 unless the font needs more
    dirConfigFile = QDir::current().absoluteFilePath(QStringLiteral("Profile/config.ini"));

    PortThread = new ThreadScanPortChange(std::move(lister));
    connect(PortThread, &ThreadScanPortChange::ChangeState, this, &MainWindow::Slot_PortConnected,
            Qt::QueuedConnection);
    PortThread->start();

    setupBurstChoice();
    setupCompareChoice();
    setupTargetBar();
    InitializeUI(false);
    SignalAndSlot();
}

MainWindow::~MainWindow()
{
    m_shuttingDown = true;
    abandonBusWork();
    abandonDocumentJobs();
    StopAllThreads();
    // The port is closed: runs still under way fail at their next frame. Once
    // they have ended, the workers go with the window (a completion that
    // never reached a handler would otherwise leave them, and the port object
    // they hold, behind).
    const bool allEnded = WorkerThread::waitForAll(5000);
    for (WorkerThread* w : liveWorkers()) {
        if (allEnded && !w->isRunning())
            delete w;
        else
            w->abandon();
    }
}

QList<WorkerThread*> MainWindow::liveWorkers() const
{
    QList<WorkerThread*> workers;
    for (WorkerThread* w : {static_cast<WorkerThread*>(ThreadWriteAddrMode.data()),
                            static_cast<WorkerThread*>(ThreadReadAddrMode.data()),
                            static_cast<WorkerThread*>(ThreadWriteDALIPower.data()),
                            static_cast<WorkerThread*>(ThreadReadDALIPower.data()),
                            static_cast<WorkerThread*>(ThreadWriteOTP.data()),
                            static_cast<WorkerThread*>(ThreadReadOTP.data()),
                            static_cast<WorkerThread*>(ThreadCurrentProgrammignAll.data()),
                            static_cast<WorkerThread*>(ThreadSingleCurrentProgram.data()),
                            static_cast<WorkerThread*>(ReadCurrent.data())})
        if (w && !workers.contains(w))
            workers << w;
    return workers;
}

void MainWindow::InitializeUI(bool state)
{
    QWidget* const controls[] = {ui->btnAddressModeWrite,
                                 ui->btnAddressModeRead,
                                 ui->btnDALIPowerWrite,
                                 ui->btnDALIPowerRead,
                                 ui->btnCurrentPrgrammingRead,
                                 ui->btnCurrentPrgrammingWrite,
                                 ui->btnOTPRead,
                                 ui->btnOTPWrite,
                                 ui->btnExtraFunc,
                                 ui->btnOption,
                                 ui->btnState,
                                 ui->btnDimming};
    for (QWidget* w : controls)
        w->setEnabled(state);
    ui->actionReadDriver->setEnabled(state);
    ui->actionProgramDriver->setEnabled(state);
    enableTargetBar(state);
    ui->labelStatus->setText(state ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
    if (state)
        ui->btnState->setToolTip(QString());
    Slot_LoadData(true);
}

void MainWindow::SignalAndSlot()
{
    connect(ui->btnAddressModeWrite, &QPushButton::released, this, &MainWindow::FuncAddressMode);
    connect(ui->btnAddressModeRead, &QPushButton::released, this, &MainWindow::FuncReadAddrMode);
    connect(ui->btnDALIPowerWrite, &QPushButton::released, this, &MainWindow::FuncWriteDALIPower);
    connect(ui->btnDALIPowerRead, &QPushButton::released, this, &MainWindow::FuncReadDALIPower);
    connect(ui->btnCurrentPrgrammingRead, &QPushButton::released, this,
            &MainWindow::FuncCurrentProgrammingRead);
    connect(ui->btnCurrentPrgrammingWrite, &QPushButton::released, this,
            &MainWindow::FuncCurrentProgramming);
    connect(ui->btnOTPWrite, &QPushButton::released, this, &MainWindow::FuncOTPWrite);
    connect(ui->btnOTPRead, &QPushButton::released, this, &MainWindow::FuncOTPRead);
    connect(ui->btnExtraFunc, &QPushButton::released, this, &MainWindow::FuncAddon);
    connect(ui->btnOption, &QPushButton::released, this, &MainWindow::FuncFirmwareUpdate);
    connect(ui->actionSave, &QAction::triggered, this, &MainWindow::Slot_SavedData);
    connect(ui->actionLoad, &QAction::triggered, this, &MainWindow::Slot_LoadData);
    connect(ui->actionReadDriver, &QAction::triggered, this, &MainWindow::FuncReadDriver);
    connect(ui->actionProgramDriver, &QAction::triggered, this, &MainWindow::FuncProgramDriver);
    connect(ui->btnDimming, &QPushButton::released, this, &MainWindow::FuncDimming);
    connect(ui->horizontalSliderLevel, &QSlider::sliderMoved, this,
            &MainWindow::Slot_SliderLevelChanged);
    connect(ui->spinDimminglevel, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &MainWindow::Slot_SpinLevelChanged);
}

void MainWindow::DebugMsg(const QString& msg)
{
    ui->labelStatus->setText(msg);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tip"), msg, QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::StopAllThreads()
{
    if (PortThread) {
        PortThread->FlagStopThread = false;
        PortThread->wait();
        delete PortThread;
        PortThread = nullptr;
    }
    if (CurrentSerial) {
        // Window operations still waiting are dropped; nothing more reaches the wire.
        CurrentSerial->cancel(this);
        CurrentSerial->close();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_shuttingDown = true;
    abandonBusWork();
    abandonDocumentJobs();
    StopAllThreads();
    // The port is closed, so a worker still in its sequence fails at its next
    // frame and ends within one frame pace; nothing more reaches the wire.
    // Let those runs end so no running thread is torn down.
    WorkerThread::waitForAll(3000);
    event->accept();
    QCoreApplication::exit(0);
}
