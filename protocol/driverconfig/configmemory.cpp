#include "configmemory.h"

#include "protocol/addonfunctions/addonchains.h"
#include "protocol/addonfunctions/addonencoding.h"

namespace driverconfig {

namespace {
using namespace cells;

int currentHigh(int channel) // channel 0..2
{
    return currentHighLocation(channel + 1);
}

int timeBaseMode(const TimerDim& td)
{
    return td.modeCode ? addon::stdModeIndexForCode(*td.modeCode) : -1;
}
} // namespace

QVector<MemoryWrite> documentWrites(const DriverConfig& c)
{
    QVector<MemoryWrite> w;
    auto add = [&w](MemoryCell cell, int value) { w.append({cell, value, false}); };
    if (c.addressMode)
        add(kAddressMode, *c.addressMode);
    if (c.busPower)
        add(kBusPower, *c.busPower);
    if (c.ntcTriggerPoint) {
        add(kTriggerPoint, *c.ntcTriggerPoint);
        add(kTriggerPointPlus10, *c.ntcTriggerPoint + kTriggerPointOffset);
    }
    bool recallSent = false;
    for (int k = 0; k < kChannels; ++k) {
        if (!c.outputCurrent[k])
            continue;
        const int mA = *c.outputCurrent[k];
        w.append({{kCurrentBank, currentHigh(k)}, mA >> 8, !recallSent});
        add({kCurrentBank, currentHigh(k) + 1}, mA & 0xFF);
        recallSent = true;
    }
    if (c.constantLumen) {
        const ConstantLumen& clo = *c.constantLumen;
        if (clo.enabled)
            add({addon::kCloBank, addon::kCloFlagLocation}, *clo.enabled ? 1 : 0);
        if (clo.curve) {
            for (int loc = addon::kCloFirstHourLocation; loc >= 0; loc = addon::cloWriteNext(loc)) {
                if (loc >= addon::kCloFirstLevelLocation) {
                    const int k = loc - addon::kCloFirstLevelLocation;
                    add({addon::kCloBank, loc},
                        addon::percentTenthsToByte(clo.curve->at(k).percentTenths));
                } else {
                    const int k = loc - addon::kCloFirstHourLocation;
                    add({addon::kCloBank, loc}, clo.curve->at(k).kHours);
                }
            }
        }
    }
    if (c.timerDim) {
        const TimerDim& td = *c.timerDim;
        const int mode = timeBaseMode(td);
        if (td.modeCode)
            add({addon::kStdBank, addon::kStdModeLocation}, *td.modeCode);
        for (int loc = addon::kStdShiftLocation; loc >= 0; loc = addon::stdParaNext(loc)) {
            const MemoryCell cell{addon::kStdBank, loc};
            if (loc == addon::kStdShiftLocation) {
                if (td.midnightShift)
                    add(cell, *td.midnightShift);
                continue;
            }
            if (!td.steps)
                continue;
            if (loc >= addon::kStdFirstFadeLocation) {
                add(cell, td.steps->at(loc - addon::kStdFirstFadeLocation).fadeSeconds);
            } else if (loc >= addon::kStdFirstLevelLocation) {
                add(cell, addon::percentTenthsToByte(
                              td.steps->at(loc - addon::kStdFirstLevelLocation).percentTenths));
            } else {
                const QTime t = td.steps->at(loc - addon::kStdFirstTimeLocation).time;
                add(cell, addon::stdTimeCount(t, mode));
            }
        }
    }
    return w;
}

QVector<MemoryCell> readCells()
{
    QVector<MemoryCell> cells{kAddressMode, kBusPower, kTriggerPoint};
    for (int k = 0; k < kChannels; ++k)
        cells << MemoryCell{kCurrentBank, currentHigh(k)}
              << MemoryCell{kCurrentBank, currentHigh(k) + 1};
    cells << MemoryCell{addon::kCloBank, addon::kCloFlagLocation};
    for (int loc = addon::kCloFirstHourLocation; loc >= 0; loc = addon::cloWriteNext(loc))
        cells << MemoryCell{addon::kCloBank, loc};
    for (int i = 0; i < 4; ++i)
        cells << MemoryCell{addon::kCloBank, addon::kCloCounterLocation + i};
    cells << MemoryCell{addon::kStdBank, addon::kStdModeLocation};
    for (int loc = addon::kStdShiftLocation; loc >= 0; loc = addon::stdParaNext(loc))
        cells << MemoryCell{addon::kStdBank, loc};
    return cells;
}

DriverConfig configFromMemory(const MemoryValues& m)
{
    auto v = [&m](int bank, int location) { return m.value(MemoryCell{bank, location}, 0); };
    DriverConfig c;
    c.addressMode = v(kAddressMode.bank, kAddressMode.location) == 0 ? 0 : 1;
    c.busPower = v(kBusPower.bank, kBusPower.location) == 0 ? 0 : 1;
    c.ntcTriggerPoint = v(kTriggerPoint.bank, kTriggerPoint.location);
    for (int k = 0; k < kChannels; ++k)
        c.outputCurrent[k] =
            v(kCurrentBank, currentHigh(k)) * 256 + v(kCurrentBank, currentHigh(k) + 1);

    ConstantLumen clo;
    clo.enabled = v(addon::kCloBank, addon::kCloFlagLocation) != 0;
    QVector<LumenPoint> curve;
    for (int k = 0; k < kCurvePoints; ++k)
        curve.append(
            {v(addon::kCloBank, addon::kCloFirstHourLocation + k),
             addon::byteToPercentTenths(v(addon::kCloBank, addon::kCloFirstLevelLocation + k))});
    clo.curve = curve;
    qint64 seconds = 0;
    for (int i = 0; i < 4; ++i)
        seconds = seconds * 256 + v(addon::kCloBank, addon::kCloCounterLocation + i);
    clo.operatingSeconds = seconds;
    c.constantLumen = clo;

    TimerDim td;
    td.modeCode = v(addon::kStdBank, addon::kStdModeLocation);
    td.midnightShift = v(addon::kStdBank, addon::kStdShiftLocation);
    const QTime base = addon::stdTimeBase(timeBaseMode(td));
    QVector<TimerStep> steps;
    for (int k = 0; k < kTimerSteps; ++k)
        steps.append(
            {addon::stdTimeFromCount(v(addon::kStdBank, addon::kStdFirstTimeLocation + k), base),
             addon::byteToPercentTenths(v(addon::kStdBank, addon::kStdFirstLevelLocation + k)),
             v(addon::kStdBank, addon::kStdFirstFadeLocation + k)});
    td.steps = steps;
    c.timerDim = td;
    return c;
}

} // namespace driverconfig
