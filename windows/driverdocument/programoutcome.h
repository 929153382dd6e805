#pragma once

#include "protocol/dali/driveroperations.h"
#include "protocol/driverconfig/configsettings.h"

#include <QString>
#include <QVector>

// What became of each setting of a document that was programmed into a
// driver: the text of the table's outcome column.
namespace programoutcome {

// sent: the writes that were sent (in order); written: how the write went;
// verified: the read-back of those writes, or null when it did not run.
// Texts: "written and verified", "failed at bank B, location L",
// "differs at bank B, location L: written W, read back R", "verify failed at
// bank B, location L", "written, not verified", "not written".
QString settingOutcome(const driverconfig::Setting& setting, const QVector<MemoryWrite>& sent,
                       const driverops::TransferResult& written,
                       const driverops::VerifyResult* verified);

// True for an outcome that is not a success (shown in its own colour).
bool isFailure(const QString& outcome);

} // namespace programoutcome
