#pragma once

// A saved grouping of rooms, and the stored form of the list of them (a JSON array kept as binary
// data in the settings).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ombrix {

struct GroupPreset {
  QUuid id;
  QString name;
  QString householdId;
  QString coordinatorId;  // the player id of the group's coordinator
  QStringList memberIds;  // every member, the coordinator included

  bool operator==(const GroupPreset&) const = default;

  // The stored text of the id: 36 characters, hyphenated, upper case.
  QString idText() const;
};

size_t qHash(const GroupPreset& preset, size_t seed = 0) noexcept;

// JSON keys: "id", "name", "householdId", "coordinatorId", "memberIds"; frozen. A list that does
// not decode as a whole reads as nullopt.
QByteArray encodeGroupPresets(const QList<GroupPreset>& presets);
std::optional<QList<GroupPreset>> decodeGroupPresets(const QByteArray& data);

}  // namespace ombrix
