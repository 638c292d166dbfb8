/*
 * Turns alarm records into the texts, order and picker choices of the alarm screens, and turns
 * choices made there back into record fields. These are free functions that keep nothing between
 * calls, so they depend only on their arguments, the callbacks passed in and, for the UTC offset,
 * the system's time zone. Reading and writing come in pairs: startTimeOf with startTimeText,
 * repeatOf with recurrenceFor. Times and lengths are handled as whole minutes, and the written
 * texts always end in ":00" seconds. keptEntries knows nothing of alarms: it sees only indexes and
 * the caller's weights.
 */
#include "content/AlarmLogic.h"

#include <QCollator>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "model/AlarmText.h"
#include "model/Lookups.h"

using namespace Qt::StringLiterals;

namespace alarms {

std::optional<QString> clockSkewNotice(const std::optional<ombrix::SpeakerClock>& clock,
                                       int localOffsetSeconds) {
  if (!clock) {
    return std::nullopt;
  }
  // Both offsets are compared in minutes, and the sign later picks the wording: speakers at 60
  // against a local 7200 s give 60 - 120 = -60, "1 hour behind".
  const qint64 difference = qint64(clock->utcOffsetMinutes) - localOffsetSeconds / 60;
  if (difference == 0) {
    return std::nullopt;
  }
  const qint64 minutes = std::llabs(difference);
  QString amount;
  // Only whole hours are told in hours; a difference of 330 stays "330 minutes".
  if (minutes % 60 == 0) {
    amount = QString::number(minutes / 60) + (minutes == 60 ? u" hour"_s : u" hours"_s);
  } else {
    amount = QString::number(minutes) + u" minutes"_s;
  }
  const QString direction = difference < 0 ? u"behind"_s : u"ahead of"_s;
  const QString local = QString::fromStdString(clock->localTime);
  const QStringList pieces = local.split(u' ', Qt::SkipEmptyParts);
  // The last space-separated piece is taken as the time and cut to five characters, so a text
  // ending in " 07:30:00" shows "07:30". Without any piece the text is shown as it came.
  const QString speakers = pieces.isEmpty() ? local : pieces.last().left(5);
  return u"Your speakers' clock is "_s + amount + u' ' + direction +
         u" this computer (speakers: "_s + speakers +
         u"). Alarms ring on the speakers' time; set the time zone in the Sonos app."_s;
}

int localUtcOffsetSeconds(qint64 msSinceEpoch) {
  // The offset belongs to that very moment, so it includes daylight saving when that is in force
  // then.
  return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).offsetFromUtc();
}

