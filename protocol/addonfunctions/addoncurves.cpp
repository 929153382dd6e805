#include "addoncurves.h"

#include "addonencoding.h"

namespace addon {

QVector<QPointF> cloCurvePoints(const QVector<int>& hours, const QVector<int>& levels)
{
    QVector<QPointF> points;
    const int n = qMin(hours.size(), levels.size());
    points.reserve(n);
    for (int k = 0; k < n; ++k)
        points.append(QPointF(hours[k], levels[k]));
    return points;
}

QVector<QPointF> stdCurvePoints(int modeIndex, const QVector<QTime>& times,
                                const QVector<int>& levels)
{
    QVector<QPointF> points;
    if (times.size() < 5 || levels.size() < 5)
        return points;
    const QTime midnight(0, 0);
    if (modeIndex == kStdModeMidnightCentric) {
        // Level 5 runs from the window start to time 1; level k from time k to time k+1;
        // level 5 again from time 5 to the window end.
        points.reserve(12);
        points.append(QPointF(0, levels[4]));
        int previousLevel = levels[4];
        for (int k = 0; k < 5; ++k) {
            const int p = stdOffsetSeconds(times[k], kStdModeMidnightCentric);
            points.append(QPointF(p, previousLevel));
            points.append(QPointF(p, levels[k]));
            previousLevel = levels[k];
        }
        points.append(QPointF(kStdWindowSeconds, levels[4]));
        return points;
    }
    // Level k holds during step k; step k ends at the sum of the first k durations.
    points.reserve(11);
    points.append(QPointF(0, levels[0]));
    int end = 0;
    for (int k = 0; k < 5; ++k) {
        end += midnight.secsTo(times[k]);
        points.append(QPointF(end, levels[k]));
        if (k < 4)
            points.append(QPointF(end, levels[k + 1]));
    }
    points.append(QPointF(kStdWindowSeconds, levels[4]));
    return points;
}

QVector<QTime> stdDefaultTimes(int modeIndex)
{
    if (modeIndex == kStdModeMidnightCentric)
        return {QTime(16, 0), QTime(20, 0), QTime(1, 0), QTime(3, 0), QTime(5, 0)};
    return {QTime(2, 0), QTime(5, 0), QTime(6, 0), QTime(12, 0), QTime(16, 0)};
}

} // namespace addon
