/*
 * Sends one image in the worker thread: run() takes the port's turn, download() passes the image
 * to fwsequence::downloadBlocks, and the result leaves through FailedBlock and sigUpdateState.
 */
#include "threaddownloadflash.h"

#include "firmwaresequence.h"

ThreadDownLoadFlash::ThreadDownLoadFlash(SerialPtr port, const QByteArray& content, QObject* parent)
    : WorkerThread(parent), CurrentSerial(std::move(port)), DownloadContent(content)
{
}

ThreadDownLoadFlash::~ThreadDownLoadFlash()
{
    waitForRunEnd();
}

void ThreadDownLoadFlash::run()
{
    bool ok = false;
    {
        // With a null port seq stays empty, and download() then returns false, so sigUpdateState
        // still goes out.
        SerialLink::Sequence seq;
        if (CurrentSerial)
            seq = CurrentSerial->lockSequence();
        ok = download();
    }
    // The port is free again before the GUI thread hears of the end.
    emit sigUpdateState(ok);
}

bool ThreadDownLoadFlash::download()
{
    FailedBlock = -1;
    if (!CurrentSerial)
        return false;
    const fwsequence::Download d = fwsequence::downloadBlocks(
        *CurrentSerial, DownloadContent, [this](int percent) { emit UpdateProcess(percent); },
        [this] { return isInterruptionRequested(); });
    FailedBlock = d.failedBlock;
    return d.ok;
}
