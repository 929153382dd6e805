#pragma once

#include <QString>

#include <optional>

// Reads text as a whole decimal number: optional blanks, an optional sign,
// digits, optional blanks. Anything else is no number. Values beyond the
// range of int saturate, so clamping still sees "very large".
std::optional<int> parseWholeNumber(const QString& text);
