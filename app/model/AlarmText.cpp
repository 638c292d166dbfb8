/*
 * Turns an alarm's text fields into minutes and back into text for display, and names the days an
 * alarm repeats on. Start and duration both pass through hoursAndMinutes(), which splits at the
 * colons and leaves each piece to parseStrictInt(); the callers differ in the default they use
 * when two numbers cannot be found. timeText() wraps the start into one day before it formats it
 * with the locale's format, from which shortTimeFormat() has cut the seconds. Nothing here keeps
 * state between calls apart from constant tables.
 */
#include "model/AlarmText.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace ombrix {
namespace {

// The first number × 60 plus the second, of the numbers in the ":"-separated text; empty pieces and
// pieces that are not numbers are skipped; further numbers (the seconds) are ignored.
std::optional<int> hoursAndMinutes(std::string_view text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  // `start` may equal the size: after a trailing colon the last piece is empty, and substr() still
  // accepts that offset. With no colon left, `end + 1` passes the size and ends the loop.
  while (start <= text.size() && numbers.size() < 2) {
    std::size_t end = text.find(':', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    if (const std::optional<int> number = parseStrictInt(text.substr(start, end - start))) {
      numbers.push_back(*number);
    }
    start = end + 1;
  }
  if (numbers.size() < 2) {
    return std::nullopt;
  }
  // Speakers send small numbers; anything else saturates instead of wrapping.
  const int64_t minutes = int64_t{numbers[0]} * 60 + numbers[1];
  // The sum is made in 64 bits because an int times 60 can leave the int range. "01:30:00" gives 1
  // * 60 + 30 = 90.
  return static_cast<int>(std::clamp<int64_t>(minutes, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<int> parseStrictInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A second sign fails here, so "+-5" is refused, as is a sign alone.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read with the sign in place so that the most negative int still reads.
  const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
  int value = 0;
  // std::from_chars takes no leading "+", which is why the text was rebuilt with a minus sign
  // only. A number beyond int comes back as an error.
  const auto [end, error] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
    return std::nullopt;
  }
  return value;
}

int startMinutes(const Alarm& alarm) {
  return hoursAndMinutes(alarm.startTime).value_or(0);
}

int durationMinutes(const Alarm& alarm) {
  return hoursAndMinutes(alarm.duration).value_or(60);
}

QString shortTimeFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // Seconds and milliseconds go with the separator before them ("HH:mm:ss" gives "HH:mm",
  // "h.mm.ss AP" gives "h.mm AP"); quoted literal text stays as it is.
  static const QRegularExpression seconds(uR"([^A-Za-z']*(s+|z+))"_s);
  QString out;
  qsizetype at = 0;
  bool quoted = false;
  while (at < format.size()) {
    if (format.at(at) == u'\'') {
      quoted = !quoted;
      out += format.at(at++);
      continue;
    }
    // The match is anchored at `at`; a match found further on would make the skip below drop the
    // wrong characters. In "HH:mm:ss" it first succeeds at offset 5 and skips ":ss".
    if (!quoted) {
      const QRegularExpressionMatch match =
          seconds.match(format, at, QRegularExpression::NormalMatch,
                        QRegularExpression::AnchorAtOffsetMatchOption);
      if (match.hasMatch()) {
        at += match.capturedLength();
        continue;
      }
    }
    out += format.at(at++);
  }
  return out.trimmed();
}

QString timeText(const Alarm& alarm, const QLocale& locale) {
  constexpr int kMinutesPerDay = 24 * 60;
  // The remainder keeps the sign of the start: 1510 gives 70 (01:10), while -30 stays -30 and
  // needs a day added to become 1410 (23:30). QTime needs an hour from 0 to 23.
  int minutes = startMinutes(alarm) % kMinutesPerDay;
  if (minutes < 0) {
    minutes += kMinutesPerDay;
  }
  return locale.toString(QTime(minutes / 60, minutes % 60), shortTimeFormat(locale));
}

QString summary(const Recurrence& recurrence) {
  switch (recurrence.kind()) {
    case Recurrence::Kind::once:
      return QStringLiteral("Once");
    case Recurrence::Kind::daily:
      return QStringLiteral("Every day");
    case Recurrence::Kind::weekdays:
      return QStringLiteral("Weekdays");
    case Recurrence::Kind::weekends:
      return QStringLiteral("Weekends");
    case Recurrence::Kind::custom:
      break;
  }
  static const std::array<std::pair<Weekday, QString>, 7> kNames = {{
      {Weekday::mon, QStringLiteral("Mon")},
      {Weekday::tue, QStringLiteral("Tue")},
      {Weekday::wed, QStringLiteral("Wed")},
      {Weekday::thu, QStringLiteral("Thu")},
      {Weekday::fri, QStringLiteral("Fri")},
      {Weekday::sat, QStringLiteral("Sat")},
      {Weekday::sun, QStringLiteral("Sun")},
  }};
  // The other kinds have returned above, so the custom record is read without a check.
  const std::vector<Weekday>& days = recurrence.as<Recurrence::Custom>()->days;
  QStringList names;
  // Walking the table instead of `days` sets the order and drops repeats: Sunday, Monday, Monday
  // gives "Mon, Sun". No days give an empty text.
  for (const auto& [day, name] : kNames) {
    if (std::find(days.begin(), days.end(), day) != days.end()) {
      names.append(name);
    }
  }
  return names.join(QStringLiteral(", "));
}

}  // namespace ombrix
