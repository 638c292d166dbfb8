/*
 * Answers questions about one household or group record: the visible players in display order, a
 * group or player by id, the current playback position and its text form. Room names are split
 * into digit and non-digit runs, and those runs are compared pair by pair. The find functions
 * return pointers into the household passed in, so they hold only while that record lives and its
 * vectors stay unchanged.
 */
#include "model/Lookups.h"

#include <algorithm>

#include <QCollator>

namespace ombrix {

namespace {

// Runs of digits and runs of anything else.
std::vector<QStringView> chunks(const QString& text) {
  // The views point into `text`, which must outlive them. "Den12b" gives "Den", "12", "b"; an
  // empty text gives no runs.
  std::vector<QStringView> out;
  qsizetype start = 0;
  for (qsizetype i = 1; i <= text.size(); ++i) {
    // The end test comes first, so text[i] is never read past the last character.
    if (i == text.size() || text[i].isDigit() != text[i - 1].isDigit()) {
      out.push_back(QStringView(text).mid(start, i - start));
      start = i;
    }
  }
  return out;
}

// Works on the digits as text, so a long run can't overflow. Leading zeros go first, but the last
// digit stays: "000" becomes "0". Then the longer number is the greater: "007" against "12" is "7"
// against "12", so it sorts first.
int compareNumbers(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == u'0') {
    a = a.mid(1);
  }
  while (b.size() > 1 && b.front() == u'0') {
    b = b.mid(1);
  }
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  return a.compare(b);
}

}  // namespace

int compareRoomNames(const QString& a, const QString& b, const QCollator& collator) {
  // Numbers are compared by value here rather than by the collator's numeric mode, which the C
  // locale ignores.
  const std::vector<QStringView> left = chunks(a);
  const std::vector<QStringView> right = chunks(b);
  for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
    // Runs are never empty, so front() is valid. A digit run against a text run goes to the
    // collator.
    const bool numbers = left[i].front().isDigit() && right[i].front().isDigit();
    const int c = numbers ? compareNumbers(left[i], right[i]) : collator.compare(left[i], right[i]);
    if (c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared runs equal, the name with fewer runs comes first: "Den" before "Den2".
  if (left.size() != right.size()) {
    return left.size() < right.size() ? -1 : 1;
  }
  return 0;
}

std::vector<Player> visiblePlayers(const Household& household) {
  std::vector<Player> players;
  for (const Player& p : household.players) {
    if (p.isVisible) {
      players.push_back(p);
    }
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<QString> names;
  names.reserve(players.size());
  // Sorts indexes instead of players, so each name is converted once and a player is moved only
  // after the order is settled.
  std::vector<size_t> order(players.size());
  for (size_t i = 0; i < players.size(); ++i) {
    names.push_back(QString::fromStdString(players[i].roomName));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return compareRoomNames(names[a], names[b], collator) < 0;
  });
  std::vector<Player> sorted;
  sorted.reserve(players.size());
  for (const size_t i : order) {
    // Each index occurs once in `order`, so no player is moved from twice.
    sorted.push_back(std::move(players[i]));
  }
  return sorted;
}

const Group* findGroup(const Household& household, const std::string& coordinatorId) {
  for (const Group& g : household.groups) {
    if (g.coordinatorId == coordinatorId) {
      return &g;
    }
  }
  return nullptr;
}

const Player* findPlayer(const Household& household, const std::string& playerId) {
  for (const Player& p : household.players) {
    if (p.id == playerId) {
      return &p;
    }
  }
  return nullptr;
}

const Group* findGroupOfPlayer(const Household& household, const std::string& playerId) {
  for (const Group& g : household.groups) {
    if (std::find(g.memberIds.begin(), g.memberIds.end(), playerId) != g.memberIds.end()) {
      return &g;
    }
  }
  return nullptr;
}

uint64_t livePositionMs(const Group& group, WallTime t) {
  if (group.transport != TransportState::playing) {
    return group.positionMs;
  }
  const uint64_t now = epochMs(t);
  // A sample time later than `t` counts as no time elapsed, since the unsigned subtraction would
  // wrap.
  const uint64_t elapsed = now > group.positionSampledAtMs ? now - group.positionSampledAtMs : 0;
  // Outside numbers: saturate rather than wrap.
  const uint64_t position =
      elapsed > UINT64_MAX - group.positionMs ? UINT64_MAX : group.positionMs + elapsed;
  // For example, 60,000 ms sampled 5,000 ms ago gives 65,000, but a 62,000 ms track caps it at
  // 62,000. Without a known duration the position runs on.
  if (group.nowPlaying && group.nowPlaying->durationMs) {
    return std::min(position, *group.nowPlaying->durationMs);
  }
  return position;
}

QString formatTime(uint64_t ms) {
  // 3,725,000 ms gives minute 2 and second 5, shown as "1:02:05"; 65,900 ms gives "1:05".
  const uint64_t minutes = (ms / 60'000) % 60;
  const uint64_t seconds = (ms / 1'000) % 60;
  if (ms < 3'600'000) {
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2:%3")
      .arg(ms / 3'600'000)
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds, 2, 10, QLatin1Char('0'));
}

}  // namespace ombrix
