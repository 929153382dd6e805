#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/uart_drv/threaddrivertransfer.h"

#include <QDialog>
#include <QMap>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;

// The "Driver information" window: the identity of the driver the main
// window's Driver choice names (memory bank 0: GTIN, identification number,
// firmware and hardware versions, the IEC 62386 versions and units; the
// device type, physical minimum and version number it answers), read when
// asked. Not modal; one read at a time, in a worker the main window starts
// on its port, so the window never waits for the driver and never sees the
// port.
class DriverInfoDialog : public QDialog
{
    Q_OBJECT
public:
    // Starts a job on the window's port; null when there is no connection.
    using JobStarter = std::function<ThreadDriverTransfer*(ThreadDriverTransfer::Job)>;

    explicit DriverInfoDialog(JobStarter start, QWidget* parent = nullptr);
    ~DriverInfoDialog() override;

    void setConnected(bool connected);
    // The driver whose identity is shown, and whether bank 0 is read in a
    // burst. A new driver is read at once while the window is open (a read
    // of the one before stops and this one follows).
    void setTarget(DaliTarget target, bool burst);
    // Reads the chosen driver's identity (as the Read button does); false
    // when not connected.
    bool read();
    bool busy() const { return bool(m_worker); }
    // The window goes away: the read stops before its next location and
    // reports to nobody.
    void abandonWork();

signals:
    // The last line of a read, for the main window's status line.
    void message(const QString& text);
    // A read found the port failed under it.
    void connectionLost(const SerialPtr& port);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void readDone();
    void clearValues(const QString& text);
    void updateButtons();

    JobStarter m_start;
    DaliTarget m_target;
    bool m_burst = false;
    bool m_connected = false;
    bool m_readAgain = false; // the driver changed while a read ran
    QPointer<ThreadDriverTransfer> m_worker;

    QLabel* m_driver = nullptr;
    QLabel* m_status = nullptr;
    QMap<QString, QLabel*> m_values; // by field key
    QPushButton* m_read = nullptr;
};
