#pragma once

#include "protocol/dali/standardsettings.h"

#include <QString>
#include <QTime>
#include <QVector>

#include <array>
#include <optional>

// The driver configuration document: every setting the tool reads from and
// writes to a driver, each one optional. A document read from a driver holds
// what the driver holds, also values that a write refuses (the reader checks
// the ranges, the model does not).
namespace driverconfig {

inline const QString kFormat = QStringLiteral("novira-driver-config");
constexpr int kVersion = 1;

constexpr int kCurvePoints = 8;
constexpr int kTimerSteps = 5;
constexpr int kChannels = 3;

// Percentages are held in tenths (702 is 70.2 %): a document carries one
// decimal place where a driver's byte is no whole percentage's byte, so that
// a document read from a driver writes back exactly its bytes.
struct LumenPoint
{
    int kHours = 0;
    int percentTenths = 0;
};

struct ConstantLumen
{
    std::optional<bool> enabled;
    std::optional<QVector<LumenPoint>> curve; // eight points
    // The driver's operating time counter; read only, a write ignores it.
    std::optional<qint64> operatingSeconds;
};

struct TimerStep
{
    QTime time; // clock time in the mode's time base
    int percentTenths = 0;
    int fadeSeconds = 0;
};

struct TimerDim
{
    // The timer mode code as the driver stores it (3, 1, 2, 5 for the modes).
    std::optional<int> modeCode;
    std::optional<int> midnightShift;
    std::optional<QVector<TimerStep>> steps; // five steps
};

struct DriverConfig
{
    std::optional<int> addressMode; // 0 single, 1 multiple
    std::optional<int> busPower;    // 0 disable, 1 enable
    std::optional<int> ntcTriggerPoint;
    std::array<std::optional<int>, kChannels> outputCurrent; // mA, ch1..ch3
    std::optional<ConstantLumen> constantLumen;
    std::optional<TimerDim> timerDim;
    // The standard DALI settings (levels, fade, groups, scenes): sent as
    // DALI commands, not memory writes.
    std::optional<dalisettings::StandardSettings> dali;
};

// The document's standard DALI settings that a write sends: its dali group,
// or nothing when the group holds no setting to write (only read-only values).
std::optional<dalisettings::StandardSettings> daliToWrite(const DriverConfig& config);

// Document names of the timer modes, by the mode index of the add-on encodings.
QString timerModeName(int modeIndex);
// Mode index of a document name, or -1.
int timerModeIndex(const QString& name);

} // namespace driverconfig
