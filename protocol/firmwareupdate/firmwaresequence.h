#pragma once

#include "protocol/uart_drv/dalitarget.h"

#include "protocol/uart_drv/seriallink.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The whole firmware update as one synchronous sequence, for a thread that
// may block on the port (the command line): entry into the bootloader,
// erase of the image's region, the 512-byte blocks, the three information
// items, for a new bootloader the check after a power cycle, and the exit
// from update mode. Each step holds the port for its whole exchange.
namespace fwsequence {

enum class Entry
{
    Application, // the running firmware is asked through bank 8, location 8
    PowerUp      // the bootloader is caught right after the driver is switched on
};

struct Options
{
    Entry entry = Entry::Application;
    int powerTimeoutMs = 30000; // wait for a power cycle (real milliseconds)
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
    bool portFailed = false;  // the port failed (unplugged) rather than the driver refusing
    bool interrupted = false; // stopped between two blocks on request
    // How far it got: the image's region erased (its old image gone), and
    // the blocks acknowledged of all the image's blocks.
    bool erased = false;
    int blocksWritten = 0;
    int blockCount = 0;
};

// What an update that did not finish left in the driver, for people: "the
// application region erased, 11 of 92 blocks written; the driver waits in its
// bootloader". Empty for a finished update.
QString driverState(const Result& r, int imageType);
// Whether running the same update again finishes it: the driver waits in
// its bootloader, where the entry finds it without a power cycle.
bool againFinishes(const Result& r);

// Runs the update of `image` (firmwareimage::kApplicationImage or
// kBootloaderImage) with the information items taken from `dataImage`.
Result run(SerialLink& port, int imageType, const QByteArray& image, const QByteArray& dataImage,
           const Options& options);

// The block download, in the caller's turn on the port: for each 512-byte
// block a header with its size and sum, then the block, each acknowledged.
// `progress` hears the percent after each block (at most 98); `interrupted`
// is asked before each block.
struct Download
{
    bool ok = false;
    int failedBlock = -1;      // where it stopped (-1: none failed)
    bool headerFailed = false; // the block's header, not the block, failed
    bool portFailed = false;
    bool interrupted = false;  // `interrupted` said stop before failedBlock
    int blocksWritten = 0;     // blocks acknowledged
    int blockCount = 0;
};
Download downloadBlocks(SerialLink& port, const QByteArray& image,
                        const std::function<void(int percent)>& progress = {},
                        const std::function<bool()>& interrupted = {});

// Individual steps, each true when the driver acknowledged it.
bool enterFromApplication(SerialLink& port, QByteArray& checkReply, DaliTarget target = {});
// Sends CMDEnterBL, then CMDCheckMode; the reply to the check.
bool enterAndCheck(SerialLink& port, QByteArray& checkReply);
// Repeats enterAndCheck until the bootloader answers, the time is up or
// `interrupted` says stop.
bool waitForBootloader(SerialLink& port, int timeoutMs,
                       const std::function<bool()>& interrupted = {});
// With the bootloader answering: waits until it stops answering (the driver
// is switched off), then until it answers again (switched on), within the
// time.
bool waitForPowerCycle(SerialLink& port, int timeoutMs,
                       const std::function<bool()>& interrupted = {});

} // namespace fwsequence
