#pragma once

#include "protocol/dali/dalitarget.h"
#include "protocol/dali/driveroperations.h"
#include "protocol/dali/memoryburst.h"
#include "protocol/link/framelink.h"

#include <QString>

#include <optional>

// The driver's identity: memory bank 0 of IEC 62386-102, which every DALI-2
// control gear has and nothing ever writes (it is read only), and three
// queries.
//
// Bank 0 is read from location 0x02 (the last accessible bank) to 0x1A (the
// unit index), 25 locations, with the per-location sequence or one burst:
// DTR1 := 0, DTR0 := 2 and 25 READ MEMORY LOCATION. A burst of a bank that
// nothing writes needs no QUERY CONTENT DTR0: a driver that does not move
// DTR0 on answers location 2 every time, so a burst that reads all 25 as one
// value is read again location by location (a real bank 0 never holds one
// value throughout; if one did, the second reading only costs time). Then
// QUERY DEVICE TYPE and QUERY PHYSICAL MINIMUM, to the target, in mode 3, and
// QUERY VERSION NUMBER where bank 0 was not read: its answer is bank 0's
// location 0x16 (IEC 62386-102), taken from there when it was.
//
// A broadcast first asks QUERY CONTROL GEAR PRESENT and reads nothing unless
// exactly one driver answers (several answers collide into values nobody
// has). An addressed read whose first location stays silent asks it
// afterwards, to tell a driver without bank 0 from an empty address. An
// identity is never pieced together: a bank 0 that fails at any location
// gives none.
namespace driverops {

namespace bank0 {
constexpr int kBank = 0;
constexpr int kLastBank = 0x02;
constexpr int kGtin = 0x03;                 // 6 bytes, most significant first
constexpr int kFirmware = 0x09;             // major, minor
constexpr int kIdentificationNumber = 0x0B; // 8 bytes, most significant first
constexpr int kHardware = 0x13;             // major, minor
constexpr int kVersion101 = 0x15;
constexpr int kVersion102 = 0x16;
constexpr int kVersion103 = 0x17;
constexpr int kControlDeviceUnits = 0x18;
constexpr int kControlGearUnits = 0x19;
constexpr int kUnitIndex = 0x1A;
constexpr int kFirst = kLastBank;
constexpr int kCount = kUnitIndex - kFirst + 1; // 25
// A version byte: major in the upper six bits, minor in the lower two;
// 0xFF: that part is not implemented.
constexpr int kNotImplemented = 0xFF;
} // namespace bank0

// What bank 0 holds.
struct Bank0
{
    int lastBank = 0;
    quint64 gtin = 0; // 48 bits
    int firmwareMajor = 0;
    int firmwareMinor = 0;
    quint64 identificationNumber = 0; // 64 bits
    int hardwareMajor = 0;
    int hardwareMinor = 0;
    int version101 = bank0::kNotImplemented; // version bytes as stored
    int version102 = bank0::kNotImplemented;
    int version103 = bank0::kNotImplemented;
    int controlDeviceUnits = 0;
    int controlGearUnits = 0;
    int unitIndex = 0;
};

struct IdentityRead
{
    enum Outcome
    {
        Read,           // bank 0 read whole
        NoBank0,        // the driver answers, but not at bank 0: it has no identity
        NoDriver,       // nobody answers (at the address, or on the bus)
        SeveralDrivers, // a broadcast that several drivers answered
        Failed,         // bank 0 or a query failed (transfer says where and why)
        Cancelled
    };
    Outcome outcome = Failed;
    Bank0 bank;              // valid when outcome is Read
    TransferResult transfer; // the bank 0 read
    // The queries' answers, -1 for none (not asked, or no answer).
    int deviceType = -1;
    int physicalMinimum = -1;
    int versionNumber = -1;
    // Only what names the unit and its kind was read (a whole bus's check,
    // see busidentity.h): bank 0 up to the hardware version and the device
    // type; the IEC versions, the units and the other two queries are not
    // known.
    bool unitFieldsOnly = false;

    bool ok() const { return outcome == Read; }
};

// Reads the identity of the target (the frames above). Progress counts bank
// 0's locations; cancelling stops before the next one.
IdentityRead readIdentity(FrameLink& link, DaliTarget target = {},
                          AccessMode mode = AccessMode::PerLocation, const Control& control = {});

// What bank 0's locations read (by cell) stand for; a location not read counts 0.
Bank0 bank0Of(const MemoryValues& values);

// "1.2": a major and minor version.
QString versionText(int major, int minor);
// A version byte as "2.0", or nothing when it is 0xFF (not implemented).
std::optional<QString> versionByteText(int byte);

// Why there is no identity, for people ("the driver has no identity: it does
// not answer memory bank 0"); empty when it was read.
QString identityFailureText(const IdentityRead& r, DaliTarget target = {});

} // namespace driverops
