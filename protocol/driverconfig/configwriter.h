#pragma once

#include "driverconfig.h"

#include <QByteArray>
#include <QJsonObject>

namespace driverconfig {

// The document of a configuration (indented JSON, UTF-8, newline at the end):
// the groups it holds and nothing else. A timer mode code that no mode writes
// is given as its number. A non-empty `identity` is the driver's identity
// group (the reader and a write ignore it: a document read from one driver
// writes into another).
QByteArray writeDocument(const DriverConfig& config, const QJsonObject& identity = {});

} // namespace driverconfig
