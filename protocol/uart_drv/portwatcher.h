#pragma once

#include "protocol/link/seriallink.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

#include <atomic>

// Lists the serial ports every scan period for the whole run and signals each
// change of the list (the same names in another order count as a change).
class ThreadScanPortChange : public QThread
{
    Q_OBJECT
public:
    explicit ThreadScanPortChange(PortLister lister = systemPortNames, QObject* parent = nullptr);

    // The list of the latest scan, published whole.
    QStringList latestList() const;
    // The list as it was when ChangeState was last emitted.
    QStringList backupList() const;

    std::atomic<bool> FlagStopThread{true};

signals:
    void ChangeState();

protected:
    void run() override;

private:
    PortLister m_lister;
    mutable QMutex m_listLock;
    QStringList UARTListName;       // guarded by m_listLock
    QStringList UARTBackupListName; // touched by the watcher thread only (copy under the lock)
};
