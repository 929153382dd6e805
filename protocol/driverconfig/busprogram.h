#pragma once

#include "protocol/dali/busread.h"
#include "protocol/dali/driveridentity.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/dali/settingstransfer.h"
#include "protocol/dali/standardsettings.h"
#include "protocol/link/framelink.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// One document into every driver of a bus, fast: the job of `novira-cli
// write --address all` and the DALI bus window's "Program all…".
//
// 1. identity: the unit identity of every driver by its short address
//    (readUnitIdentities: bank 0's unit fields and QUERY DEVICE TYPE), and
//    the check that each is of this family (driverfamily.h). One driver that
//    is not refuses the bus: nothing is written to any.
// 2. write: the document to every driver at once (writeCellsToAll:
//    broadcast, the collided answers of several drivers taken as sent), in
//    bursts or location by location.
// 3. verify: every driver read back by its address (readCellsOfEach, the
//    selection shared); in a burst a location that reads back different is
//    read again with the three-frame read before it counts.
// 4. rewrite: a driver that does not hold a location of the document gets
//    what it does not hold written again by its address (RECALL MAX LEVEL
//    only for a current), then read back; location by location for a driver
//    that does not move DTR0 on.
// 5. dali: a document with a dali group (the standard DALI settings) has
//    them sent to every driver at once (DTR0 and the configuration
//    commands by broadcast), then each driver read back by its address and
//    sent again, by its address, the settings it does not hold
//    (dalisettings::writeSettings, changed only). Step 1 has planned the
//    group for each driver already: a minimum below one driver's physical
//    minimum, or a level it would clamp, refuses the bus before anything is
//    written.
//
// The addresses are those the scan heard one driver at, each. On a bus that
// also has drivers sharing an address, or drivers without one, a broadcast
// would reach drivers that cannot be read back: there (together false)
// steps 2 to 4 are, driver by driver, a write by its address and its read
// back, as for one driver.
namespace driverops {

struct BusDriverResult
{
    enum Outcome
    {
        Verified,    // read back after the write, it held every location
        Rewritten,   // what it did not hold was written again by address and read back right
        Differs,     // it still holds locations otherwise after that (differences)
        Failed,      // a step of its own failed (failedStep, failure)
        Cancelled,   // stopped before its outcome was known
        NotOfFamily, // not of this family (familyMismatch): the bus was refused
        DaliRefused, // the dali group cannot be written as it is (daliFailure): the bus was refused
        NotWritten   // the job ended before the write (another driver refused, a failure)
    };
    int address = -1;
    IdentityRead identity;
    Outcome outcome = NotWritten;
    QString familyMismatch;
    QVector<MemoryWrite> rewritten; // sent again by its address (in the document's order)
    int writtenByAddress = 0;       // locations written by its address (and echoed)
    QVector<Difference> differences;
    // The dali group: sent again by its address, still differing, or the
    // outcome that ended it (DaliRefused, or Failed at "DALI settings").
    QVector<dalisettings::Command> daliRewritten;
    QVector<dalisettings::Difference> daliDifferences;
    dalisettings::Outcome daliFailure;
    QString failedStep; // "identity", "write", "verify read", "write again", "verify again",
                        // "DALI settings"
    TransferResult failure;
    bool dtr0Stays = false; // it does not move DTR0 on: read and written again location by location
    int retries = 0;        // its locations tried again (Control::retries), all told
    qint64 doneAtMs = 0;    // the link's time from the job's start to its outcome

    bool ok() const { return outcome == Verified || outcome == Rewritten; }
};

struct BusProgramResult
{
    enum Outcome
    {
        Done,      // every driver has its outcome (Verified, Rewritten, Differs or Failed)
        Refused,   // a driver is not of this family, its identity failed, or it cannot take
                   // the dali group: nothing written
        Failed,    // the port failed, or the tool stayed silent in the broadcast
        Cancelled, // stopped
    };
    Outcome outcome = Done;
    QVector<BusDriverResult> drivers; // in the order of the addresses
    TransferResult broadcast;         // the write to every driver
    // Frames sent and the link's time of each phase: identity, write, verify,
    // rewrite, dali.
    struct Phase
    {
        QString name;
        int frames = 0;
        qint64 ms = 0;
    };
    QVector<Phase> phases;
};

struct BusProgramOptions
{
    AccessMode mode = AccessMode::PerLocation;
    // Write every driver at once (broadcast), or each by its address in turn.
    bool together = true;
    // The document's dali group, when it holds a setting.
    std::optional<dalisettings::StandardSettings> dali;
    Control control; // progress in locations within a phase; cancelled between locations
    // Drivers read while the link is held (see busread.h): the command line,
    // with the port to itself, takes the whole bus.
    int driversPerHold = kDriversPerHold;
    // A phase begins ("identity", "write", "verify", "rewrite", "dali").
    std::function<void(const QString& phase)> phaseStarted;
};

BusProgramResult programBus(FrameLink& link, const QVector<int>& addresses,
                            const QVector<MemoryWrite>& writes, const BusProgramOptions& options);

} // namespace driverops
