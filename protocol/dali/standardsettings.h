#pragma once

#include <QString>
#include <QVector>

#include <array>
#include <optional>

// The standard settings every DALI control gear keeps (IEC 62386-102): its
// levels, fade, groups and scenes, as one record. Every setting is optional:
// a record read from a driver holds them all, a record to write holds those
// to be written, and nothing else is sent.
namespace dalisettings {

constexpr int kGroups = 16;
constexpr int kScenes = 16;
constexpr int kMask = 255; // "no change": power-on and system-failure level, a scene
constexpr int kHighestLevel = 254;

struct StandardSettings
{
    std::optional<int> maxLevel;                     // 1..254
    std::optional<int> minLevel;                     // physical minimum..254
    std::optional<int> powerOnLevel;                 // 0..254, or kMask
    std::optional<int> systemFailureLevel;           // 0..254, or kMask
    std::optional<int> fadeTime;                     // the gear's code X, 0..15 (see fadetables.h)
    std::optional<int> fadeRate;                     // the gear's code X, 1..15
    std::optional<int> extendedFadeTimeMs;           // 0, or (base + 1) x multiplier
    std::array<std::optional<bool>, kGroups> groups; // member of group g; unset: left as it is
    std::array<std::optional<int>, kScenes> scenes;  // level 0..254, kMask: not in the scene
    // Read only: what the driver tells, never written.
    std::optional<int> physicalMinimum;
    std::optional<int> actualLevel;
};

// One setting of the record, for lists, messages and comparisons.
struct Setting
{
    enum Kind
    {
        MaxLevel,
        MinLevel,
        PowerOnLevel,
        SystemFailureLevel,
        FadeTime,
        FadeRate,
        ExtendedFadeTime,
        Group, // index: the group
        Scene  // index: the scene
    };
    Kind kind = MaxLevel;
    int index = 0;

    bool operator==(const Setting& o) const { return kind == o.kind && index == o.index; }
    bool operator!=(const Setting& o) const { return !(*this == o); }
};

// "dali.maxLevel", "dali.groups.3", "dali.scenes.12": the setting's place in
// the document.
QString settingName(const Setting& s);

// The value of a setting in a record (a group: 1 member, 0 not), or nothing
// when the record leaves it out; and the same set.
std::optional<int> valueOf(const StandardSettings& record, const Setting& s);
void setValue(StandardSettings& record, const Setting& s, int value);

// Every setting, in the order a write sends them: max and min level, power-on
// and system-failure level, fade time, fade rate, extended fade time, the
// groups 0..15, the scenes 0..15.
QVector<Setting> allSettings();
// The settings the record holds, in that order.
QVector<Setting> settingsOf(const StandardSettings& record);
// Whether it holds any setting to write (the read-only values do not count).
bool holdsSetting(const StandardSettings& record);

// The value for people: "254", "mask", "0.7 s", "44.7 steps/s", "1.5 s",
// "member", "not a member", "level 200", "not in the scene".
QString valueText(const Setting& s, int value);

// The record with every setting of `update` put over those of `base`.
StandardSettings merged(const StandardSettings& base, const StandardSettings& update);

} // namespace dalisettings
