#pragma once

#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/dali/settingstransfer.h"
#include "protocol/driverconfig/configsettings.h"
#include "protocol/link/seriallink.h"
#include "protocol/uart_drv/threaddrivertransfer.h"

#include <QDialog>
#include <QPointer>

class ColumnFit;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// Programs a driver from a (valid) configuration document. Reads what the
// driver holds of every setting of the document and shows the table
// setting / driver now / document / changes; "Program" writes the settings
// that change (or all of them, by the check box), reads every written
// location back and shows each setting's outcome. Every transfer runs on a
// worker in the background; the window does not block anything else. With
// "Burst" checked the reads and the write go bank by bank in bursts (for
// drivers that move DTR0 on with each memory access); the read-back of a
// burst reads a location that differs again location by location.
// Compare only: the same reading and table, titled "Compare driver", without
// Program; nothing is ever written.
// The document's standard DALI settings (its dali group) are rows of the
// same table: read with the driver's memory, sent after it (a minimum below
// the driver's physical minimum refused before anything is sent) and read
// back with it.
// Closing the dialog cancels a transfer between two locations and leaves its
// worker to end by itself.
class ProgramDriverDialog : public QDialog
{
    Q_OBJECT
public:
    ProgramDriverDialog(SerialPtr port, const driverconfig::DriverConfig& document,
                        const QString& documentName, QWidget* parent = nullptr,
                        DaliTarget target = {}, bool burst = false, bool compareOnly = false);
    ~ProgramDriverDialog() override;

    // Starts reading the driver's current values.
    void start();
    bool busy() const { return m_worker != nullptr; }
    // Stops a running transfer before its next location; nothing more is sent.
    void abandonTransfer();

signals:
    // A transfer failed on the port itself (the tool is gone).
    void connectionLost(SerialPtr port);
    // One line for the main window's status line.
    void statusMessage(const QString& text);
    // The user checked or cleared "Burst".
    void burstChanged(bool on);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Stage
    {
        ReadingDriver,
        Compared,
        Writing,
        Verifying,
        Done
    };
    void startWorker(const QString& step, int total,
                     std::function<void(SerialLink&, const driverops::Control&)> job,
                     void (ProgramDriverDialog::*done)());
    void endWorker();
    void compareDone();
    void program();
    void writeDone();
    void verifyDone();
    void showOutcomes(const driverops::VerifyResult* verified);
    // The outcome of a DALI setting's row.
    QString daliOutcome(const dalisettings::Setting& s, bool verified) const;
    // Rows of the table: the memory settings, then the DALI settings.
    int rows() const { return m_settings.size() + m_daliSettings.size(); }
    QString totals(int locations, int daliSettings) const;
    bool daliLost(const dalisettings::Outcome& o);
    void fillTable();
    void refreshChanges();
    QString programFailedStatus() const;
    QString what() const; // "Program driver" or "Compare driver"
    void showComparison();
    driverops::AccessMode chosenMode() const;
    void addBurstNote();
    bool lostConnection(const driverops::TransferResult& r);

    SerialPtr m_port;
    DaliTarget m_target; // the driver on the bus
    bool m_compareOnly = false;
    driverconfig::DriverConfig m_document;
    driverconfig::DriverConfig m_driver;
    QVector<driverconfig::Setting> m_settings;
    dalisettings::StandardSettings m_daliDocument;
    QVector<dalisettings::Setting> m_daliSettings;
    dalisettings::StandardSettings m_daliDriver; // what the compare read found
    int m_daliDiffering = 0;                     // of the document's DALI settings
    QVector<dalisettings::Setting> m_daliChosen; // to be written by Program
    QVector<dalisettings::Command> m_daliSent;   // in the order they went out
    dalisettings::SendResult m_daliWritten;
    dalisettings::VerifyResult m_daliVerified;
    bool m_daliVerifyRan = false;
    MemoryValues m_driverValues;
    QVector<driverconfig::SettingComparison> m_comparison;             // by row
    QVector<MemoryWrite> m_sent;                                       // in the order they went out
    driverops::AccessMode m_mode = driverops::AccessMode::PerLocation; // of the write
    bool m_dtr0Stays = false; // a burst found that the driver does not move DTR0 on
    int m_retries = 0;        // locations tried again, compare, write and verify together
    Stage m_stage = Stage::ReadingDriver;
    QString m_step;

    // Results of the running job, shared with it (the job may outlive the dialog).
    struct Results
    {
        driverops::TransferResult transfer;
        driverops::VerifyResult verify;
        dalisettings::ReadResult daliRead;
        dalisettings::PlanResult daliPlan;
        dalisettings::SendResult daliSend;
        dalisettings::VerifyResult daliVerify;
    };
    std::shared_ptr<Results> m_results;
    driverops::TransferResult m_written;
    QPointer<ThreadDriverTransfer> m_worker;

    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QTableWidget* m_table = nullptr;
    ColumnFit* m_columns = nullptr;
    QCheckBox* m_writeAll = nullptr;
    QCheckBox* m_burst = nullptr;
    QPushButton* m_program = nullptr;
    QPushButton* m_close = nullptr;
};
