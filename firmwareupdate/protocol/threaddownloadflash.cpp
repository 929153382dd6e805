#include "threaddownloadflash.h"

#include "bootloaderframes.h"
#include "uart_drv/timing.h"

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
        SerialLink::Sequence seq;
        if (CurrentSerial)
            seq = CurrentSerial->lockSequence();
        ok = download();
    }
    // The port is free again before the GUI thread hears of the end.
    emit sigUpdateState(ok);
}

// The block read: at most five bytes, waiting up to the step's time-out for
// the first. A bootloader sends its answer in one burst, so once the first
// byte is in, the read ends when five bytes have come or when the line has
// stayed quiet for a moment; a short answer (a single 0x01, say) is not
// waited on for the whole time-out of every block.
bool ThreadDownLoadFlash::exchange(const QByteArray& bytes, int readTimeoutNominalMs)
{
    using namespace bootloader;
    SerialLink& port = *CurrentSerial;
    port.setReadTimeout(timing::ms(readTimeoutNominalMs));
    QByteArray reply;
    if (!port.discard() || !port.write(bytes) || !port.read(1, reply))
        return false; // a port error counts as a failed reply
    if (!reply.isEmpty()) {
        QByteArray rest;
        port.setReadTimeout(timing::ms(kReplySettleMs));
        const bool ok = port.read(kBlockReplyBytes - 1, rest);
        port.setReadTimeout(timing::ms(readTimeoutNominalMs));
        if (!ok)
            return false;
        reply += rest;
    }
    return replySucceeded(reply);
}

bool ThreadDownLoadFlash::download()
{
    using namespace bootloader;
    FailedBlock = -1;
    const int count = blockCount(DownloadContent.size());
    if (!CurrentSerial || count == 0)
        return false; // nothing to write is never a successful update
    timing::sleep(kDownloadStartMs);
    for (int i = 0; i < count; ++i) {
        // Asked to stop (the dialog went away): end between two blocks.
        if (isInterruptionRequested()) {
            FailedBlock = i;
            return false;
        }
        timing::sleep(kBlockPauseMs);
        const QByteArray data = block(DownloadContent, i);
        if (!exchange(CMDDownlaodInfo(data.size(), blockSum(data)), kHeaderReadTimeoutMs)) {
            FailedBlock = i;
            return false;
        }
        timing::sleep(kBlockPauseMs);
        if (!exchange(data, kBlockReadTimeoutMs)) {
            FailedBlock = i;
            return false;
        }
        emit UpdateProcess(progressAfterBlock(i, count));
    }
    return true;
}
