#pragma once

#include "protocol/dali/driveroperations.h"
#include "protocol/link/framelink.h"

#include <QMap>
#include <QString>
#include <QVector>

// Commissioning a DALI bus (IEC 62386-102): giving short addresses to the
// drivers by their random addresses, showing which luminaire is which by
// flashing its lamp, and changing or deleting a short address.
//
// Every frame is one exchange on the link, with the pace and reply handling
// of every tool frame, and takes a turn of its own: other operations may go
// between two frames. A frame that expects no answer (modes 1 and 2) must be
// taken by the tool (status 1), or the operation fails. For COMPARE and
// VERIFY SHORT ADDRESS any answer counts as yes, a clean 0xFF and a
// collision alike (several answers at once, whatever the tool reports for
// it); only no answer is no. The commands DALI wants twice (INITIALISE,
// RANDOMISE, STORE DTR AS SHORT ADDRESS) go as the tool's pair: the frame
// with mode 2, then with mode 1.
namespace commissioning {

constexpr int kAddresses = 64; // short addresses 0..63

enum class Mode
{
    Extend,   // drivers without a short address get the lowest free ones
    Readdress // every driver loses its address; the bus is numbered again from 0
};

struct Options
{
    Mode mode = Mode::Extend;
    bool dryRun = false; // find and list the random addresses, program nothing
    // progress(addresses given, 64) after each driver; cancelled() before each step.
    driverops::Control control;
};

// A driver found by its random address.
struct Found
{
    quint32 randomAddress = 0;
    int shortAddress = -1; // the address it got; -1 none (dry run, or none left)
    bool shared = false;   // it shared its random address with another (found again apart)
    // It shared this short address with other drivers when the run began
    // and was searched apart from them; -1: not so.
    int separatedFrom = -1;
    // PROGRAM SHORT ADDRESS went out with this address, but neither VERIFY
    // SHORT ADDRESS (asked twice) nor its random address queried there
    // confirmed it; the address is given to nobody else. -1: not so.
    int unconfirmed = -1;
};

struct Result
{
    enum Outcome
    {
        Done,
        Failed,
        Cancelled
    };
    Outcome outcome = Done;
    QVector<Found> drivers;  // in the order they got their addresses
    int leftWithout = 0;     // drivers found for which no address was left
    bool terminated = false; // TERMINATE ended the search (the port still worked)
    bool portFailed = false; // the port failed under it (the connection is lost)
    QString failure;         // what failed, for people

    // Short addresses that several drivers still share: they drew one random
    // address again in every round (kSharedRounds more after the first).
    QVector<int> stillShared;
    // Shared short addresses the run did not separate: a dry run, or it
    // stopped before it got to them.
    QVector<int> notSeparated;
    // The run stopped while the drivers of this shared address had lost it
    // to be searched apart: those not found again have no address. -1: none.
    int takenOff = -1;

    // Drivers with a short address when the run began, by its scan (an
    // address several drivers answer counts two); -1 when the scan did not
    // end. Exact unless several answered one address or drivers without an
    // address answered too.
    int hadAddress = -1;
    bool hadAddressExact = true;
    bool addressesDeleted = false; // readdress: every short address was deleted

    bool ok() const { return outcome == Done; }
    int addressed() const;
    int unconfirmed() const; // drivers whose address was not confirmed
    // Readdress that did not end: drivers whose address was deleted and who
    // got none again (at least this many, unless hadAddressExact).
    int lostAddress() const;
    // The shared addresses separated, each with the addresses of its drivers
    // that have one of their own now (first the one that kept it).
    QMap<int, QVector<int>> separated() const;
};

// Drivers that drew one random address together are given this many more
// rounds of RANDOMISE among themselves.
constexpr int kSharedRounds = 3;

// At most this many drivers are taken from one search before the answers
// count as unreliable (a bus holds 64; more than that are left without an
// address, but not without end).
constexpr int kMostFound = 2 * kAddresses;

// The random-address search. First the bus is scanned (driverops::scanBus):
// the addresses in use, those several drivers share, and how many drivers
// have one. Then TERMINATE, in Extend mode INITIALISE 0xFF (the drivers
// without a short address), in Readdress mode INITIALISE 0x00 and the
// addresses of every driver deleted; RANDOMISE; then, while COMPARE at
// 0xFFFFFF gets an answer, the lowest random address still in the search is
// found by binary search on COMPARE (only the search-address bytes that
// change are sent), and PROGRAM SHORT ADDRESS, VERIFY SHORT ADDRESS and
// WITHDRAW give it the lowest free address.
//
// Then every shared short address A is separated, one after the other:
// those the scan found several drivers answering (Extend mode), and those
// that drivers drawing one random address took together (several answers
// to VERIFY). TERMINATE, INITIALISE 2A+1, RANDOMISE, and once COMPARE shows
// them in the search, A deleted (DTR0 := none, STORE DTR AS SHORT ADDRESS to
// A); the search among them gives the first found A again and each other the
// lowest free address. Drivers that draw one random address again go round
// again, kSharedRounds more times at most; then they stay on their shared
// address (stillShared). A dry run separates nothing (notSeparated).
//
// A VERIFY without answer is asked again, then the random address at A
// (QUERY RANDOM ADDRESS H, M, L) decides. A search whose answers contradict
// themselves (a driver found again below one already withdrawn, three
// drivers in a row not heard at their new address, or more than kMostFound
// drivers) fails. The pairs, and DTR0 with the STORE DTR AS SHORT ADDRESS it
// is for, hold the link: nothing comes between them. TERMINATE ends it
// always, on success, cancel or failure, as long as the port works.
Result commission(FrameLink& link, const Options& options);

// The driver at `address` shows itself: it must answer alone (QUERY CONTROL
// GEAR PRESENT), its level is asked (QUERY ACTUAL LEVEL), then RECALL MAX
// LEVEL and OFF follow each other every quarter of a second (the lamp
// flashes twice a second) for `seconds`, and the level it had is set again
// (DAPC). A driver that answers 255 does not know its level: its lamp is
// left off. Cancelling ends the flashing early; the level is set again then too.
struct Identify
{
    bool ok = false;
    bool cancelled = false;
    bool portFailed = false;
    int level = -1;        // the level it had (255: not known)
    bool restored = false; // that level was set again
    QString failure;
};
constexpr int kLevelNotKnown = 255;
// Where the lamp is after identify, for people: "back at level N", or left
// off when the driver did not know its level.
QString levelAfter(const Identify& r);
Identify identify(FrameLink& link, int address, int seconds,
                  const driverops::Control& control = {});
// Seconds identify flashes when not told.
constexpr int kIdentifySeconds = 10;

// The driver at `from` gets the short address `to` (or none, `to` = -1):
// DTR0 := 2B+1 (or 0xFF), STORE DTR AS SHORT ADDRESS to it; refused when a
// driver answers at `to` already or several answer at `from`; checked
// afterwards (`to` answers, `from` does not). `to` equal to `from` only asks
// who answers there: nothing to do for one driver.
struct Change
{
    enum Outcome
    {
        Done,
        NothingToDo,  // `to` is `from`, and one driver answers there
        TargetInUse,  // a driver answers at `to`
        NoDriver,     // nobody answers at `from`
        Shared,       // several drivers answer at `from`: all of them would change
        NotConfirmed, // sent, but the check afterwards did not show the change
        Failed        // the port failed or the tool refused a frame
    };
    Outcome outcome = Done;
    bool portFailed = false;
    QString text; // for people
    bool ok() const { return outcome == Done || outcome == NothingToDo; }
};
Change changeAddress(FrameLink& link, int from, int to);

} // namespace commissioning
