#pragma once

// The saved playlists: a list of them, one opened to show its tracks (numbered) with Play and
// More above, and deletion after a confirmation. A deleted playlist stays listed until the
// speakers report the change; the list then reloads itself.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "bindings/Records.h"

class BrowseListView;
class ElidedLabel;

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ombrix {
class AppModel;
}

class PlaylistsView final : public QWidget {
  Q_OBJECT

 public:
  explicit PlaylistsView(ombrix::AppModel& model, QWidget* parent = nullptr);
  ~PlaylistsView() override;
  Q_DISABLE_COPY(PlaylistsView)

  // The screen's title: the open playlist's, else "Sonos Playlists".
  QString title() const;
  const std::optional<ombrix::BrowseItem>& openPlaylist() const { return m_open; }
  const std::optional<ombrix::BrowseItem>& confirmDelete() const { return m_confirmDelete; }
  // The list shown: the playlists, or the open playlist's tracks.
  BrowseListView* browseList() const { return m_browse; }
  // The open playlist's header and its buttons; null while no playlist is open.
  QWidget* header() const { return m_header; }
  QToolButton* backButton() const { return m_back; }
  QPushButton* playButton() const { return m_play; }
  QToolButton* moreButton() const { return m_more; }
  // The delete confirmation while it is open; null otherwise.
  QMessageBox* deleteAlert() const { return m_alert; }

  void open(const std::optional<ombrix::BrowseItem>& playlist);
  void askDelete(const ombrix::BrowseItem& playlist);

  // The alert's title for a playlist called `title`.
  static QString deleteTitle(const QString& title);

 private:
  void rebuild();
  // Puts the new list in place; with `takeFocus`, the keyboard goes on in it.
  void placeList(bool takeFocus);

  ombrix::AppModel& m_model;
  std::optional<ombrix::BrowseItem> m_open;
  std::optional<ombrix::BrowseItem> m_confirmDelete;

  QVBoxLayout* m_layout;
  ElidedLabel* m_title;
  QWidget* m_header = nullptr;
  QToolButton* m_back = nullptr;
  QPushButton* m_play = nullptr;
  QToolButton* m_more = nullptr;
  QWidget* m_divider = nullptr;
  BrowseListView* m_browse = nullptr;
  QPointer<QMessageBox> m_alert;
};
