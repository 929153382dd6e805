#include "firmwaresequence.h"

#include "bootloaderframes.h"
#include "bootloaderreply.h"
#include "firmwareimage.h"
#include "protocol/uart_drv/driveroperations.h"
#include "protocol/uart_drv/timing.h"

#include <QElapsedTimer>
#include <QThread>

namespace fwsequence {

namespace {

// The texts the operator sees, as the firmware dialog shows them.
const QString kWaitPowerOn = QStringLiteral("Wait for AC power on");
const QString kPowerCycleDriver =
    QStringLiteral("Please power off the driver ,wait 30s,and power on again.");

// Pause between two attempts while waiting for a power cycle.
constexpr int kPowerPollMs = 300;

Result failed(const QString& step, bool portFailed, int block = -1)
{
    Result r;
    r.failedStep = step;
    r.portFailed = portFailed;
    r.failedBlock = block;
    return r;
}

// A block read: at most five bytes, up to the time-out for the first; once
// the first byte is in, the rest of a short answer is not waited on long.
bool blockExchange(SerialLink& port, const QByteArray& bytes, int readTimeoutNominalMs,
                   bool& portFailed)
{
    using namespace bootloader;
    port.setReadTimeout(timing::ms(readTimeoutNominalMs));
    QByteArray reply;
    if (!port.discard() || !port.write(bytes) || !port.read(1, reply)) {
        portFailed = true;
        return false;
    }
    if (!reply.isEmpty()) {
        QByteArray rest;
        port.setReadTimeout(timing::ms(kReplySettleMs));
        const bool ok = port.read(kBlockReplyBytes - 1, rest);
        port.setReadTimeout(timing::ms(readTimeoutNominalMs));
        if (!ok) {
            portFailed = true;
            return false;
        }
        reply += rest;
    }
    return replySucceeded(reply);
}

// Sends a frame and waits for the bootloader's reply; false with portFailed
// set when the port failed.
bool command(SerialLink& port, const QByteArray& frame, bool& portFailed)
{
    QByteArray reply;
    if (!port.discard() || !port.write(frame) || !waitForBootloaderReply(port, reply)) {
        portFailed = true;
        return false;
    }
    return bootloader::replySucceeded(reply);
}

} // namespace

Download downloadBlocks(SerialLink& port, const QByteArray& image,
                        const std::function<void(int percent)>& progress,
                        const std::function<bool()>& interrupted)
{
    using namespace bootloader;
    Download d;
    const int count = blockCount(image.size());
    d.blockCount = count;
    if (count == 0)
        return d; // nothing to write is never a successful update
    timing::sleep(kDownloadStartMs);
    for (int i = 0; i < count; ++i) {
        d.failedBlock = i;
        d.blocksWritten = i;
        if (interrupted && interrupted()) {
            d.interrupted = true;
            return d;
        }
        timing::sleep(kBlockPauseMs);
        const QByteArray data = block(image, i);
        d.headerFailed = true;
        if (!blockExchange(port, CMDDownlaodInfo(data.size(), blockSum(data)), kHeaderReadTimeoutMs,
                           d.portFailed))
            return d;
        d.headerFailed = false;
        timing::sleep(kBlockPauseMs);
        if (!blockExchange(port, data, kBlockReadTimeoutMs, d.portFailed))
            return d;
        if (progress)
            progress(progressAfterBlock(i, count));
    }
    d.failedBlock = -1;
    d.blocksWritten = count;
    d.ok = true;
    return d;
}

bool enterAndCheck(SerialLink& port, QByteArray& checkReply)
{
    SerialLink::Sequence seq = port.lockSequence();
    checkReply.clear();
    if (!port.write(bootloader::CMDEnterBL()))
        return false;
    timing::sleep(bootloader::kEnterPauseMs);
    if (!port.discard() || !port.write(bootloader::CMDCheckMode()))
        return false;
    timing::sleep(bootloader::kCheckReadMs);
    return port.takeAvailable(checkReply);
}

bool enterFromApplication(SerialLink& port, QByteArray& checkReply, DaliTarget target)
{
    // The request write's status is not looked at: the check decides.
    MemoryWrite request;
    request.cell = MemoryCell{bootloader::kRequestBank, bootloader::kRequestLocation};
    request.value = bootloader::kBootloaderRequestValue;
    driverops::writeCells(port, {request}, {}, target);
    {
        SerialLink::Sequence seq = port.lockSequence();
        timing::sleep(bootloader::kEnterPauseMs);
        if (!port.write(bootloader::CMDEnterBL()))
            return false;
    }
    timing::sleep(bootloader::kEnterTimerMs);
    return enterAndCheck(port, checkReply);
}

bool waitForBootloader(SerialLink& port, int timeoutMs, const std::function<bool()>& interrupted)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (interrupted && interrupted())
            return false;
        QByteArray reply;
        const bool sent = enterAndCheck(port, reply);
        if (!sent)
            return false;
        if (bootloader::replySucceeded(reply))
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(kPowerPollMs);
    }
}

bool waitForPowerCycle(SerialLink& port, int timeoutMs, const std::function<bool()>& interrupted)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (interrupted && interrupted())
            return false;
        QByteArray reply;
        if (!enterAndCheck(port, reply))
            return false;
        if (reply.isEmpty())
            break; // switched off
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(kPowerPollMs);
    }
    return waitForBootloader(port, int(qMax<qint64>(0, timeoutMs - clock.elapsed())), interrupted);
}

