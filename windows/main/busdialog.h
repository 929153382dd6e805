#pragma once

#include "protocol/dali/busscan.h"
#include "protocol/uart_drv/threaddrivertransfer.h"

#include <QDialog>
#include <QMap>
#include <QPointer>

#include <functional>

class QLabel;
class StatusLine;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The "DALI bus" window: the drivers on the bus by their short addresses,
// and the commissioning of the bus (scan, identify, change or delete an
// address, address new drivers, readdress all), one document programmed into
// every driver (Program all…, as `novira-cli write --address all`) and the
// bus report saved to a file (Save report…, as `novira-cli survey`). Not modal: the main window
// keeps working while it is open, and every job here takes the port one
// frame at a time. It runs one job at a time, each in a worker the main
// window starts on its port; the dialog itself never sees the port.
class BusDialog : public QDialog
{
    Q_OBJECT
public:
    // Starts a job on the window's port; null when there is no connection.
    using JobStarter = std::function<ThreadDriverTransfer*(ThreadDriverTransfer::Job)>;
    // Asks the new short address of the driver at `from`; -1 when none was given.
    using AddressQuestion = std::function<int(QWidget* parent, int from, int proposed)>;
    // Asks a file to open (a document) or to save (the report); empty: none.
    using FileQuestion = std::function<QString(QWidget* parent, const QString& proposed)>;

    explicit BusDialog(JobStarter start, QWidget* parent = nullptr);
    ~BusDialog() override;

    // Buttons follow the connection; a new connection may be another bus,
    // so the list starts empty again.
    void setConnected(bool connected);
    // Scans the bus (as the Scan button does); false when busy or not connected.
    bool scan();
    bool busy() const { return bool(m_worker); }
    // The window goes away: the running job stops before its next frame and
    // reports to nobody.
    void abandonWork();
    void setAddressQuestion(AddressQuestion question) { m_askAddress = std::move(question); }
    void setFileQuestions(FileQuestion open, FileQuestion save)
    {
        m_askOpen = std::move(open);
        m_askSave = std::move(save);
    }
    // Whether Program all… and Save report… go in bursts (the main window's Burst choice).
    void setBurstChoice(std::function<bool()> burst) { m_burst = std::move(burst); }

signals:
    // What the bus holds now, by short address (the main window's Driver choice follows).
    void driversFound(const QVector<driverops::GearPresence>& found);
    // The last line of a job, for the main window's status line.
    void message(const QString& text);
    // A job found the port failed under it.
    void connectionLost(const SerialPtr& port);

private:
    struct Row
    {
        int address = -1;
        bool several = false;
    };
    // What a job does when it has ended: its port, whether its connection
    // is still the one it started on.
    using Done = std::function<void(const SerialPtr& port, bool sameConnection)>;
    using ProgressText = std::function<QString(int done, int total)>;
    bool runJob(const QString& running, ThreadDriverTransfer::Job job, ProgressText progress,
                Done done);
    void jobDone();
    // A scan; `before` leads its last line (the job it follows).
    bool startScan(const QString& before);
    void endJob(const QString& line);
    void portFailed(const SerialPtr& port, bool sameConnection);
    void identify();
    void changeAddress();
    void deleteAddress();
    void commission(bool readdress);
    void programAll();
    void saveReport();
    // The rows of a scan that a job made (its random addresses kept where known).
    void takeScan(const driverops::ScanResult& scan);
    void setAddress(int from, int to);
    void showRows();
    void updateButtons();
    int selectedAddress() const;
    int proposedAddress() const;

    JobStarter m_start;
    AddressQuestion m_askAddress;
    bool m_connected = false;
    int m_connection = 0; // counts the connections, to tell a job's own from a newer one
    QVector<Row> m_rows;
    QMap<int, quint32> m_random;  // random addresses seen while addressing, by short address
    QMap<int, QString> m_outcome; // what Program all… did to each driver, by short address
    FileQuestion m_askOpen;
    FileQuestion m_askSave;
    std::function<bool()> m_burst;
    QString m_documentDir; // where the last document or report was
    QPointer<ThreadDriverTransfer> m_worker;
    int m_workerConnection = 0;
    Done m_done;
    ProgressText m_progressText;

    QTableWidget* m_table = nullptr;
    StatusLine* m_line = nullptr;
    QLabel* m_unaddressed = nullptr; // shown while the last scan heard drivers without an address
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_identify = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_addressNew = nullptr;
    QPushButton* m_readdress = nullptr;
    QPushButton* m_programAll = nullptr;
    QPushButton* m_saveReport = nullptr;
};
