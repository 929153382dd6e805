#include "protocol/dali/standardsettings.h"

#include "protocol/dali/fadetables.h"

namespace dalisettings {

namespace {

std::optional<int> StandardSettings::*field(Setting::Kind kind)
{
    switch (kind) {
    case Setting::MaxLevel:
        return &StandardSettings::maxLevel;
    case Setting::MinLevel:
        return &StandardSettings::minLevel;
    case Setting::PowerOnLevel:
        return &StandardSettings::powerOnLevel;
    case Setting::SystemFailureLevel:
        return &StandardSettings::systemFailureLevel;
    case Setting::FadeTime:
        return &StandardSettings::fadeTime;
    case Setting::FadeRate:
        return &StandardSettings::fadeRate;
    case Setting::ExtendedFadeTime:
        return &StandardSettings::extendedFadeTimeMs;
    case Setting::Group:
    case Setting::Scene:
        break;
    }
    return nullptr;
}

QString levelText(int value)
{
    return value == kMask ? QStringLiteral("mask") : QString::number(value);
}

} // namespace

QString settingName(const Setting& s)
{
    switch (s.kind) {
    case Setting::MaxLevel:
        return QStringLiteral("dali.maxLevel");
    case Setting::MinLevel:
        return QStringLiteral("dali.minLevel");
    case Setting::PowerOnLevel:
        return QStringLiteral("dali.powerOnLevel");
    case Setting::SystemFailureLevel:
        return QStringLiteral("dali.systemFailureLevel");
    case Setting::FadeTime:
        return QStringLiteral("dali.fadeTime");
    case Setting::FadeRate:
        return QStringLiteral("dali.fadeRate");
    case Setting::ExtendedFadeTime:
        return QStringLiteral("dali.extendedFadeTime");
    case Setting::Group:
        return QStringLiteral("dali.groups.%1").arg(s.index);
    case Setting::Scene:
        return QStringLiteral("dali.scenes.%1").arg(s.index);
    }
    return QString();
}

std::optional<int> valueOf(const StandardSettings& r, const Setting& s)
{
    if (s.kind == Setting::Group) {
        const std::optional<bool> member = r.groups.at(size_t(s.index));
        return member ? std::optional<int>(*member ? 1 : 0) : std::nullopt;
    }
    if (s.kind == Setting::Scene)
        return r.scenes.at(size_t(s.index));
    return r.*field(s.kind);
}

void setValue(StandardSettings& r, const Setting& s, int value)
{
    if (s.kind == Setting::Group)
        r.groups.at(size_t(s.index)) = value != 0;
    else if (s.kind == Setting::Scene)
        r.scenes.at(size_t(s.index)) = value;
    else
        r.*field(s.kind) = value;
}

QVector<Setting> allSettings()
{
    QVector<Setting> list;
    for (Setting::Kind k :
         {Setting::MaxLevel, Setting::MinLevel, Setting::PowerOnLevel, Setting::SystemFailureLevel,
          Setting::FadeTime, Setting::FadeRate, Setting::ExtendedFadeTime})
        list.append({k, 0});
    for (int g = 0; g < kGroups; ++g)
        list.append({Setting::Group, g});
    for (int s = 0; s < kScenes; ++s)
        list.append({Setting::Scene, s});
    return list;
}

QVector<Setting> settingsOf(const StandardSettings& record)
{
    QVector<Setting> list;
    for (const Setting& s : allSettings())
        if (valueOf(record, s))
            list.append(s);
    return list;
}

bool holdsSetting(const StandardSettings& record)
{
    return !settingsOf(record).isEmpty();
}

QString valueText(const Setting& s, int value)
{
    switch (s.kind) {
    case Setting::MaxLevel:
    case Setting::MinLevel:
    case Setting::PowerOnLevel:
    case Setting::SystemFailureLevel:
        return levelText(value);
    case Setting::FadeTime:
        return fade::fadeTimeText(value);
    case Setting::FadeRate:
        return fade::fadeRateText(value);
    case Setting::ExtendedFadeTime:
        return fade::extendedFadeText(value);
    case Setting::Group:
        return value ? QStringLiteral("member") : QStringLiteral("not a member");
    case Setting::Scene:
        return value == kMask ? QStringLiteral("not in the scene")
                              : QStringLiteral("level %1").arg(value);
    }
    return QString::number(value);
}

StandardSettings merged(const StandardSettings& base, const StandardSettings& update)
{
    StandardSettings r = base;
    for (const Setting& s : settingsOf(update))
        setValue(r, s, *valueOf(update, s));
    if (update.physicalMinimum)
        r.physicalMinimum = update.physicalMinimum;
    if (update.actualLevel)
        r.actualLevel = update.actualLevel;
    return r;
}

} // namespace dalisettings