Result run(SerialLink& port, int imageType, const QByteArray& image, const QByteArray& dataImage,
           const Options& options)
{
    using namespace bootloader;
    auto progress = [&options](int percent) {
        if (options.progress)
            options.progress(percent);
    };
    if (!firmwareimage::writable(imageType, image))
        return failed(QStringLiteral("image check"), false);
    bool portFailed = false;

    // Entry.
    progress(0);
    if (options.entry == Entry::Application) {
        QByteArray reply;
        if (!enterFromApplication(port, reply, options.target))
            return failed(QStringLiteral("entry"), true);
        if (!replySucceeded(reply))
            return failed(QStringLiteral("entry"), false);
    } else {
        {
            SerialLink::Sequence seq = port.lockSequence();
            if (!port.write(CMDEnterBL()))
                return failed(QStringLiteral("entry"), true);
        }
        if (options.askPowerCycle)
            options.askPowerCycle(kWaitPowerOn);
        if (!waitForBootloader(port, options.powerTimeoutMs, options.interrupted)) {
            Result r = failed(QStringLiteral("entry"), !port.isOpen());
            r.interrupted = options.interrupted && options.interrupted();
            return r;
        }
    }

    // From here on the driver waits in its bootloader.
    Result state;
    state.blockCount = blockCount(image.size());
    auto failedHere = [&state](const QString& step, bool portFailed, int block = -1) {
        Result r = state;
        r.failedStep = step;
        r.portFailed = portFailed;
        r.failedBlock = block;
        return r;
    };

    // Erase.
    {
        SerialLink::Sequence seq = port.lockSequence();
        if (!command(port, CMDEraseFlash(regionOf(imageType)), portFailed))
            return failedHere(QStringLiteral("erase"), portFailed);
    }
    state.erased = true;

    // Blocks: the whole download holds the port.
    {
        SerialLink::Sequence seq = port.lockSequence();
        const Download d = downloadBlocks(port, image, progress, options.interrupted);
        state.blocksWritten = d.blocksWritten;
        if (!d.ok) {
            Result r = failedHere(
                (d.headerFailed ? QStringLiteral("block %1 header") : QStringLiteral("block %1"))
                    .arg(d.failedBlock),
                d.portFailed, d.failedBlock);
            r.interrupted = d.interrupted;
            return r;
        }
    }

    // Information items.
    {
        SerialLink::Sequence seq = port.lockSequence();
        const QList<QByteArray> frames = informationFrames(imageType, dataImage);
        timing::sleep(kBeforeInfoMs);
        for (int i = 0; i < frames.size(); ++i) {
            if (i == 1)
                timing::sleep(kBetweenInfoMs); // item 3 follows item 2 at once
            if (!command(port, frames.at(i), portFailed))
                return failedHere(QStringLiteral("information %1").arg(i + 1), portFailed);
        }
    }

    // A new bootloader only counts once it answers after a power cycle.
    if (imageType == firmwareimage::kBootloaderImage) {
        {
            SerialLink::Sequence seq = port.lockSequence();
            if (!port.write(CMDEnterBL()))
                return failedHere(QStringLiteral("bootloader check"), true);
        }
        if (options.askPowerCycle)
            options.askPowerCycle(kPowerCycleDriver);
        if (!waitForPowerCycle(port, options.powerTimeoutMs, options.interrupted)) {
            Result r = failedHere(QStringLiteral("bootloader check"), !port.isOpen());
            r.interrupted = options.interrupted && options.interrupted();
            return r;
        }
    }

    // Exit from update mode; the driver says nothing the tool relies on.
    {
        SerialLink::Sequence seq = port.lockSequence();
        if (!port.discard() || !port.write(CMDExitBL()))
            return failedHere(QStringLiteral("exit"), true);
    }
    progress(100);
    Result r = state;
    r.ok = true;
    return r;
}

namespace {
QString regionName(int imageType)
{
    return imageType == firmwareimage::kBootloaderImage ? QStringLiteral("the bootloader region")
                                                        : QStringLiteral("the application region");
}
} // namespace

QString driverState(const Result& r, int imageType)
{
    if (r.ok)
        return QString();
    const QString waits = QStringLiteral("the driver waits in its bootloader");
    if (r.failedStep == QLatin1String("entry") || r.failedStep == QLatin1String("image check"))
        return QStringLiteral("nothing was erased or written; the driver keeps its firmware");
    if (!r.erased)
        return QStringLiteral("the erase of %1 may not be complete; %2")
            .arg(regionName(imageType), waits);
    if (r.blocksWritten < r.blockCount)
        return QStringLiteral("%1 erased, %2 of %3 blocks written; %4")
            .arg(regionName(imageType))
            .arg(r.blocksWritten)
            .arg(r.blockCount)
            .arg(waits);
    if (r.failedStep.startsWith(QLatin1String("information")))
        return QStringLiteral("%1 erased, all %2 blocks written, %3 not written; %4")
            .arg(regionName(imageType))
            .arg(r.blockCount)
            .arg(QString(r.failedStep).replace(QStringLiteral("information"),
                                               QStringLiteral("information item")))
            .arg(waits);
    if (r.failedStep == QLatin1String("bootloader check"))
        return QStringLiteral("the new bootloader is written, but did not answer after the "
                              "power cycle");
    return QStringLiteral("the new image is written; the driver still waits in its bootloader "
                          "(switch it off and on to start it)");
}

bool againFinishes(const Result& r)
{
    if (r.ok || r.failedStep == QLatin1String("entry") ||
        r.failedStep == QLatin1String("image check"))
        return false;
    return r.failedStep != QLatin1String("bootloader check") &&
           r.failedStep != QLatin1String("exit");
}

} // namespace fwsequence
