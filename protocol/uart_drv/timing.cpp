#include "timing.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace timing {
namespace {
std::atomic<double> g_scale{1.0};
// Shortest compressed wait: longer than the scheduling delays of a loaded
// machine, so a compressed pace still leaves the other end time to answer.
constexpr int kScaledFloorMs = 80;
} // namespace

int ms(int nominalMs)
{
    if (nominalMs <= 0)
        return 0;
    const double s = g_scale.load();
    if (s == 1.0)
        return nominalMs;
    return std::max(int(std::lround(nominalMs * s)), std::min(nominalMs, kScaledFloorMs));
}

void sleep(int nominalMs)
{
    const int t = ms(nominalMs);
    if (t > 0)
        QThread::msleep(static_cast<unsigned long>(t));
}

void setScale(double factor)
{
    g_scale.store(factor > 0 ? factor : 1.0);
}

double scale()
{
    return g_scale.load();
}

} // namespace timing
