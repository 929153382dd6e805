#pragma once

#include "protocol/firmwareupdate/hexparser.h"
#include "protocol/uart_drv/workerthread.h"

#include <QByteArray>
#include <QString>

// Loads one Intel HEX file in its own thread and cuts it into the
// application, bootloader and data images. One object serves one load; the
// receiver reads the fields after sigReadResult and then finishes the worker.
// Only a regular file of a bounded size is read, and an interruption request
// ends the load at the next piece of the file.
class ThreadReadHexFile : public WorkerThread
{
    Q_OBJECT
public:
    explicit ThreadReadHexFile(const QString& path, QObject* parent = nullptr);
    ~ThreadReadHexFile() override;

    QString FileAddr;
    QByteArray FlashAPP;  // application image (trimmed after a load that set bytes there)
    QByteArray FlashBL;   // bootloader image (likewise)
    QByteArray FlashData; // 2048-byte data image
    quint32 FlashAPPSize = 0;
    quint32 FlashBLSize = 0;
    // Where the file's bytes lay, for the checks before an image is written.
    hexfile::Placement Placement;
    // Why the last load failed (None after a successful one) and on which line.
    hexfile::Error LoadError = hexfile::Error::None;
    int ErrorLine = 0;
    // Why it failed, for people ("line 6: record checksum 0x3C, expected 0x4D").
    QString FailureText;

signals:
    // Emitted once at the end of the run; true: the images and sizes are ready.
    void sigReadResult(bool ok);

protected:
    void run() override;
};
