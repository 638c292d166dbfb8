#pragma once

// The up to three tracks after the current one in the selected group's queue, each played with
// one click, and a button that opens the queue. It reloads when the group, its queue, its current
// track or whether it plays from its queue changes; a group that does not play from its queue
// shows a line saying so without asking the speakers.

#include <QWidget>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/Records.h"
#include "widgets/TaskSlot.h"

class ContentReload;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ombrix {
class AppModel;
}

class UpNextView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr uint32_t kCount = 3;

  explicit UpNextView(ombrix::AppModel& model, QWidget* parent = nullptr);
  ~UpNextView() override;
  Q_DISABLE_COPY(UpNextView)

  const std::vector<ombrix::QueueItem>& items() const { return m_items; }
  // Plays the item's queue position on the selected group.
  void play(const ombrix::QueueItem& item);

  QLabel* emptyLabel() const { return m_empty; }
  std::vector<QPushButton*> rowButtons() const;
  QPushButton* showQueueButton() const { return m_showQueue; }

 Q_SIGNALS:
  // After each load has stored its items.
  void loaded();

 private:
  // The selected group's coordinator, queue revision, current position and whether it plays
  // from its queue; none without a selected group.
  using Key = std::tuple<std::string, int64_t, uint32_t, bool>;
  std::optional<Key> key() const;
  void load();
  void refresh();

  ombrix::AppModel& m_model;
  std::vector<ombrix::QueueItem> m_items;
  bool m_fromQueue = false;
  TaskSlot m_load;

  QPushButton* m_showQueue;
  QLabel* m_empty;
  QVBoxLayout* m_rows;
  ContentReload* m_reload;
};
