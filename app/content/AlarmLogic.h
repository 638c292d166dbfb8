#pragma once

// The rules of the alarm screens that need no widget: the clock-skew notice, the sections of the
// list and their order, the new-alarm template, the row's spoken label, and the editor's readings
// and writings of times, durations and repetition.

#include <QString>
#include <QTime>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bindings/Records.h"

namespace alarms {

// The notice shown when the speakers keep another UTC offset than this computer: none without a
// clock or when the offsets agree. `localOffsetSeconds` is this computer's offset from UTC now.
std::optional<QString> clockSkewNotice(const std::optional<ombrix::SpeakerClock>& clock,
                                       int localOffsetSeconds);

// This computer's offset from UTC at `msSinceEpoch`, in seconds.
int localUtcOffsetSeconds(qint64 msSinceEpoch);

struct Section {
  QString room;
  std::vector<ombrix::Alarm> alarms;
};

// The alarms by room name ("Unknown room" when `roomName` knows no player with the alarm's room
// id), rooms in the order of a file browser, each room's alarms by start time and then by id.
std::vector<Section> groupedAlarms(
    const std::vector<ombrix::Alarm>& alarms,
    const std::function<std::optional<QString>(const std::string& roomId)>& roomName);

// What "New Alarm" opens: 07:00 every day for an hour, the chime, volume 20, on.
ombrix::Alarm newAlarmTemplate(const std::string& roomId);

// The row's text under the time: the repetition and the music, "Sonos Chime" without music.
QString rowDetail(const ombrix::Alarm& alarm);
// The row's spoken label: time, repetition, room and "on" or "off".
QString spokenLabel(const ombrix::Alarm& alarm, const QString& room);

// Which entries of a list stay (in place, shown anew) when it is to show `want` entries instead of
// its `have`: the heaviest run of pairs common to both, in order. `weight(old, next)` is 0 where
// entry `old` cannot stand for wanted entry `next`, and the more the better it does. Entries not
// kept are removed (old) or made (next).
struct Kept {
  std::vector<bool> old;
  std::vector<bool> next;
};
Kept keptEntries(int have, int want, const std::function<int(int old, int next)>& weight);

// ---- the editor

// The choices of the "Repeat" picker, in its order.
enum class Repeat { once, daily, weekdays, weekends, custom };
inline constexpr Repeat kRepeats[] = {Repeat::once, Repeat::daily, Repeat::weekdays,
                                      Repeat::weekends, Repeat::custom};
QString repeatText(Repeat repeat);
// The picker's choice for a recurrence, and the custom days it holds (none for the others).
std::pair<Repeat, std::optional<std::set<ombrix::Weekday>>> repeatOf(
    const ombrix::Recurrence& recurrence);
// The recurrence saved for a choice; custom days go Monday first.
ombrix::Recurrence recurrenceFor(Repeat repeat, const std::set<ombrix::Weekday>& days);

// "Mon" ... "Sun".
QString dayLabel(ombrix::Weekday day);
inline constexpr ombrix::Weekday kWeek[] = {
    ombrix::Weekday::mon, ombrix::Weekday::tue, ombrix::Weekday::wed, ombrix::Weekday::thu,
    ombrix::Weekday::fri, ombrix::Weekday::sat, ombrix::Weekday::sun};

// The alarm's start as a time of day (no date, so no daylight-saving day can move it); midnight
// when the text holds no time. Minutes beyond a day wrap.
QTime startTimeOf(const ombrix::Alarm& alarm);
// "hh:mm:00" of a time of day.
std::string startTimeText(const QTime& time);

// The "Play for" choices in minutes: the fixed list, then `current` when it is not in it.
std::vector<int> durationChoices(int current);
// "15 minutes", "1 hour", "2 hours", "1 h 30 min".
QString durationLabel(int minutes);
// "hh:mm:00" of a length in minutes.
std::string durationText(int minutes);

// A slider's value as the 8-bit volume: rounded, halves away from zero, kept to 0...100.
uint8_t volumeFromSlider(double value);

}  // namespace alarms
