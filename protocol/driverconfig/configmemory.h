#pragma once

#include "driverconfig.h"
#include "protocol/uart_drv/memorycell.h"

#include <QVector>

// Where the settings of a configuration live in the driver's memory banks,
// and in which order they go over the wire.
namespace driverconfig {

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
