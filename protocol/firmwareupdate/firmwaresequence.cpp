#include "protocol/firmwareupdate/firmwaresequence.h"

#include "protocol/dali/driveroperations.h"
#include "protocol/firmwareupdate/bootloaderframes.h"
#include "protocol/firmwareupdate/firmwareimage.h"
#include "protocol/firmwareupdate/firmwaremessages.h"

namespace fwsequence {

namespace {

// Every reply of the bootloader but the blocks': up to ten polls of 0.1 s.
const ReplyWait kAck = ReplyWait::polls(bootloader::kAckPolls, bootloader::kAckPollMs);

Step fromReply(const Reply& r)
{
    Step s;
    s.portFailed = r.portFailed;
    s.reply = r.bytes;
    return s;
}

} // namespace

// A port failure overrides the bytes, so a reply that arrived before the port broke never counts
// as success.
bool Step::succeeded() const
{
    return !portFailed && bootloader::replySucceeded(reply);
}

// True means only that the port took the command, not that a bootloader heard it; the check that
// follows finds that out.
bool knock(FrameLink& link, int pauseBeforeMs)
{
    // Taken before the pause so that no other user of the link gets in between the pause and the
    // knock. enterAndCheck() calls this while it already holds the link, so holds must be able to
    // nest.
    const FrameLink::Hold hold = link.hold();
    if (pauseBeforeMs > 0)
        link.pause(pauseBeforeMs);
    return !link.exchange(bootloader::CMDEnterBL(), ReplyWait::none(), false).portFailed;
}

bool requestBootloader(FrameLink& link, DaliTarget target, bool* severalDrivers)
{
    // The request write's status is not looked at: the check decides.
    MemoryWrite request;
    request.cell = MemoryCell{bootloader::kRequestBank, bootloader::kRequestLocation};
    request.value = bootloader::kBootloaderRequestValue;
    const driverops::TransferResult written = driverops::writeCells(link, {request}, {}, target);
    if (severalDrivers)
        *severalDrivers = written.severalDrivers;
    return knock(link, bootloader::kEnterPauseMs);
}

// Silence comes back as an empty reply with portFailed false; both waiting loops depend on that
// difference.
Step enterAndCheck(FrameLink& link)
{
    const FrameLink::Hold hold = link.hold();
    Step s;
    if (!knock(link)) {
        s.portFailed = true;
        return s;
    }
    link.pause(bootloader::kEnterPauseMs);
    return fromReply(
        link.exchange(bootloader::CMDCheckMode(), ReplyWait::pace(bootloader::kCheckReadMs)));
}

Step enterFromApplication(FrameLink& link, DaliTarget target)
{
    bool several = false;
    if (!requestBootloader(link, target, &several)) {
        Step s;
        s.portFailed = true;
        return s;
    }
    link.pause(bootloader::kEnterTimerMs); // the link is free meanwhile
    Step s = enterAndCheck(link);
    s.severalDrivers = several;
    return s;
}

// The time is tested after a check, so at least one check is made, and the last one may end a
// little past the timeout. `interrupted` is asked only after a check that met silence within the
// time.
Step awaitBootloader(FrameLink& link, int timeoutMs, const std::function<bool()>& interrupted)
{
    const qint64 start = link.now();
    for (;;) {
        // Silence: still starting. Any answer, a refusal too, ends the wait.
        const Step s = enterAndCheck(link);
        if (s.portFailed || !s.reply.isEmpty() || link.now() - start >= timeoutMs ||
            (interrupted && interrupted()))
            return s;
        link.pause(bootloader::kPowerPollMs);
    }
}

// Two phases share one time budget: checks until the bootloader falls silent, then checks until it
// answers again. Without the first phase, the bootloader still running would be taken for the
// restarted one.
Step awaitPowerCycle(FrameLink& link, int timeoutMs, const std::function<bool()>& interrupted)
{
    const qint64 start = link.now();
    for (;;) {
        const Step s = enterAndCheck(link);
        // Tested before the silence, since a failed port may also leave the reply empty and would
        // then pass for a driver switched off.
        if (s.portFailed)
            return s;
        if (s.reply.isEmpty())
            break; // switched off
        if (link.now() - start >= timeoutMs || (interrupted && interrupted())) {
            // The last check may hold a good reply from the bootloader that was never switched
            // off; returning it would report success, so an empty Step goes back instead.
            Step late;
            return late; // never went off: no answer counts
        }
        link.pause(bootloader::kPowerPollMs);
    }
    // With a timeout of 30000 ms and silence noticed after 12000 ms, 18000 ms remain. If the last
    // check overran the timeout, the difference is negative and becomes 0, which still allows one
    // check.
    return awaitBootloader(link, int(qMax<qint64>(0, timeoutMs - (link.now() - start))),
                           interrupted);
}

Step erase(FrameLink& link, int imageType)
{
    return fromReply(
        link.exchange(bootloader::CMDEraseFlash(bootloader::regionOf(imageType)), kAck));
}

Download downloadBlocks(FrameLink& link, const QByteArray& image,
                        const std::function<void(int percent)>& progress,
                        const std::function<bool()>& interrupted)
{
    using namespace bootloader;
    // Held for the whole download, so no other traffic can fall between a header and its block.
    const FrameLink::Hold hold = link.hold();
    Download d;
    const int count = blockCount(image.size());
    d.blockCount = count;
    if (count == 0)
        return d; // nothing to write is never a successful update
    link.pause(kDownloadStartMs);
    // A block read: at most five bytes, up to the time-out for the first.
    auto acknowledged = [&](const QByteArray& bytes, int timeoutMs) {
        // portFailed is overwritten by each exchange, so on return it describes the last one made.
        const Reply r =
            link.exchange(bytes, ReplyWait::read(kBlockReplyBytes, timeoutMs, kReplySettleMs));
        d.portFailed = r.portFailed;
        return !r.portFailed && replySucceeded(r.bytes);
    };
    for (int i = 0; i < count; ++i) {
        // Both are set before anything is sent, so each early return below already carries the
        // right position. If the header of the third block is refused, i is 2: failedBlock is 2
        // and blocksWritten is 2, for blocks 0 and 1.
        d.failedBlock = i;
        d.blocksWritten = i;
        if (interrupted && interrupted()) {
            d.interrupted = true;
            return d;
        }
        link.pause(kBlockPauseMs);
        const QByteArray data = block(image, i);
        // Set ahead of the exchange and cleared once the header is acknowledged, so a failure of
        // the block itself, or a stop before the next block, leaves it false.
        d.headerFailed = true;
        if (!acknowledged(CMDDownlaodInfo(data.size(), blockSum(data)), kHeaderReadTimeoutMs))
            return d;
        d.headerFailed = false;
        link.pause(kBlockPauseMs);
        if (!acknowledged(data, kBlockReadTimeoutMs))
            return d;
        if (progress)
            progress(progressAfterBlock(i, count));
    }
    d.failedBlock = -1;
    d.blocksWritten = count;
    d.ok = true;
    return d;
}

// An empty frame list returns with ok false and item 0, before anything is sent.
Information writeInformation(FrameLink& link, int imageType, const QByteArray& dataImage)
{
    using namespace bootloader;
    const FrameLink::Hold hold = link.hold();
    Information info;
    const QList<QByteArray> frames = informationFrames(imageType, dataImage);
    if (frames.isEmpty())
        return info;
    link.pause(kBeforeInfoMs);
    for (int i = 0; i < frames.size(); ++i) {
        if (i == 1)
            link.pause(kBetweenInfoMs); // item 3 follows item 2 at once
        // Set before the exchange, so on failure it names the item that was refused or not
        // answered.
        info.item = i + 1;
        const Reply r = link.exchange(frames.at(i), kAck);
        if (r.portFailed) {
            info.portFailed = true;
            return info;
        }
        if (!replySucceeded(r.bytes))
            return info;
    }
    info.ok = true;
    return info;
}

bool exitBootloader(FrameLink& link)
{
    return !link.exchange(bootloader::CMDExitBL(), ReplyWait::none()).portFailed;
}

namespace {
// For failures before the erase: the block counts stay 0 and erased stays false. Later failures go
// through failedHere in run(), which keeps the progress made.
Result failed(const QString& step, bool portFailed, int block = -1)
{
    Result r;
    r.failedStep = step;
    r.portFailed = portFailed;
    r.failedBlock = block;
    return r;
}
} // namespace

Result run(FrameLink& link, int imageType, const QByteArray& image, const QByteArray& dataImage,
           const Options& options)
{
    using namespace bootloader;
    auto progress = [&options](int percent) {
        if (options.progress)
            options.progress(percent);
    };
    if (!firmwareimage::writable(imageType, image))
        return failed(QStringLiteral("image check"), false);

    // Entry.
    progress(0);
    if (options.entry == Entry::Application) {
        const Step s = enterFromApplication(link, options.target);
        if (!s.succeeded()) {
            Result r = failed(QStringLiteral("entry"), s.portFailed);
            r.severalDrivers = s.severalDrivers;
            return r;
        }
    } else {
        if (!knock(link))
            return failed(QStringLiteral("entry"), true);
        if (options.askPowerCycle)
            options.askPowerCycle(fwmsg::waitPowerOn);
        const Step s = awaitBootloader(link, options.powerTimeoutMs, options.interrupted);
        if (!s.succeeded()) {
            Result r = failed(QStringLiteral("entry"), s.portFailed);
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

    const Step erased = erase(link, imageType);
    if (!erased.succeeded())
        return failedHere(QStringLiteral("erase"), erased.portFailed);
    state.erased = true;

    const Download d = downloadBlocks(link, image, progress, options.interrupted);
    state.blocksWritten = d.blocksWritten;
    if (!d.ok) {
        Result r = failedHere(
            (d.headerFailed ? QStringLiteral("block %1 header") : QStringLiteral("block %1"))
                .arg(d.failedBlock),
            d.portFailed, d.failedBlock);
        r.interrupted = d.interrupted;
        return r;
    }

    const Information info = writeInformation(link, imageType, dataImage);
    if (!info.ok)
        return failedHere(QStringLiteral("information %1").arg(info.item), info.portFailed);

    // A new bootloader only counts once it answers after a power cycle.
    if (imageType == firmwareimage::kBootloaderImage) {
        if (!knock(link))
            return failedHere(QStringLiteral("bootloader check"), true);
        if (options.askPowerCycle)
            options.askPowerCycle(fwmsg::powerCycleDriver);
        const Step s = awaitPowerCycle(link, options.powerTimeoutMs, options.interrupted);
        if (!s.succeeded()) {
            Result r = failedHere(QStringLiteral("bootloader check"), s.portFailed);
            r.interrupted = options.interrupted && options.interrupted();
            return r;
        }
    }

    // Exit from update mode; the driver says nothing the tool relies on.
    if (!exitBootloader(link))
        return failedHere(QStringLiteral("exit"), true);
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

// The tests follow the order of the update, each relying on the earlier ones having returned. The
// step names must match those set in run(), so a name changed there has to change here too.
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
    // Recognizes a failed download by its counts, not its step name, which varies with the block
    // number and the header suffix.
    if (r.blocksWritten < r.blockCount)
        return QStringLiteral("%1 erased, %2 of %3 blocks written; %4")
            .arg(regionName(imageType))
            .arg(r.blocksWritten)
            .arg(r.blockCount)
            .arg(waits);
    // Turns a step such as "information 2" into "information item 2" for the message.
    if (r.failedStep.startsWith(QLatin1String("information")))
        return QStringLiteral("%1 erased, all %2 blocks written, %3 not written; %4")
            .arg(regionName(imageType))
            .arg(r.blockCount)
            .arg(QString(r.failedStep)
                     .replace(QStringLiteral("information"), QStringLiteral("information item")))
            .arg(waits);
    if (r.failedStep == QLatin1String("bootloader check"))
        return QStringLiteral("the new bootloader is written, but did not answer after the "
                              "power cycle");
    return QStringLiteral("the new image is written; the driver still waits in its bootloader "
                          "(switch it off and on to start it)");
}

// True for a failure in the erase, a block or an information item. After a failed bootloader check
// or exit the image is already written, so repeating the update is not the answer.
bool againFinishes(const Result& r)
{
    if (r.ok || r.failedStep == QLatin1String("entry") ||
        r.failedStep == QLatin1String("image check"))
        return false;
    return r.failedStep != QLatin1String("bootloader check") &&
           r.failedStep != QLatin1String("exit");
}

} // namespace fwsequence
