#pragma once

// How the alarm views read an alarm: its start and duration in minutes, its start as the locale's
// short time of day, and its repetition as a short text.

#include <QLocale>
#include <QString>

#include <optional>
#include <string_view>

#include "bindings/Records.h"

namespace ombrix {

// A whole decimal number: an optional "+" or "-", then ASCII digits only, nothing else (no white
// space). None for anything else, a number beyond int included.
std::optional<int> parseStrictInt(std::string_view text);

// Minutes after midnight from the alarm's "hh:mm:ss" start time; 0 when it does not hold two
// numbers.
int startMinutes(const Alarm& alarm);
// The alarm's length in minutes from its "hh:mm:ss" duration; 60 when it does not hold two numbers.
int durationMinutes(const Alarm& alarm);

// The locale's short time-of-day format without seconds (or their fractions): some locales, C
// among them, keep the seconds in their short format, and an alarm has none.
QString shortTimeFormat(const QLocale& locale = QLocale());

// The start as shortTimeFormat() writes it, without a date. Minutes outside one day roll over
// as a calendar would (25:10 is 01:10, -1:30 is 23:30).
QString timeText(const Alarm& alarm, const QLocale& locale = QLocale());

// "Once", "Every day", "Weekdays", "Weekends", or the custom days Monday to Sunday, each once, as
// "Mon, Wed, Sun".
QString summary(const Recurrence& recurrence);

}  // namespace ombrix
