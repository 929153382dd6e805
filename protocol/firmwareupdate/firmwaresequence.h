#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/link/framelink.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The firmware update, once, for the firmware dialog and the command line:
// entry into the bootloader, erase of the image's region, the 512-byte
// blocks, the three information items, for a new bootloader the check after a
// power cycle, and the exit from update mode. Each step is a function on a
// link and holds it for its own exchanges; the user's part (the dialog's
// buttons and boxes, the command line's prompt) comes between the steps, or
// through the callbacks of run().
//
// The check after a power cycle (power-up entry, a new bootloader) follows
// one rule: CMDEnterBL and CMDCheckMode, repeated every 0.3 s while the
// bootloader stays silent, within a window that opens once the power is
// known to be back; any answer ends it. The dialog knows it from the
// operator's OK and keeps a window of nothing: one check right after the OK.
// The command line, which has no OK, first waits for the bootloader to stop
// answering (switched off), then gives it the rest of --power-timeout.
namespace fwsequence {

// A step's exchange with the bootloader.
struct Step
{
    bool portFailed = false;
    QByteArray reply; // what came back (a failed reply may be empty)
    // The entry's bootloader request, a broadcast, was answered by several
    // drivers at once (their echoes collided).
    bool severalDrivers = false;
    bool succeeded() const;
};

// CMDEnterBL as a knock, without a flush and without a reply read; with
// pauseBeforeMs the link is held that long before it (after the bootloader
// request, nothing may come between the two).
bool knock(FrameLink& link, int pauseBeforeMs = 0);

// The bootloader request of an application-mode entry: the request value to
// memory bank 8, location 8 of the target (its status is not looked at: the
// check decides), then 0.1 s and the first knock. False when the port failed.
// `severalDrivers`, when given, tells whether a broadcast request met several
// drivers answering at once.
bool requestBootloader(FrameLink& link, DaliTarget target = {}, bool* severalDrivers = nullptr);

// CMDEnterBL, 0.1 s, flush, CMDCheckMode and one look at the reply 0.2 s
// later: the check of every entry.
Step enterAndCheck(FrameLink& link);

// The whole application-mode entry: requestBootloader, the second until the
// next knock (the link free meanwhile), enterAndCheck.
Step enterFromApplication(FrameLink& link, DaliTarget target = {});

// The check after a power cycle: enterAndCheck, then again every 0.3 s while
// nothing answers, until the time is up or `interrupted` says stop (a time of
// 0: one check). The last check's outcome.
Step awaitBootloader(FrameLink& link, int timeoutMs, const std::function<bool()>& interrupted = {});
// For the command line: first until the bootloader stops answering (the
// driver is switched off), then awaitBootloader, all within the time.
Step awaitPowerCycle(FrameLink& link, int timeoutMs, const std::function<bool()>& interrupted = {});

// Flush, CMDEraseFlash with the image's region, and up to 1 s for the reply.
Step erase(FrameLink& link, int imageType);

// The block download: for each 512-byte block a header with its size and
// sum, then the block, each acknowledged. `progress` hears the percent after
// each block (at most 98); `interrupted` is asked before each block.
struct Download
{
    bool ok = false;
    int failedBlock = -1;      // where it stopped (-1: none failed)
    bool headerFailed = false; // the block's header, not the block, failed
    bool portFailed = false;
    bool interrupted = false; // `interrupted` said stop before failedBlock
    int blocksWritten = 0;    // blocks acknowledged
    int blockCount = 0;
};
Download downloadBlocks(FrameLink& link, const QByteArray& image,
                        const std::function<void(int percent)>& progress = {},
                        const std::function<bool()>& interrupted = {});

// The three information items from the data image, after a download: 0.2 s,
// item 1, 0.1 s, item 2, item 3 at once; each waits up to 1 s for its reply.
struct Information
{
    bool portFailed = false;
    bool ok = false;
    int item = 0; // the last item sent, from 1 (the failed one when not ok)
};
Information writeInformation(FrameLink& link, int imageType, const QByteArray& dataImage);

// Flush and CMDExitBL; no reply is read. False when the port failed.
bool exitBootloader(FrameLink& link);

enum class Entry
{
    Application, // the running firmware is asked through bank 8, location 8
    PowerUp      // the bootloader is caught right after the driver is switched on
};

struct Options
{
    Entry entry = Entry::Application;
    // Wait for a power cycle, in the link's time: the operator is told to
    // wait 30 s with the driver off, and needs time to switch it.
    int powerTimeoutMs = 90000;
    // Told when the operator must switch the driver off and on.
    std::function<void(const QString& text)> askPowerCycle;
    // Percent 0..100 as the update goes on.
    std::function<void(int percent)> progress;
    // Asked before each block and while waiting for a power cycle; true
    // stops the update there.
    std::function<bool()> interrupted;
    // The driver on the bus that the bootloader request goes to.
    DaliTarget target;
};

struct Result
{
    bool ok = false;
    QString failedStep; // "entry", "erase", "block N", "information N", "bootloader check", "exit"
    int failedBlock = -1;
    bool portFailed = false;     // the port failed (unplugged) rather than the driver refusing
    bool interrupted = false;    // stopped between two blocks, or while waiting, on request
    bool severalDrivers = false; // the entry failed, and several drivers answered its request
    // How far it got: the image's region erased (its old image gone), and
    // the blocks acknowledged of all the image's blocks.
    bool erased = false;
    int blocksWritten = 0;
    int blockCount = 0;
};

// The whole update of `image` (firmwareimage::kApplicationImage or
// kBootloaderImage) with the information items taken from `dataImage`, for
// the command line.
Result run(FrameLink& link, int imageType, const QByteArray& image, const QByteArray& dataImage,
           const Options& options);

// What an update that did not finish left in the driver, for people: "the
// application region erased, 11 of 92 blocks written; the driver waits in its
// bootloader". Empty for a finished update.
QString driverState(const Result& r, int imageType);
// Whether running the same update again finishes it: the driver waits in
// its bootloader, where the entry finds it without a power cycle.
bool againFinishes(const Result& r);

} // namespace fwsequence
