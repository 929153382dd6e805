#pragma once

#include <QtGlobal>

// num / den rounded to the nearest whole number, ties to even, for either
// sign of num (den > 0). Every rounding of a value that reaches the driver
// or the screen goes through here.
inline qint64 divideRoundHalfEven(qint64 num, qint64 den)
{
    if (num < 0)
        return -divideRoundHalfEven(-num, den);
    qint64 q = num / den;
    const qint64 twiceRest = 2 * (num % den);
    if (twiceRest > den || (twiceRest == den && (q % 2) != 0))
        ++q;
    return q;
}
