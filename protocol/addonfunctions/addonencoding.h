#pragma once

#include <QString>
#include <QTime>
#include <QtGlobal>

// The byte encodings of the add-on features (constant lumen output in bank 5,
// smart timer dim in bank 6). Pure functions, no widgets.
namespace addon {

// Percent byte: 255 is 100 %. Writing rounds p x 255 / 100 to the nearest
// whole number, ties to even (10 % -> 26, 30 % -> 76, 50 % -> 128). A
// percentage above 100 gives a value above 255, which no byte can hold: the
// windows refuse such a level before they send anything.
constexpr int kMostPercent = 100;
int percentToByte(int percent);
// Reading: b x 100 / 255 rounded to the nearest whole number (128 -> 50).
int byteToPercent(int byte);

// Percent in tenths (702 is 70.2 %), as a configuration document carries it
// so that every byte has a value of its own. Writing rounds t x 255 / 1000,
// ties to even: a whole percentage gives the byte percentToByte gives.
int percentTenthsToByte(int tenths);
// Reading: the whole percentage (in tenths) where the byte is that
// percentage's byte (178 -> 700), else the nearest tenth (179 -> 702).
// percentTenthsToByte gives every byte 0..255 back.
int byteToPercentTenths(int byte);
// Tenths as the document and the tables show them: "70", "70.2".
QString percentTenthsText(int tenths);

// Operating time counter (seconds) shown as hours: rounded to five decimals,
// no trailing zeros, at least one digit after the point (0 -> "0.0",
// 1 -> "0.00028", 5400 -> "1.5").
QString operatingHoursText(quint32 seconds);

// Smart timer dim modes, by the index of the mode combo box.
constexpr int kStdModeDisable = 0;
constexpr int kStdModeFixed = 1;
constexpr int kStdModeMidnightCentric = 2;
constexpr int kStdModeRatioRescale = 3;

// Timer mode code written to bank 6 location 3: 3, 1, 2, 5; any other index 3.
int stdModeCode(int modeIndex);
// The mode index whose code this is, or -1 for a code no mode writes.
int stdModeIndexForCode(int code);

// One time count is 360 s; a count of 240 is one whole day.
constexpr int kStdCountSeconds = 360;
constexpr int kStdCountsPerDay = 240;

// Time base of the step times: 12:00 in the midnight-centric mode, else 00:00.
QTime stdTimeBase(int modeIndex);
// Seconds from the mode's time base to a time of day: in the midnight-centric
// mode a time from 12:00 on lies on the first day, an earlier one on the next.
int stdOffsetSeconds(const QTime& time, int modeIndex);
// Time count of a step time: offset / 360 rounded, ties to even (0..240).
int stdTimeCount(const QTime& time, int modeIndex);
// Time of day that a count read back stands for, from the given time base;
// 240 gives the base again and larger counts wrap past it.
QTime stdTimeFromCount(int count, const QTime& base);

} // namespace addon