std::vector<Section> groupedAlarms(
    const std::vector<ombrix::Alarm>& alarms,
    const std::function<std::optional<QString>(const std::string& roomId)>& roomName) {
  std::vector<Section> sections;
  std::map<QString, size_t> byRoom;
  for (const ombrix::Alarm& alarm : alarms) {
    const QString room = roomName(alarm.roomId).value_or(u"Unknown room"_s);
    // The map holds indexes into `sections`, which stay good when the vector grows, as references
    // would not. Rooms are keyed by name: two ids with the same name share a section, as do all
    // unknown ones. The indexes go stale once the sections are sorted, so grouping must be
    // finished first.
    auto [it, added] = byRoom.try_emplace(room, sections.size());
    if (added) {
      sections.push_back({room, {}});
    }
    sections[it->second].alarms.push_back(alarm);
  }
  for (Section& section : sections) {
    std::stable_sort(section.alarms.begin(), section.alarms.end(),
                     [](const ombrix::Alarm& a, const ombrix::Alarm& b) {
                       const int ma = ombrix::startMinutes(a);
                       const int mb = ombrix::startMinutes(b);
                       return ma != mb ? ma < mb : a.id < b.id;
                     });
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Numeric mode compares digits as numbers: "Room 2" comes before "Room 10".
  collator.setNumericMode(true);
  std::stable_sort(sections.begin(), sections.end(), [&](const Section& a, const Section& b) {
    return ombrix::compareRoomNames(a.room, b.room, collator) < 0;
  });
  return sections;
}

ombrix::Alarm newAlarmTemplate(const std::string& roomId) {
  ombrix::Alarm alarm;
  alarm.roomId = roomId;
  alarm.startTime = "07:00:00";
  alarm.duration = "01:00:00";
  alarm.recurrence = ombrix::Recurrence::Daily{};
  alarm.enabled = true;
  alarm.playMode = ombrix::PlayMode{};
  alarm.playMode.shuffle = false;
  alarm.playMode.repeat = ombrix::RepeatMode::off;
  alarm.volume = 20;
  alarm.includeLinkedZones = false;
  return alarm;
}

QString rowDetail(const ombrix::Alarm& alarm) {
  const QString music =
      alarm.programTitle ? QString::fromStdString(*alarm.programTitle) : u"Sonos Chime"_s;
  return ombrix::summary(alarm.recurrence) + u" \u00B7 "_s + music;
}

QString spokenLabel(const ombrix::Alarm& alarm, const QString& room) {
  return QStringList{ombrix::timeText(alarm), ombrix::summary(alarm.recurrence), room,
                     alarm.enabled ? u"on"_s : u"off"_s}
      .join(u", "_s);
}

Kept keptEntries(int have, int want, const std::function<int(int old, int next)>& weight) {
  const auto n = static_cast<size_t>(std::max(have, 0));
  const auto m = static_cast<size_t>(std::max(want, 0));
  // best[i][j]: the heaviest run over old entries from i and wanted entries from j.
  std::vector<std::vector<int>> best(n + 1, std::vector<int>(m + 1, 0));
  std::vector<std::vector<int>> pair(n, std::vector<int>(m, 0));
  // Filled from the end, because each cell reads its neighbours at i + 1 and j + 1; the extra row
  // and column of zeros stand for "nothing left". `weight` is called once for each pair, and its
  // result is kept for the walk below.
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      pair[i][j] = weight(static_cast<int>(i), static_cast<int>(j));
      best[i][j] = std::max(
          {best[i + 1][j], best[i][j + 1], pair[i][j] > 0 ? pair[i][j] + best[i + 1][j + 1] : 0});
    }
  }
  Kept kept{std::vector<bool>(n, false), std::vector<bool>(m, false)};
  for (size_t i = 0, j = 0; i < n && j < m;) {
    // Walks forward along a heaviest run, taking a pair whenever it reaches the best total. Old A,
    // B and wanted B, A, with weight 1 for equals: A against B weighs 0 and both skips are worth
    // 1, so the tie drops old A; then B pairs with B, and A is made anew. The nth kept old entry
    // always belongs to the nth kept wanted one.
    if (pair[i][j] > 0 && best[i][j] == pair[i][j] + best[i + 1][j + 1]) {
      kept.old[i] = true;
      kept.next[j] = true;
      ++i;
      ++j;
    } else if (best[i + 1][j] >= best[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return kept;
}

QString repeatText(Repeat repeat) {
  switch (repeat) {
    case Repeat::once:
      return u"Once"_s;
    case Repeat::daily:
      return u"Every day"_s;
    case Repeat::weekdays:
      return u"Weekdays"_s;
    case Repeat::weekends:
      return u"Weekends"_s;
    case Repeat::custom:
      return u"Custom"_s;
  }
  return {};
}

std::pair<Repeat, std::optional<std::set<ombrix::Weekday>>> repeatOf(
    const ombrix::Recurrence& recurrence) {
  switch (recurrence.kind()) {
    case ombrix::Recurrence::Kind::once:
      return {Repeat::once, std::nullopt};
    case ombrix::Recurrence::Kind::daily:
      return {Repeat::daily, std::nullopt};
    case ombrix::Recurrence::Kind::weekdays:
      return {Repeat::weekdays, std::nullopt};
    case ombrix::Recurrence::Kind::weekends:
      return {Repeat::weekends, std::nullopt};
    case ombrix::Recurrence::Kind::custom: {
      const auto* custom = recurrence.as<ombrix::Recurrence::Custom>();
      return {Repeat::custom, std::set<ombrix::Weekday>(custom->days.begin(), custom->days.end())};
    }
  }
  return {Repeat::daily, std::nullopt};
}

ombrix::Recurrence recurrenceFor(Repeat repeat, const std::set<ombrix::Weekday>& days) {
  switch (repeat) {
    case Repeat::once:
      return ombrix::Recurrence::Once{};
    case Repeat::daily:
      return ombrix::Recurrence::Daily{};
    case Repeat::weekdays:
      return ombrix::Recurrence::Weekdays{};
    case Repeat::weekends:
      return ombrix::Recurrence::Weekends{};
    case Repeat::custom: {
      ombrix::Recurrence::Custom custom;
      // Walking kWeek fixes the order whatever the set's own. No days give a custom recurrence
      // without days, and Monday to Friday stays custom rather than becoming weekdays.
      for (const ombrix::Weekday day : kWeek) {
        if (days.contains(day)) {
          custom.days.push_back(day);
        }
      }
      return custom;
    }
  }
  return ombrix::Recurrence::Daily{};
}

QString dayLabel(ombrix::Weekday day) {
  switch (day) {
    case ombrix::Weekday::mon:
      return u"Mon"_s;
    case ombrix::Weekday::tue:
      return u"Tue"_s;
    case ombrix::Weekday::wed:
      return u"Wed"_s;
    case ombrix::Weekday::thu:
      return u"Thu"_s;
    case ombrix::Weekday::fri:
      return u"Fri"_s;
    case ombrix::Weekday::sat:
      return u"Sat"_s;
    case ombrix::Weekday::sun:
      return u"Sun"_s;
  }
  return {};
}

QTime startTimeOf(const ombrix::Alarm& alarm) {
  constexpr int kDay = 24 * 60;
  // The second modulo brings negative minutes into the day: -30 becomes 1410, 23:30, while 1500
  // becomes 60, 01:00.
  const int minutes = ((ombrix::startMinutes(alarm) % kDay) + kDay) % kDay;
  return QTime(minutes / 60, minutes % 60);
}

std::string startTimeText(const QTime& time) {
  // An invalid QTime reports -1 for its parts, so it is written as midnight instead.
  const int hour = time.isValid() ? time.hour() : 0;
  const int minute = time.isValid() ? time.minute() : 0;
  return QString::asprintf("%02d:%02d:00", hour, minute).toStdString();
}

std::vector<int> durationChoices(int current) {
  std::vector<int> choices{15, 30, 60, 120, 180, 240};
  if (std::find(choices.begin(), choices.end(), current) == choices.end()) {
    // An unlisted length goes last, not in sorted place: 45 follows 240.
    choices.push_back(current);
  }
  return choices;
}

QString durationLabel(int minutes) {
  // Tested before whole hours, so 0 reads "0 minutes", not "0 hours".
  if (minutes < 60) {
    return QString::number(minutes) + u" minutes"_s;
  }
  if (minutes % 60 == 0) {
    return QString::number(minutes / 60) + (minutes == 60 ? u" hour"_s : u" hours"_s);
  }
  return QString::number(minutes / 60) + u" h "_s + QString::number(minutes % 60) + u" min"_s;
}

std::string durationText(int minutes) {
  // Hours don't wrap at a day: 90 gives "01:30:00", 1440 gives "24:00:00".
  return QString::asprintf("%02d:%02d:00", minutes / 60, minutes % 60).toStdString();
}

uint8_t volumeFromSlider(double value) {
  const double rounded = std::round(value);  // halves away from zero
  // Clamped before the cast, since converting a double outside the 8-bit range is undefined: 140
  // becomes 100, -3 becomes 0.
  return static_cast<uint8_t>(std::clamp(rounded, 0.0, 100.0));
}

}  // namespace alarms
