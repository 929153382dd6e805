#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/standardsettings.h"
#include "protocol/uart_drv/threaddrivertransfer.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class DaliSettingsForm;
class StatusLine;
class QLabel;
class QProgressBar;
class QPushButton;

// The "DALI settings" window: the standard DALI settings of the driver the
// main window's Driver choice names (levels, fade, groups, scenes). Read all
// shows what the driver holds; Write changed sends only what the user
// changed since, and reads it back. Not modal: the main window keeps working
// while it is open; its jobs run one at a time in a worker the main window
// starts on its port, and the window itself never sees the port.
class DaliSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    using JobStarter = std::function<ThreadDriverTransfer*(ThreadDriverTransfer::Job)>;

    explicit DaliSettingsDialog(JobStarter start, QWidget* parent = nullptr);
    ~DaliSettingsDialog() override;

    // Buttons follow the connection; a new connection may be another bus.
    void setConnected(bool connected);
    // The driver the window is for (the main window's Driver choice): what
    // was read of another driver is dropped.
    void setTarget(DaliTarget target);
    DaliTarget target() const { return m_target; }
    // Reads every setting (as Read all does); false when busy or not connected.
    bool readAll();
    bool busy() const { return bool(m_worker); }
    // Whether the window shows what it read of its driver.
    bool holdsRead() const { return m_read.has_value(); }
    // The window goes away: the running job stops before its next frame and
    // reports to nobody.
    void abandonWork();

signals:
    // The last line of a job, for the main window's status line.
    void message(const QString& text);
    // A job found the port failed under it.
    void connectionLost(const SerialPtr& port);

private:
    using Done = std::function<void(const SerialPtr& port, bool current)>;
    bool runJob(const QString& running, ThreadDriverTransfer::Job job, Done done);
    void jobDone();
    void writeChanged();
    void endJob(const QString& line);
    void forget(const QString& line);
    // The settings the user changed since the read (nothing when none).
    dalisettings::StandardSettings changes() const;
    void updateButtons();

    JobStarter m_start;
    bool m_connected = false;
    DaliTarget m_target;
    int m_epoch = 0; // counts connections and targets, to tell a job's own from a newer one
    std::optional<dalisettings::StandardSettings> m_read; // what the driver holds, as last read
    QPointer<ThreadDriverTransfer> m_worker;
    int m_workerEpoch = 0;
    Done m_done;

    QLabel* m_driver = nullptr;
    DaliSettingsForm* m_form = nullptr;
    StatusLine* m_line = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_readAll = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
};
