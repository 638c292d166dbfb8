/*
 * Keeps the total and error that views observe, signalling only real changes, and holds the index
 * arithmetic PagedList uses to remap entries after a local move or remove.
 */
#include "model/PagedList.h"

#include <algorithm>

namespace ombrix {

PagedListBase::PagedListBase(QObject* parent) : QObject(parent) {}

PagedListBase::~PagedListBase() = default;

QString PagedListBase::notConnectedText() {
  return QStringLiteral("Ombrix isn't connected to your speakers yet");
}

void PagedListBase::setTotal(std::optional<int> total) {
  const std::optional<int> shown =
      total ? std::optional<int>(std::clamp(*total, 0, kMaxRows)) : std::nullopt;
  // Both lengths count: a report going from 150,000 to 160,000 leaves total() at 100,000 but still
  // signals.
  if (total == m_reportedTotal && shown == m_total) {
    return;
  }
  m_reportedTotal = total;
  m_total = shown;
  Q_EMIT totalChanged();
}

void PagedListBase::setError(std::optional<QString> error) {
  if (error == m_error) {
    return;
  }
  m_error = std::move(error);
  Q_EMIT errorChanged();
}

void PagedListBase::applyFailure(const QString& message) {
  setError(message);
  // A total from an earlier page survives the failure.
  if (!m_total) {
    setTotal(0);
  }
}

std::optional<int> PagedListBase::indexAfterMove(int index, int from, int to, int total) {
  if (index < 0 || index >= total) {
    return std::nullopt;
  }
  if (index == from) {
    return to;
  }
  // Moving 2 to 5 shifts 3, 4 and 5 down to 2, 3 and 4.
  if (from < to && index > from && index <= to) {
    return index - 1;
  }
  // Moving 5 to 2 shifts 2, 3 and 4 up to 3, 4 and 5.
  if (to < from && index >= to && index < from) {
    return index + 1;
  }
  return index;
}

std::optional<int> PagedListBase::indexAfterRemove(int index, int removed, int total) {
  if (index < 0 || index >= total || index == removed) {
    return std::nullopt;
  }
  return index > removed ? index - 1 : index;
}

}  // namespace ombrix
