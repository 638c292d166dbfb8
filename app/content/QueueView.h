#pragma once

// A group's play queue: a header with the track count and the scroll, save and clear buttons, and
// the tracks, loaded in pages of 100 as they are scrolled into view. Every edit is optimistic: the
// rows change at once, the speakers are told through the model's job queue, and a refusal reloads
// the rows from the speakers (the model shows the toast).
//
// Edits go to the group whose list the rows were read from, never to whatever is selected by the
// time the job runs.

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bindings/Records.h"
#include "model/PagedList.h"

class ContentMessage;
class ContentReload;
class ElidedLabel;
class QLabel;
class QListView;
class QMessageBox;
class QDialog;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QueueListModel;

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

class QueueView final : public QWidget {
  Q_OBJECT

 public:
  using List = ombrix::PagedList<ombrix::QueueItem>;

  // The queue of the group led by `coordinatorId`; the view follows that group's changes.
  QueueView(ombrix::AppModel& model, ombrix::AppSettings& settings, std::string coordinatorId,
            QWidget* parent = nullptr);
  ~QueueView() override;
  Q_DISABLE_COPY(QueueView)

  // The group shown; the host passes its latest value.
  void setGroup(const ombrix::Group& group);
  const ombrix::Group& group() const { return m_group; }

  // ---- state
  List* list() const { return m_list.get(); }
  // The list's coordinator: where its edits go.
  const std::string& listCoordinator() const { return m_listFor; }
  std::set<int> selection() const;
  void setSelection(const std::set<int>& rows);
  int rowCount() const;
  // The current track's row: only while the group plays from its queue.
  std::optional<int> currentRow() const;

  // ---- operations
  void load();
  void playFrom(int row);
  // A drag of `rows` dropped before row `offset` (counted before the drag).
  void move(const std::set<int>& rows, int offset);
  void remove(const std::set<int>& rows);
  // Clears at once, or asks first when the settings say so.
  void requestClear();
  void clear();
  void requestSave();
  void scrollToCurrent();

  // ---- parts, for the tests
  ElidedLabel* subtitle() const { return m_subtitle; }
  QToolButton* scrollButton() const { return m_scrollButton; }
  QToolButton* saveButton() const { return m_saveButton; }
  QToolButton* clearButton() const { return m_clearButton; }
  QListView* listView() const { return m_view; }
  QueueListModel* rows() const { return m_rows; }
  ContentMessage* message() const { return m_message; }
  QMessageBox* clearDialog() const { return m_clearDialog; }
  QDialog* saveDialog() const { return m_saveDialog; }
  QLineEdit* playlistNameField() const { return m_nameField; }

 private:
  std::string loadKey() const;
  void groupMaybeChanged();
  void refresh();
  // A failure closure: reloads `list` (the one the edit was made on) from the speakers.
  std::function<void()> reloading();
  void showMenu(const QPoint& at);

  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  ombrix::Group m_group;
  std::unique_ptr<List> m_list;
  std::string m_listFor;

  ElidedLabel* m_subtitle;
  QToolButton* m_scrollButton;
  QToolButton* m_saveButton;
  QToolButton* m_clearButton;
  QStackedWidget* m_stack;
  ContentMessage* m_message;
  QListView* m_view;
  QueueListModel* m_rows;
  QMessageBox* m_clearDialog = nullptr;
  QDialog* m_saveDialog = nullptr;
  QLineEdit* m_nameField = nullptr;
  ContentReload* m_reload;
  QLabel* m_truncationNote = nullptr;
};
