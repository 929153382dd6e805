#pragma once

#include <QPointF>
#include <QTime>
#include <QVector>

// The point lists of the two add-on charts and the default step times of the
// smart timer dim modes. Pure functions, no widgets.
namespace addon {

// Lumen curve: (hour k, level k) for k = 1..8, in box order.
QVector<QPointF> cloCurvePoints(const QVector<int>& hours, const QVector<int>& levels);

// Smart timer dim chart window: 24 hours from the mode's time base
// (stdTimeBase: 00:00 in the duration modes, 12:00 in the midnight-centric mode).
constexpr int kStdWindowSeconds = 24 * 3600;

// Step curve of the five times and levels. x is seconds from the window start,
// y the level. Duration modes: each time is a duration and step k ends at the
// sum of the first k (11 points, not clamped to the window). Midnight-centric
// mode: each time is the clock time at which its level begins (12 points, in
// box order, neither sorted nor checked).
QVector<QPointF> stdCurvePoints(int modeIndex, const QVector<QTime>& times,
                                const QVector<int>& levels);

// Default step times that a change to this mode puts into the five time boxes.
QVector<QTime> stdDefaultTimes(int modeIndex);

} // namespace addon
