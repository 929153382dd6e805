/*
 * Parses a signed decimal by hand, digit by digit, and clamps the result to int.
 */
#include "numbertext.h"

#include <climits>

std::optional<int> parseWholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size())
        return std::nullopt;
    long long value = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Growth stops once past INT_MAX, so value cannot overflow however long the text is; later
        // digits are still checked. 2147483648 returns INT_MAX.
        if (value <= INT_MAX)
            value = value * 10 + (c.unicode() - '0');
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}
