/*
 * Pure functions over values passed in: none keeps state or touches a window, so equal input gives
 * equal output. The key builders flatten groups, selection and queue position into text that can
 * be compared with an earlier key, the state key building on the groups key. The geometry
 * functions bound a requested size, then scale it to whole pixels. For the engine switches, one
 * function picks their source and another adds the compositing switch to whatever was picked.
 */
#include "retro/RetroWindowRules.h"

#include <QList>

#include <algorithm>
#include <cmath>

#include "bindings/BufferConverters.h"

namespace ombrix {

namespace {

bool isPlaying(const Group& g) {
  return g.transport == TransportState::playing || g.transport == TransportState::transitioning;
}

}  // namespace

// List order counts: the same groups in another order give another key. Playing A and idle B give
// "A=Den>|B=Hall".
QString retroGroupsKey(const std::vector<Group>& groups) {
  QString key;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (i > 0) {
      key += u'|';
    }
    key += QString::fromStdString(g.coordinatorId) + u'=' + QString::fromStdString(g.displayName);
    if (isPlaying(g)) {
      key += u'>';
    }
  }
  return key;
}

QString retroStateKey(const std::vector<Group>& groups,
                      const std::optional<std::string>& selectedId,
                      const std::optional<Group>& selected) {
  // The record in the interface's own encoding covers every field, nested ones included, and is
  // the same for equal records; "-" stands for no group and is never a hex text.
  QString record = QStringLiteral("-");
  if (selected) {
    const std::vector<uint8_t> bytes = encodeValue(*selected);
    record = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()))
                                     .toHex());
  }
  // No selection and an empty id both leave nothing between "@" and "#".
  return retroGroupsKey(groups) + u'@' + QString::fromStdString(selectedId.value_or("")) + u'#' +
         record;
}

std::optional<uint32_t> retroQueuePosition(const Group& group) {
  if (group.source != SourceKind::queue || !group.nowPlaying) {
    return std::nullopt;
  }
  return group.nowPlaying->queuePosition;
}

QString retroQueueKey(const std::string& coordinatorId, int64_t revision,
                      std::optional<uint32_t> position) {
  return QString::fromStdString(coordinatorId) + u'#' + QString::number(revision) + u'#' +
         (position ? QString::number(*position) : QStringLiteral("-"));
}

int retroEffectiveScale(int setting, std::optional<double> devicePixelRatio) {
  // Zero and negative settings both mean automatic; a setting of 5 gives 3.
  if (setting > 0) {
    return std::min(setting, kRetroMaxScale);
  }
  return devicePixelRatio && *devicePixelRatio >= 2.0 ? 2 : 1;
}

std::optional<size_t> retroScreenHolding(QPointF origin, const std::vector<QRect>& screens) {
  for (size_t i = 0; i < screens.size(); ++i) {
    const QRect& s = screens[i];
    // The edges are summed because QRect::right() is x + width - 1. With two 1920-wide screens
    // side by side, x = 1920 belongs to the second only.
    if (origin.x() >= s.x() && origin.x() < s.x() + s.width() && origin.y() >= s.y() &&
        origin.y() < s.y() + s.height()) {
      return i;
    }
  }
  return std::nullopt;
}

QSizeF retroContentSize(QSizeF requested) {
  return {std::clamp(requested.width(), 1.0, kRetroMaxContentSide),
          std::clamp(requested.height(), 1.0, kRetroMaxContentSide)};
}

QSize retroWindowSize(QSizeF content, int scale) {
  // Rounding comes after scaling: 275.5 at scale 2 gives 551, not 552.
  return {static_cast<int>(std::ceil(content.width() * scale)),
          static_cast<int>(std::ceil(content.height() * scale))};
}

QByteArray retroEngineFlags(const QByteArray& set) {
  const QByteArray softwareCompositing("--disable-gpu-compositing");
  const QByteArray trimmed = set.trimmed();
  // Whole words are compared, so a longer switch that merely starts the same doesn't count. The
  // simplified copy serves only this search; the result keeps the inner spacing of `set`.
  const QList<QByteArray> words = trimmed.simplified().split(' ');
  if (words.contains(softwareCompositing)) {
    return trimmed;
  }
  return trimmed.isEmpty() ? softwareCompositing : trimmed + ' ' + softwareCompositing;
}

QByteArray retroEngineVariable(const std::optional<QByteArray>& set, const QStringList& arguments) {
  // A variable that is set but empty still wins, and the arguments are then ignored.
  return retroEngineFlags(set ? *set : retroEngineArgumentFlags(arguments));
}

QByteArray retroEngineArgumentFlags(const QStringList& arguments) {
  const qsizetype marker = arguments.indexOf(QStringLiteral("--webEngineArgs"));
  if (marker < 0) {
    return {};
  }
  QStringList words;
  // With the marker last, mid() yields nothing and the result is empty.
  for (const QString& word : arguments.mid(std::max<qsizetype>(marker + 1, 1))) {
    words.append(word.contains(u' ') ? u'"' + word + u'"' : word);
  }
  return words.join(u' ').toLocal8Bit();
}

}  // namespace ombrix
