#include "protocol/dali/fadetables.h"

#include "protocol/kit/rounding.h"

#include <algorithm>
#include <cmath>

namespace fade {

namespace {
// A value names a code when it is the exact value (to three decimals), or
// a number of tenths within half a tenth of it (the table's value, rounded
// either way at a tie).
bool names(double value, double exact)
{
    const double off = std::fabs(value - exact);
    if (off <= 0.0005)
        return true;
    const double tenths = value * 10.0;
    return std::fabs(tenths - std::round(tenths)) < 1e-6 && off <= 0.05 + 1e-9;
}

constexpr int kMultiplierMs[] = {0, 100, 1000, 10000, 60000};
constexpr int kLastMultiplier = 4;
constexpr int kLastBase = 15;

QString number(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}
} // namespace

double fadeTimeSeconds(int code)
{
    if (code <= 0 || code > kLastFadeTime)
        return 0.0;
    return 0.5 * std::sqrt(std::pow(2.0, code));
}

double fadeRateSteps(int code)
{
    if (code < kFirstFadeRate || code > kLastFadeRate)
        return 0.0;
    return 506.0 / std::sqrt(std::pow(2.0, code));
}

double shown(double exact)
{
    return double(divideRoundHalfEven(qint64(std::llround(exact * 10000.0)), 1000)) / 10.0;
}

std::optional<int> fadeTimeCode(double seconds)
{
    if (std::fabs(seconds) < 1e-9)
        return 0;
    for (int x = 1; x <= kLastFadeTime; ++x)
        if (names(seconds, fadeTimeSeconds(x)))
            return x;
    return std::nullopt;
}

std::optional<int> fadeRateCode(double stepsPerSecond)
{
    for (int x = kFirstFadeRate; x <= kLastFadeRate; ++x)
        if (names(stepsPerSecond, fadeRateSteps(x)))
            return x;
    return std::nullopt;
}

int extendedFadeMs(int byte)
{
    const int multiplier = (byte >> 4) & 0x07;
    if (multiplier == 0 || multiplier > kLastMultiplier || byte > 0x7F || byte < 0)
        return 0;
    return ((byte & 0x0F) + 1) * kMultiplierMs[multiplier];
}

std::optional<int> extendedFadeByte(int ms)
{
    if (ms == 0)
        return 0;
    for (int m = 1; m <= kLastMultiplier; ++m) {
        if (ms % kMultiplierMs[m] != 0)
            continue;
        const int base = ms / kMultiplierMs[m] - 1;
        if (base >= 0 && base <= kLastBase)
            return (m << 4) | base;
    }
    return std::nullopt;
}

QVector<int> extendedFadeTimesMs()
{
    QVector<int> times{0};
    for (int m = 1; m <= kLastMultiplier; ++m)
        for (int base = 0; base <= kLastBase; ++base) {
            const int ms = (base + 1) * kMultiplierMs[m];
            if (!times.contains(ms))
                times.append(ms);
        }
    std::sort(times.begin(), times.end());
    return times;
}

QString nearestAllowed(double value, const QVector<double>& allowed, int decimals)
{
    std::optional<double> below, above;
    for (double a : allowed) {
        if (a <= value && (!below || a > *below))
            below = a;
        if (a >= value && (!above || a < *above))
            above = a;
    }
    if (below && above && *below != *above)
        return QStringLiteral("%1 and %2").arg(number(*below, decimals), number(*above, decimals));
    return number(below ? *below : above ? *above : 0.0, decimals);
}

QVector<double> fadeTimesShown()
{
    QVector<double> v{0.0};
    for (int x = 1; x <= kLastFadeTime; ++x)
        v.append(shown(fadeTimeSeconds(x)));
    return v;
}

QVector<double> fadeRatesShown()
{
    QVector<double> v;
    for (int x = kLastFadeRate; x >= kFirstFadeRate; --x)
        v.append(shown(fadeRateSteps(x)));
    return v;
}

QString fadeTimeText(int code)
{
    if (code == 0)
        return QStringLiteral("0 (extended fade time)");
    return QStringLiteral("%1 s").arg(number(shown(fadeTimeSeconds(code)), 1));
}

QString fadeRateText(int code)
{
    return QStringLiteral("%1 steps/s").arg(number(shown(fadeRateSteps(code)), 1));
}

QString extendedFadeText(int ms)
{
    if (ms == 0)
        return QStringLiteral("none");
    if (ms % 60000 == 0)
        return QStringLiteral("%1 min").arg(ms / 60000);
    if (ms % 1000 == 0)
        return QStringLiteral("%1 s").arg(ms / 1000);
    return QStringLiteral("%1 s").arg(number(ms / 1000.0, 1));
}

} // namespace fade
