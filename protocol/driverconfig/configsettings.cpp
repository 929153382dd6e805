#include "configsettings.h"

#include "configmemory.h"
#include "protocol/addonfunctions/addonchains.h"
#include "protocol/addonfunctions/addonencoding.h"

#include <algorithm>

namespace driverconfig {

namespace {
constexpr int kCurrentBank = 3;

QString indexed(const char* name, int k)
{
    return QStringLiteral("%1[%2]").arg(QLatin1String(name)).arg(k);
}

// "constantLumen.curve[3]" -> 3, when the name starts with prefix.
int indexOf(const QString& setting, const QString& prefix)
{
    if (!setting.startsWith(prefix) || !setting.endsWith(QLatin1Char(']')))
        return -1;
    bool ok = false;
    const int k = setting.mid(prefix.size(), setting.size() - prefix.size() - 1).toInt(&ok);
    return ok ? k : -1;
}
} // namespace

QString settingOfCell(const MemoryCell& c)
{
    using namespace addon;
    if (c == MemoryCell{8, 4})
        return QStringLiteral("addressMode");
    if (c == MemoryCell{201, 6})
        return QStringLiteral("busPower");
    if (c == MemoryCell{4, 11} || c == MemoryCell{4, 13})
        return QStringLiteral("ntcTriggerPoint");
    if (c.bank == kCurrentBank && c.location >= 4 && c.location <= 11 && c.location % 3 != 0)
        return QStringLiteral("outputCurrent.ch%1").arg((c.location - 1) / 3);
    if (c.bank == kCloBank) {
        if (c.location == kCloFlagLocation)
            return QStringLiteral("constantLumen.enabled");
        if (c.location >= kCloFirstHourLocation &&
            c.location < kCloFirstHourLocation + kCurvePoints)
            return indexed("constantLumen.curve", c.location - kCloFirstHourLocation);
        if (c.location >= kCloFirstLevelLocation &&
            c.location < kCloFirstLevelLocation + kCurvePoints)
            return indexed("constantLumen.curve", c.location - kCloFirstLevelLocation);
    }
    if (c.bank == kStdBank) {
        if (c.location == kStdModeLocation)
            return QStringLiteral("timerDim.mode");
        if (c.location == kStdShiftLocation)
            return QStringLiteral("timerDim.midnightShift");
        for (int first : {kStdFirstTimeLocation, kStdFirstLevelLocation, kStdFirstFadeLocation}) {
            if (c.location >= first && c.location < first + kTimerSteps)
                return indexed("timerDim.steps", c.location - first);
        }
    }
    return QString();
}

QVector<Setting> documentSettings(const DriverConfig& config)
{
    QVector<Setting> settings;
    for (const MemoryWrite& w : documentWrites(config)) {
        const QString name = settingOfCell(w.cell);
        auto it = std::find_if(settings.begin(), settings.end(),
                               [&](const Setting& s) { return s.name == name; });
        if (it == settings.end())
            settings.append({name, {w}});
        else
            it->writes.append(w);
    }
    return settings;
}

QString settingText(const DriverConfig& c, const QString& setting)
{
    if (setting == QLatin1String("addressMode") && c.addressMode)
        return *c.addressMode == 0 ? QStringLiteral("single") : QStringLiteral("multiple");
    if (setting == QLatin1String("busPower") && c.busPower)
        return *c.busPower == 0 ? QStringLiteral("disable") : QStringLiteral("enable");
    if (setting == QLatin1String("ntcTriggerPoint") && c.ntcTriggerPoint)
        return QStringLiteral("%1 \u2103").arg(*c.ntcTriggerPoint);
    for (int k = 0; k < kChannels; ++k) {
        if (setting == QStringLiteral("outputCurrent.ch%1").arg(k + 1) && c.outputCurrent[k])
            return QStringLiteral("%1 mA").arg(*c.outputCurrent[k]);
    }
    if (c.constantLumen) {
        const ConstantLumen& clo = *c.constantLumen;
        if (setting == QLatin1String("constantLumen.enabled") && clo.enabled)
            return *clo.enabled ? QStringLiteral("on") : QStringLiteral("off");
        const int k = indexOf(setting, QStringLiteral("constantLumen.curve["));
        if (k >= 0 && clo.curve && k < clo.curve->size())
            return QStringLiteral("%1 kh, %2 %")
                .arg(clo.curve->at(k).kHours)
                .arg(addon::percentTenthsText(clo.curve->at(k).percentTenths));
    }
    if (c.timerDim) {
        const TimerDim& td = *c.timerDim;
        if (setting == QLatin1String("timerDim.mode") && td.modeCode) {
            const QString name = timerModeName(addon::stdModeIndexForCode(*td.modeCode));
            return name.isEmpty() ? QStringLiteral("code %1").arg(*td.modeCode) : name;
        }
        if (setting == QLatin1String("timerDim.midnightShift") && td.midnightShift)
            return QStringLiteral("%1 min").arg(*td.midnightShift);
        const int k = indexOf(setting, QStringLiteral("timerDim.steps["));
        if (k >= 0 && td.steps && k < td.steps->size()) {
            const TimerStep& s = td.steps->at(k);
            return QStringLiteral("%1, %2 %, %3 s")
                .arg(s.time.toString(QStringLiteral("HH:mm")))
                .arg(addon::percentTenthsText(s.percentTenths))
                .arg(s.fadeSeconds);
        }
    }
    return QString();
}

QVector<MemoryCell> comparisonCells(const DriverConfig& config)
{
    QVector<MemoryCell> cells;
    for (const MemoryWrite& w : documentWrites(config)) {
        if (!cells.contains(w.cell))
            cells.append(w.cell);
    }
    return cells;
}

bool driverHolds(const Setting& setting, const MemoryValues& driver)
{
    return std::all_of(setting.writes.begin(), setting.writes.end(), [&](const MemoryWrite& w) {
        return driver.contains(w.cell) && driver.value(w.cell) == w.value;
    });
}

QVector<SettingComparison> compareSettings(const DriverConfig& document, const MemoryValues& driver)
{
    const DriverConfig held = configFromMemory(driver);
    QVector<SettingComparison> out;
    for (const Setting& s : documentSettings(document)) {
        SettingComparison c{s.name, settingText(held, s.name), settingText(document, s.name), {}};
        for (const MemoryWrite& w : s.writes) {
            const int now = driver.value(w.cell, -1);
            if (now != w.value)
                c.bytes.append({w.cell, now, w.value});
        }
        out.append(c);
    }
    return out;
}

namespace {
// The kept writes, with RECALL MAX LEVEL moved to the first current kept when
// the current it went before is left out.
QVector<MemoryWrite> keptWrites(const QVector<MemoryWrite>& writes,
                                const std::function<bool(const MemoryWrite&)>& keep)
{
    QVector<MemoryWrite> kept;
    bool recallPending = false;
    for (MemoryWrite w : writes) {
        if (!keep(w)) {
            recallPending = recallPending || w.recallMaxLevelFirst;
            continue;
        }
        if (recallPending && w.cell.bank == kCurrentBank) {
            w.recallMaxLevelFirst = true;
            recallPending = false;
        }
        kept.append(w);
    }
    return kept;
}
} // namespace

QVector<MemoryWrite> writesOf(const QVector<MemoryWrite>& writes,
                              const std::function<bool(const QString&)>& keep)
{
    return keptWrites(writes,
                      [&keep](const MemoryWrite& w) { return keep(settingOfCell(w.cell)); });
}

QVector<MemoryWrite> changedWrites(const QVector<MemoryWrite>& writes, const MemoryValues& driver)
{
    return keptWrites(writes, [&driver](const MemoryWrite& w) {
        return !driver.contains(w.cell) || driver.value(w.cell) != w.value;
    });
}

} // namespace driverconfig
