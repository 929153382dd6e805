#pragma once

#include "protocol/dali/driveroperations.h"
#include "protocol/link/framelink.h"

#include <QVector>

// Finds the control gear on the DALI bus by short address: QUERY CONTROL
// GEAR PRESENT to each address 0..63 in turn, one frame exchange each; then
// QUERY MISSING SHORT ADDRESS to all, which only drivers without a short
// address answer (they answer no address of the 64).
namespace driverops {

// How one reply to QUERY CONTROL GEAR PRESENT reads: no answer byte (or no
// reply at all) is nobody; a tool status 1 with the answer 0xFF is one
// driver; anything else is a collision of several.
enum class PresenceReply
{
    None,
    Present,
    Several
};

struct GearPresence
{
    enum Kind
    {
        Present, // a clean "yes" (answer 0xFF)
        Several  // something came back, but not a clean yes: several drivers answered
    };
    int address = 0;
    Kind kind = Present;
};

struct ScanResult
{
    TransferResult::Outcome outcome = TransferResult::Done;
    int addressesDone = 0;          // addresses asked
    QVector<GearPresence> answered; // in address order; addresses that stayed silent are left out
    // Drivers without a short address answered QUERY MISSING SHORT ADDRESS
    // (a clean yes, or several at once); false too when the scan stopped
    // before it was asked.
    bool unaddressed = false;
    // How QUERY MISSING SHORT ADDRESS was answered: by nobody, by one driver
    // (a clean yes) or by several at once (the query cannot tell how many).
    PresenceReply unaddressedReply = PresenceReply::None;

    bool ok() const { return outcome == TransferResult::Done; }
    // The addresses with a clean answer or several answers, in order.
    QVector<int> addresses() const;
};

// Scans the bus. Each address holds the port for its own exchange only, so
// other operations may run between two addresses. Progress is (addresses
// done, 64); cancelling stops before the next address (and before the
// question to the drivers without an address). A port failure ends the scan
// with outcome Failed and what was found so far.
ScanResult scanBus(FrameLink& link, const Control& control = {});

// How one reply reads (see PresenceReply).
PresenceReply classifyPresenceReply(const QByteArray& reply);

} // namespace driverops
