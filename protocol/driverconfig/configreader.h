#pragma once

#include "driverconfig.h"

#include <QByteArray>
#include <QStringList>

namespace driverconfig {

struct ReadResult
{
    DriverConfig config;
    // One line per error, each starting with its place in dotted form with
    // indexes ("constantLumen.curve[3].kHours: ..."); empty when the document
    // can be written.
    QStringList errors;
    bool ok() const { return errors.isEmpty(); }
};

// Strict reader of a document (JSON, UTF-8): refuses unknown keys, a key
// repeated in one object, wrong types, values a write does not accept
// (percentages take one decimal place at most), falling kHours, a curve that
// is not eight points, steps that are not five, steps without a mode, and a
// missing or unknown format or version, and in the dali group values the
// gear does not take (see dalidocument.h). Reports every error at once. The
// `identity` group of a document read from a driver must be an object and is
// ignored.
ReadResult parseDocument(const QByteArray& json);

} // namespace driverconfig
