#pragma once

#include "protocol/dali/busscan.h"
#include "protocol/dali/driveridentity.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/dali/settingstransfer.h"
#include "protocol/link/framelink.h"

#include <QVector>

#include <optional>

// What a bus holds, for the report an installer hands over: the scan (every
// short address 0..63, then QUERY MISSING SHORT ADDRESS), then for each
// address where one driver answers its random address (QUERY RANDOM ADDRESS
// H, M and L), its whole identity (memory bank 0 and QUERY DEVICE TYPE,
// PHYSICAL MINIMUM and VERSION NUMBER, see driveridentity.h) and its
// standard DALI settings (levels, fade, groups, scenes: dalisettings::readAll,
// which every DALI driver answers, with or without bank 0). An address
// where several drivers answer is listed as shared and asked nothing more:
// their answers would collide into values none of them holds.
namespace driverops {

struct SurveyedDriver
{
    int address = 0;
    bool shared = false; // several drivers answer at this address
    // QUERY RANDOM ADDRESS H, M, L; none when shared or not answered cleanly.
    std::optional<quint32> randomAddress;
    IdentityRead identity; // SeveralDrivers when shared
    // The standard DALI settings (valid when dali.outcome.ok()).
    dalisettings::ReadResult dali;
};

struct BusSurvey
{
    TransferResult::Outcome outcome = TransferResult::Done;
    ScanResult scan;
    QVector<SurveyedDriver> drivers; // by address
    // How QUERY MISSING SHORT ADDRESS was answered (nobody, one, several).
    PresenceReply unaddressed = PresenceReply::None;

    bool ok() const { return outcome == TransferResult::Done; }
};

// The scan and then each driver. Progress: the scan's addresses (of 64), then
// 64 + the drivers done (of 64 + drivers found). Cancelling stops before the
// next address or driver; a port failure ends the survey (Failed) with what
// was found so far.
BusSurvey surveyBus(FrameLink& link, AccessMode mode = AccessMode::PerLocation,
                    const Control& control = {});

} // namespace driverops
