#include "addonencoding.h"

#include "protocol/kit/rounding.h"

namespace {

constexpr int kSecondsPerDay = 24 * 3600;
constexpr int kHalfDay = 12 * 3600;

} // namespace

namespace addon {

int percentToByte(int percent)
{
    return int(divideRoundHalfEven(qint64(percent) * 255, 100));
}

int byteToPercent(int byte)
{
    return int(divideRoundHalfEven(qint64(byte) * 100, 255));
}

int percentTenthsToByte(int tenths)
{
    return int(divideRoundHalfEven(qint64(tenths) * 255, 1000));
}

int byteToPercentTenths(int byte)
{
    const int whole = byteToPercent(byte);
    if (percentToByte(whole) == byte)
        return whole * 10;
    // The nearest tenth lies within 0.05 % (0.13 of a byte) of the byte: it
    // rounds back to it.
    return int(divideRoundHalfEven(qint64(byte) * 1000, 255));
}

QString percentTenthsText(int tenths)
{
    const QString whole = QString::number(tenths / 10);
    if (tenths % 10 == 0)
        return whole;
    return (tenths < 0 && tenths > -10 ? QStringLiteral("-") : QString()) + whole +
           QLatin1Char('.') + QString::number(qAbs(tenths % 10));
}

QString operatingHoursText(quint32 seconds)
{
    // Hundred-thousandths of an hour, exactly rounded in integers.
    const qint64 units = divideRoundHalfEven(qint64(seconds) * 100000, 3600);
    const qint64 whole = units / 100000;
    QString fraction = QString::number(units % 100000).rightJustified(5, QLatin1Char('0'));
    while (fraction.size() > 1 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return QString::number(whole) + QLatin1Char('.') + fraction;
}

int stdModeCode(int modeIndex)
{
    switch (modeIndex) {
    case kStdModeFixed:
        return 1;
    case kStdModeMidnightCentric:
        return 2;
    case kStdModeRatioRescale:
        return 5;
    default:
        return 3;
    }
}

int stdModeIndexForCode(int code)
{
    switch (code) {
    case 3:
        return kStdModeDisable;
    case 1:
        return kStdModeFixed;
    case 2:
        return kStdModeMidnightCentric;
    case 5:
        return kStdModeRatioRescale;
    default:
        return -1;
    }
}

QTime stdTimeBase(int modeIndex)
{
    return modeIndex == kStdModeMidnightCentric ? QTime(12, 0) : QTime(0, 0);
}

int stdOffsetSeconds(const QTime& time, int modeIndex)
{
    const int t = QTime(0, 0).secsTo(time);
    if (modeIndex != kStdModeMidnightCentric)
        return t;
    return time.hour() >= 12 ? t - kHalfDay : t + kHalfDay;
}

int stdTimeCount(const QTime& time, int modeIndex)
{
    return int(divideRoundHalfEven(stdOffsetSeconds(time, modeIndex), kStdCountSeconds));
}

QTime stdTimeFromCount(int count, const QTime& base)
{
    const int secs = (QTime(0, 0).secsTo(base) + count * kStdCountSeconds) % kSecondsPerDay;
    return QTime(0, 0).addSecs(secs);
}

} // namespace addon
