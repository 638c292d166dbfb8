/*
 * Turns the list of saved presets into compact JSON and back. Decoding is all or nothing: each
 * element goes through decodePreset(), and the first one that fails makes the whole list nullopt,
 * so a caller can tell unreadable data from a list that is merely empty. Nothing here checks that
 * the coordinator is among the members, and unknown keys are ignored.
 */
#include "shell/GroupPreset.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace ombrix {
namespace {

using namespace Qt::Literals::StringLiterals;

// Keeps a missing or wrongly typed member (nullopt) apart from an empty string, which is accepted;
// toString() alone would give an empty string for both.
std::optional<QString> stringMember(const QJsonObject& object, QStringView key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) {
    return std::nullopt;
  }
  return value.toString();
}

std::optional<GroupPreset> decodePreset(const QJsonValue& value) {
  if (!value.isObject()) {
    return std::nullopt;
  }
  const QJsonObject object = value.toObject();
  const auto id = stringMember(object, u"id");
  const auto name = stringMember(object, u"name");
  const auto householdId = stringMember(object, u"householdId");
  const auto coordinatorId = stringMember(object, u"coordinatorId");
  const QJsonValue members = object.value(u"memberIds");
  // Only the plain hyphenated form is an id; braces or other spellings are not.
  if (!id || id->size() != 36 || !name || !householdId || !coordinatorId || !members.isArray()) {
    return std::nullopt;
  }
  GroupPreset preset{QUuid::fromString(*id), *name, *householdId, *coordinatorId, {}};
  // fromString() answers text it cannot parse with the null id, which is also the proper result
  // for the id made of zeros. Comparing the text tells the two apart, so 36 characters of anything
  // else are refused here.
  if (preset.id.isNull() && *id != u"00000000-0000-0000-0000-000000000000") {
    return std::nullopt;
  }
  // An empty array passes and gives a preset without members.
  for (const QJsonValue& member : members.toArray()) {
    if (!member.isString()) {
      return std::nullopt;
    }
    preset.memberIds.append(member.toString());
  }
  return preset;
}

}  // namespace

QString GroupPreset::idText() const {
  // QUuid writes its hexadecimal digits in lower case; the stored form is upper case.
  return id.toString(QUuid::WithoutBraces).toUpper();
}

// Mixes the same five fields the defaulted operator== compares, so equal presets hash alike. The
// order of the members counts in both.
size_t qHash(const GroupPreset& preset, size_t seed) noexcept {
  return qHashMulti(seed, preset.id, preset.name, preset.householdId, preset.coordinatorId,
                    preset.memberIds);
}

QByteArray encodeGroupPresets(const QList<GroupPreset>& presets) {
  QJsonArray array;
  for (const GroupPreset& preset : presets) {
    array.append(QJsonObject{{u"id"_s, preset.idText()},
                             {u"name"_s, preset.name},
                             {u"householdId"_s, preset.householdId},
                             {u"coordinatorId"_s, preset.coordinatorId},
                             {u"memberIds"_s, QJsonArray::fromStringList(preset.memberIds)}});
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<GroupPreset>> decodeGroupPresets(const QByteArray& data) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(data, &error);
  // Empty data is a parse error and gives nullopt, while "[]" gives an empty list.
  if (error.error != QJsonParseError::NoError || !document.isArray()) {
    return std::nullopt;
  }
  QList<GroupPreset> presets;
  for (const QJsonValue& value : document.array()) {
    auto preset = decodePreset(value);
    if (!preset) {
      return std::nullopt;
    }
    presets.append(std::move(*preset));
  }
  return presets;
}

}  // namespace ombrix
