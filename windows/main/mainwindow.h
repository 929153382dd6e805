#pragma once

#include "protocol/dali/busscan.h"
#include "protocol/dali/dalitarget.h"
#include "protocol/link/seriallink.h"
#include "protocol/uart_drv/memorylocation.h"
#include "protocol/uart_drv/portwatcher.h"
#include "protocol/uart_drv/threaddrivertransfer.h"

#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class MainWindow;
}
class WindowExtraFunctions;
class WindowFirmwareUpdate;
class ProgramDriverDialog;
class QProgressDialog;
class QComboBox;
class QAction;
class BusDialog;
class DriverInfoDialog;
class DaliSettingsDialog;
class QCheckBox;
namespace driverops {
struct ConfigRead;
struct IdentityRead;
} // namespace driverops

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // lister: how the port watcher lists the serial ports (the system's list by default).
    explicit MainWindow(PortLister lister = systemPortNames, QWidget* parent = nullptr);
    ~MainWindow() override;

    void InitializeUI(bool state);
    void SignalAndSlot();
    void DebugMsg(const QString& msg);
    void StopAllThreads();

    // Connection probe and its reply wait (serial link). The probe returns
    // at once; it tries the listed ports one by one off the GUI thread, each
    // in its port's queue, and several changes give several probes in turn.
    void Slot_PortConnected();
    QByteArray WaitForAck(int polls);
    bool probeRunning() const { return m_probing; }

    // Profile.
    void Slot_SavedData(bool checked = false);
    void Slot_LoadData(bool checked = false);

    // Dialogs.
    void FuncAddon();
    void FuncFirmwareUpdate();

    // Dimming.
    void FuncDimming();
    void Slot_SliderLevelChanged(int position);
    void Slot_SpinLevelChanged(int value);

    // Address mode, bus power, NTC trigger point.
    void FuncAddressMode();
    void Slot_FuncAddressMode();
    void FuncReadAddrMode();
    void Slot_FuncReadAddrMode();
    void FuncWriteDALIPower();
    void Slot_FuncWriteDALIPower();
    void FuncReadDALIPower();
    void Slot_FuncReadDALIPower();
    void FuncOTPWrite();
    void Slot_OTPWrite();
    void FuncOTPRead();
    void Slot_OTPRead();

    // Output current programming.
    void FuncCurrentProgramming();
    void Slot_CurrentProgramming_Recalled(bool ok, qint64 writtenAt);
    void Slot_CurrentProgramming_Dim();
    void FuncCurrentProgramAll();
    void Slot_FuncCurrentProgramAll();
    void Slot_FuncCurrentProgramSingle();
    void FuncCurrentProgrammingRead();
    void Slot_CurrentProgrammingRead();

    // Whole-driver configuration documents (tool bar).
    void FuncReadDriver();
    void Slot_ReadDriver();
    void FuncProgramDriver();
    // Asks for a file name: the parent window and the proposed path; an
    // empty answer means the user gave none. Tests answer without a dialog.
    using FileQuestion = std::function<QString(QWidget* parent, const QString& proposed)>;
    void setDocumentFileQuestions(FileQuestion saveAs, FileQuestion open);

    // The driver on the bus (tool bar): the choice, and the "DALI bus"
    // window that scans and commissions the bus.
    void FuncScanBus();
    DaliTarget target() const { return m_target; }
    // "Driver information" (tool bar): the chosen driver's identity.
    void FuncDriverInfo();
    // The "DALI settings" window of the chosen driver (tool bar).
    void FuncDaliSettings();

    SerialPtr currentSerial() const { return CurrentSerial; }
    ThreadScanPortChange* portWatcher() const { return PortThread; }
    QString profilePath() const { return dirConfigFile; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class ProbeStep
    {
        Skip,
        Found,
        Refused,
        Failed
    };
    void probePort(int index);
    void probeStepDone(int index, ProbeStep step);
    void endProbe();
    void showOpenFailure();
    // The window's own workers, for shut-down.
    QList<WorkerThread*> liveWorkers() const;
    // Document transfers: one at a time; stopped (between two locations) at shut-down.
    bool documentJobBusy() const;
    void abandonDocumentJobs();
    void documentConnectionLost(const SerialPtr& port);
    // The features' workers: to the chosen driver, and a broadcast that fails
    // unclean asks who answered.
    void aimFeature(MemoryLocationWorker* w) const;
    // A feature's last line: its success text, or its failure text with the
    // causes the window knows (several drivers, a driver in its bootloader).
    void reportFeature(const MemoryLocationWorker* w, bool ok, const QString& success,
                       const QString& failure);
    std::optional<int> currentEntry() const; // the current typed, when the driver can take it
    void refuseCurrent();
    void setupTargetBar();
    void setupBurstChoice();
    void setupCompareChoice();
    // Program driver…, or its Compare only (which writes nothing).
    void openDocumentDialog(bool compareOnly);
    void enableTargetBar(bool connected);
    void fillTargets(const QVector<driverops::GearPresence>& found);
    // The Driver information and DALI settings windows follow the Driver choice.
    void followTarget();
    void abandonBusWork();
    void setupDaliSettingsAction();
    // A window of the bus found the port failed under its job.
    void busWindowLostConnection(const SerialPtr& port);
    // A job of the DALI bus window on the current port; null when not connected.
    ThreadDriverTransfer* startBusJob(ThreadDriverTransfer::Job job);

    std::unique_ptr<Ui::MainWindow> ui;
    QString dirConfigFile;
    ThreadScanPortChange* PortThread = nullptr;
    SerialPtr CurrentSerial;
    QPointer<WindowExtraFunctions> windowExtraFunc;
    QPointer<WindowFirmwareUpdate> windowFirmwareUpdate;
    std::unique_ptr<QSettings> ParaConfig;

    // Workers of the basic settings; each is replaced when its operation starts.
    QPointer<ThreadWriteMemoryLocation> ThreadWriteAddrMode;
    QPointer<ThreadReadMemoryLocation> ThreadReadAddrMode;
    QPointer<ThreadWriteMemoryLocation> ThreadWriteDALIPower;
    QPointer<ThreadReadMemoryLocation> ThreadReadDALIPower;
    QPointer<ThreadWriteMemoryLocation> ThreadWriteOTP;
    QPointer<ThreadReadMemoryLocation> ThreadReadOTP;
    int LEDTemp = 0;

    // Output current programming.
    QPointer<QTimer> Timer;
    int CurrentChannel = 7;
    int OutputCurrent = 0;
    // The odd spellings of these names, of the form's widgets
    // (btnCurrentPrgramming...) and of the title ("Programmming") are kept as
    // they are: users, documents and tests know them so.
    QPointer<ThreadWriteMemoryLocation> ThreadCurrentProgrammignAll;
    QPointer<ThreadWriteMemoryLocation> ThreadSingleCurrentProgram;
    QPointer<ThreadReadMemoryLocation> ReadCurrent;
    bool m_currentWriteBusy = false;
    bool m_currentReadBusy = false;
    bool m_shuttingDown = false;

    // Connection probe.
    bool m_probing = false;
    bool m_probeAgain = false;
    QStringList m_probeNames;
    QString m_lastOpenFailure; // "PORT: why", of the last port the probe could not open
    // Configuration documents.
    FileQuestion m_askSavePath;
    FileQuestion m_askOpenPath;
    QString m_documentDir;
    QPointer<ThreadDriverTransfer> m_readDriverWorker;
    QPointer<QProgressDialog> m_readDriverProgress;
    std::shared_ptr<driverops::ConfigRead> m_readDriverResult;
    std::shared_ptr<driverops::IdentityRead> m_readDriverIdentity;
    QPointer<ProgramDriverDialog> m_programDialog;
    // "Burst" for Read driver… (in its button's menu) and the start of
    // Program driver…'s own: off at start, kept for the session only.
    QCheckBox* m_burstBox = nullptr;
    // The driver the operations go to; broadcast until one is chosen.
    DaliTarget m_target;
    QComboBox* m_targetBox = nullptr;
    QAction* m_scanAction = nullptr;
    QPointer<BusDialog> m_busDialog;
    // The firmware dialog was closed with the driver at this target waiting
    // in its bootloader; until it answers again, failures say so, naming the
    // dialog's button that leaves it.
    bool m_bootloaderWaits = false;
    DaliTarget m_bootloaderTarget;
    QString m_bootloaderExit;
    QAction* m_infoAction = nullptr;
    QPointer<DriverInfoDialog> m_infoDialog;
    QAction* m_daliAction = nullptr;
    QPointer<DaliSettingsDialog> m_daliDialog;
};
