#include "driverconfig.h"

#include "protocol/addonfunctions/addonencoding.h"

namespace driverconfig {

namespace {
const char* const kModeNames[] = {"disable", "fixed", "midnight-centric", "ratio-rescale"};
}

QString timerModeName(int modeIndex)
{
    if (modeIndex < 0 || modeIndex > addon::kStdModeRatioRescale)
        return QString();
    return QString::fromLatin1(kModeNames[modeIndex]);
}

int timerModeIndex(const QString& name)
{
    for (int i = 0; i <= addon::kStdModeRatioRescale; ++i) {
        if (name == QLatin1String(kModeNames[i]))
            return i;
    }
    return -1;
}

std::optional<dalisettings::StandardSettings> daliToWrite(const DriverConfig& config)
{
    if (config.dali && dalisettings::holdsSetting(*config.dali))
        return config.dali;
    return std::nullopt;
}

} // namespace driverconfig
