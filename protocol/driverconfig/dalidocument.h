#pragma once

#include "protocol/dali/standardsettings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

// The document's `dali` group: the standard DALI settings in people's units.
//
//   "dali": {"maxLevel": 254, "minLevel": 1, "powerOnLevel": 254,
//            "systemFailureLevel": "mask", "fadeTime": 0.7, "fadeRate": 44.7,
//            "extendedFadeTime": 0, "groups": [0, 3],
//            "scenes": {"0": 254, "5": 100, "6": null},
//            "physicalMinimum": 1, "actualLevel": 0}
//
// Levels are 0..254 (maximum and minimum 1..254), power-on and system-failure
// level also "mask" (no change). fadeTime is in seconds and fadeRate in steps
// a second, each one of the gear's table (0.7 ... 90.5 s, 2.8 ... 357.8
// steps/s; fadeTime 0: the extended fade time applies); extendedFadeTime in
// milliseconds, 0 or (base 1..16) x (100 ms, 1 s, 10 s, 1 min).
//
// groups as a list is the driver's whole membership: it joins the groups
// listed and leaves every other one. groups as an object from group number
// to true or false joins or leaves the groups named and leaves the others
// as they are. scenes is an object from scene number to level, null taking
// the driver out of the scene; scenes not named are left as they are.
// physicalMinimum and actualLevel are reported by a read and ignored by a
// write.
namespace driverconfig {

// The group, or nothing with one line per error in `errors` ("dali.fadeTime:
// 0.75 is not ...").
std::optional<dalisettings::StandardSettings> readDaliGroup(const QJsonValue& value,
                                                            QStringList& errors);

// The group of a record: what it holds and nothing else (groups as a list
// when all sixteen are known, else as an object).
QJsonObject daliGroupJson(const dalisettings::StandardSettings& settings);

} // namespace driverconfig
