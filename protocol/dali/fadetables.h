#pragma once

#include <QString>
#include <QVector>

#include <optional>

// What the fade codes a DALI control gear keeps mean (IEC 62386-102), and
// the values a person gives for them.
//
// Fade time X (0..15): T = 0.5 * sqrt(2^X) s for X = 1..15; X = 0 means no
// fade time of this table (the gear uses its extended fade time). Fade rate
// X (1..15): F = 506 / sqrt(2^X) steps a second. Extended fade time, one
// byte: bits 6..4 the multiplier (1: 100 ms, 2: 1 s, 3: 10 s, 4: 1 min; 0:
// none), bits 3..0 the base; the time is (base + 1) x multiplier.
//
// People see the table's values with one decimal ("0.7 s", "44.7 steps/s");
// a value names a code when it is the exact value (to three decimals) or
// the exact value rounded to tenths (either way at a tie: 63.2 and 63.3 for
// 63.25), so the table's rounded and exact values both name their code.
namespace fade {

constexpr int kLastFadeTime = 15;
constexpr int kFirstFadeRate = 1;
constexpr int kLastFadeRate = 15;

// Exact values of the codes (fadeTimeSeconds(0) is 0).
double fadeTimeSeconds(int code);
double fadeRateSteps(int code);
// The value as people see it: one decimal, ties to even.
double shown(double exact);

// The code a value names, or nothing when it is none of the table's.
std::optional<int> fadeTimeCode(double seconds);
std::optional<int> fadeRateCode(double stepsPerSecond);

// The milliseconds of an extended fade time byte (0 for none, and for a
// multiplier the gear does not know).
int extendedFadeMs(int byte);
// The byte for a time: the finest multiplier that gives it; nothing when no
// (base + 1) x multiplier gives it. 0 ms gives 0.
std::optional<int> extendedFadeByte(int ms);
// Every time an extended fade time can take, in milliseconds, ascending
// (0 first).
QVector<int> extendedFadeTimesMs();

// "0.7 and 1.0": the allowed values next to `value` below and above it (one
// of them alone at either end of the list), as people see them.
QString nearestAllowed(double value, const QVector<double>& allowed, int decimals = 1);
// Every fade time (0 first) and every fade rate, as people see them, ascending.
QVector<double> fadeTimesShown();
QVector<double> fadeRatesShown();

// "0.7 s", "44.7 steps/s", "1.5 s": the texts of the windows and tables.
QString fadeTimeText(int code);
QString fadeRateText(int code);
QString extendedFadeText(int ms);

} // namespace fade
