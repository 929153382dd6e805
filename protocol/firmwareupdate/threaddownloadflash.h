#pragma once

#include "protocol/link/seriallink.h"
#include "protocol/uart_drv/workerthread.h"

#include <QByteArray>

// Writes an image to the driver's bootloader, block by block, in its own
// thread: for each 512-byte block a header with the block's size and sum,
// then the block itself, each acknowledged by the bootloader. The run holds
// its turn on the port from start to end, so nothing else reaches the
// wire in between. One object serves one update.
class ThreadDownLoadFlash : public WorkerThread
{
    Q_OBJECT
public:
    ThreadDownLoadFlash(SerialPtr port, const QByteArray& content, QObject* parent = nullptr);
    ~ThreadDownLoadFlash() override;

    SerialPtr CurrentSerial;    // borrowed; never opened or closed here
    QByteArray DownloadContent; // the image to write
    // Block at which the last run stopped (-1: none failed).
    int FailedBlock = -1;

signals:
    // Percent after each block acknowledged, at most 98.
    void UpdateProcess(int percent);
    // End of the run: true when every block was sent and acknowledged.
    void sigUpdateState(bool ok);

protected:
    void run() override;
    SerialLink* turnPort() const override { return CurrentSerial.get(); }

private:
    bool download();
};
