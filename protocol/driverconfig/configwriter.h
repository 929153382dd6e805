#pragma once

#include "driverconfig.h"

#include <QByteArray>

namespace driverconfig {

// The document of a configuration (indented JSON, UTF-8, newline at the end):
// the groups it holds and nothing else. A timer mode code that no mode writes
// is given as its number.
QByteArray writeDocument(const DriverConfig& config);

} // namespace driverconfig
