#pragma once

#include "driverconfig.h"
#include "protocol/dali/memorycell.h"

#include <QVector>

// Where the settings of a configuration live in the driver's memory banks,
// and in which order they go over the wire.
namespace driverconfig {

// The cells of the basic settings and the currents, for everyone who reads
// or writes them one by one (the main window's buttons too).
namespace cells {
constexpr MemoryCell kAddressMode{8, 4};
constexpr MemoryCell kBusPower{201, 6};
constexpr MemoryCell kTriggerPoint{4, 11};
constexpr MemoryCell kTriggerPointPlus10{4, 13}; // the trigger point + 10
constexpr int kTriggerPointOffset = 10;
constexpr int kCurrentBank = 3;
// Location of a channel's high byte (channel 1..3); its low byte follows.
constexpr int currentHighLocation(int channel)
{
    return 3 * channel + 1;
}
} // namespace cells

// The writes of a (valid) document, in order: address mode, bus power,
// trigger point (11, then 13 = value + 10), currents ch1, ch2, ch3 (high, then
// low byte; RECALL MAX LEVEL before the first), constant lumen (flag, then the
// curve in the add-on dialog's order), timer dim (mode, then the parameters in
// the add-on dialog's order). Only what the document holds.
QVector<MemoryWrite> documentWrites(const DriverConfig& config);

// Every location a full read takes, in order: address mode, bus power,
// trigger point, the three currents, the lumen flag, the whole curve (hour
// point 1 included), the operating time, the timer mode and its parameters.
QVector<MemoryCell> readCells();

// The configuration that the values of readCells() stand for. Values are
// reported as the driver holds them (also where a write would refuse them).
DriverConfig configFromMemory(const MemoryValues& values);

} // namespace driverconfig
