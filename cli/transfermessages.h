#pragma once

#include "protocol/dali/driveroperations.h"
#include "protocol/dali/settingstransfer.h"
#include "protocol/driverconfig/configsettings.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace cli {

// The one line that reports a failed transfer: operation, bank, location and
// why; after a broadcast that several drivers answered, how to reach one.
QString transferFailure(const QString& operation, const driverops::TransferResult& r);

// The one line that reports a transfer of the standard DALI settings that
// did not succeed: operation, the frame it stopped at and why.
QString daliFailure(const QString& operation, const dalisettings::Outcome& o);

// The line after a burst read that found the driver does not move DTR0 on:
// what was done about it.
enum class Dtr0Stays
{
    Read,               // the read went on location by location
    WrittenPerLocation, // changed-only: read so, then written and verified so
    Compared,           // verify: compared location by location
    WrittenFromThere    // a burst write: written so from `at` on, and verified so
};
QString dtr0StaysNote(Dtr0Stays then = Dtr0Stays::Read, const MemoryCell& at = {});

// What a closing line adds about the locations tried again: "; 1 retry",
// "; 3 retries", nothing when there were none.
QString retriesText(int retries);

// The line of one verification difference.
QString differenceLine(const driverops::Difference& d);

// The line of one setting that the driver holds otherwise than the document:
// "outputCurrent.ch1: driver 1200 mA, document 1000 mA (bank 3 location 4:
// driver 4, document 3; ...)".
QString settingDifferenceLine(const driverconfig::SettingComparison& c);

// What a write that stopped (failed or interrupted) left in the driver, by
// setting of the document, in the document's words.
struct WriteState
{
    QStringList written;       // every byte of it written (and echoed)
    QStringList partlyWritten; // some of its bytes new, the others old
    QStringList notWritten;    // its old values kept
};
WriteState writeState(const QVector<MemoryWrite>& writes, int done);

// "addressMode, constantLumen.curve[0..7], timerDim.mode": indexed settings
// in a row are named once with their range.
QString settingsText(const QStringList& settings);

// The lines a person reads after a write stopped: the settings that hold
// new and old values, where it stopped, and that the same command finishes
// the job (after a broadcast that several drivers answered: that they are
// written by address instead).
QStringList writeStateLines(const QString& operation, const driverops::TransferResult& r,
                            const QVector<MemoryWrite>& writes);
// The same for the log: {"written": [...], "partly_written": [...], "not_written": [...]}.
QJsonObject writeStateJson(const WriteState& state);

} // namespace cli
