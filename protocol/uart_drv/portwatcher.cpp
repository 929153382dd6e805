#include "protocol/uart_drv/portwatcher.h"

#include "protocol/link/timing.h"

ThreadScanPortChange::ThreadScanPortChange(PortLister lister, QObject* parent)
    : QThread(parent), m_lister(std::move(lister))
{
    setObjectName(QStringLiteral("port-watcher"));
}

QStringList ThreadScanPortChange::latestList() const
{
    QMutexLocker lock(&m_listLock);
    return UARTListName;
}

QStringList ThreadScanPortChange::backupList() const
{
    QMutexLocker lock(&m_listLock);
    return UARTBackupListName;
}

void ThreadScanPortChange::run()
{
    while (FlagStopThread.load()) {
        QThread::msleep(timing::kScanPeriodMs);
        const QStringList names = m_lister ? m_lister() : QStringList();
        bool changed = false;
        {
            QMutexLocker lock(&m_listLock);
            UARTListName = names;
            if (names != UARTBackupListName) {
                UARTBackupListName = names;
                changed = true;
            }
        }
        if (changed)
            emit ChangeState();
    }
}
