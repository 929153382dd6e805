#pragma once

#include "uart_drv/driveroperations.h"

#include <QString>

namespace cli {

// The one line that reports a failed transfer: operation, bank, location and why.
QString transferFailure(const QString& operation, const driverops::TransferResult& r);

// The line of one verification difference.
QString differenceLine(const driverops::Difference& d);

} // namespace cli
