#pragma once

#include "driverconfig.h"
#include "protocol/dali/memorycell.h"

#include <QString>
#include <QVector>

#include <functional>

// A configuration document seen as a list of settings, one per row of a
// table: which locations each setting is written to, its value as text, and
// which settings a driver already holds.
namespace driverconfig {

struct Setting
{
    QString name; // place in the document: "outputCurrent.ch2", "constantLumen.curve[3]"
    QVector<MemoryWrite> writes; // the document's writes of this setting, in write order
};

// The settings a document holds, in the order the document is written.
QVector<Setting> documentSettings(const DriverConfig& config);

// The setting a memory cell belongs to, or an empty text for a cell no
// setting uses.
QString settingOfCell(const MemoryCell& cell);

// The value of one setting of a configuration, for people ("1500 mA",
// "10 kh, 90 %", "01:00, 80 %, 2 s").
QString settingText(const DriverConfig& config, const QString& setting);

// The locations to read to compare a document with a driver: every location
// the document writes, once each, in write order. (A document with step
// times also holds the timer mode, so the driver's times are read in the
// time base of its own mode.)
QVector<MemoryCell> comparisonCells(const DriverConfig& config);

// True when the driver (its values of comparisonCells()) already holds every
// byte the setting writes.
bool driverHolds(const Setting& setting, const MemoryValues& driver);

// One setting of a document beside what a driver holds of it.
struct ByteDifference
{
    MemoryCell cell;
    int driver = -1; // -1: not read
    int document = 0;
};
struct SettingComparison
{
    QString setting;
    QString driverText;            // settingText of the driver's values
    QString documentText;          // settingText of the document
    QVector<ByteDifference> bytes; // the setting's bytes the driver holds otherwise
    bool differs() const { return !bytes.isEmpty(); }
};

// Every setting of the document beside the driver (its values of
// comparisonCells()), in the document's order.
QVector<SettingComparison> compareSettings(const DriverConfig& document,
                                           const MemoryValues& driver);

// The writes of the document that belong to the chosen settings, in the
// document's order. RECALL MAX LEVEL goes before the first current that is
// kept, when the current it went before is left out.
QVector<MemoryWrite> writesOf(const QVector<MemoryWrite>& writes,
                              const std::function<bool(const QString& setting)>& keep);

// The writes of the document whose byte the driver (its values of
// comparisonCells()) does not already hold, in the document's order. RECALL
// MAX LEVEL goes before the first current kept, and only when a current
// changes.
QVector<MemoryWrite> changedWrites(const QVector<MemoryWrite>& writes, const MemoryValues& driver);

} // namespace driverconfig
