#pragma once

// The household's music library: a segment picker (artists, album artists, albums, tracks,
// genres, composers, folders), the path drilled down below the segment's root with its
// breadcrumb, and the paged list of what the path ends in. The segment and the path live in the
// model, so they stay when the user leaves the screen and the search can open the library at an
// item. A Back button (Ctrl+[) climbs one level.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

#include "bindings/Records.h"
#include "model/Navigation.h"

#include "content/BrowseListView.h"
class ContentMessage;
class ElidedLabel;
class QAction;
class QButtonGroup;
class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace ombrix {
class AppModel;
}

class LibraryView final : public QWidget {
  Q_OBJECT

 public:
  explicit LibraryView(ombrix::AppModel& model, QWidget* parent = nullptr);
  ~LibraryView() override;
  Q_DISABLE_COPY(LibraryView)

  static QString segmentLabel(ombrix::LibrarySegment segment);
  static std::string segmentRoot(ombrix::LibrarySegment segment);

  // Derived from the segment and the path.
  std::string shownObjectId() const;
  QString title() const;
  bool isAlphabetical() const;
  bool isNumbered() const;

  QWidget* currentContent() const;
  ContentMessage* message() const { return m_message; }
  BrowseListView* browseList() const { return m_browse; }
  QToolButton* backButton() const { return m_back; }
  QAction* backAction() const { return m_backAction; }
  QButtonGroup* segments() const { return m_segments; }
  // The breadcrumb row; hidden while the path is empty.
  QWidget* pathBar() const { return m_pathBar; }
  // The Play button and the More menu of a playable last path item; null otherwise.
  QToolButton* playButton() const { return m_playButton; }
  QToolButton* moreButton() const { return m_moreButton; }

  void back();
  void chooseSegment(ombrix::LibrarySegment segment);

 private:
  void refresh();
  void rebuildPathBar();

  ombrix::AppModel& m_model;
  ElidedLabel* m_title;
  QToolButton* m_back;
  QAction* m_backAction;
  QStackedWidget* m_stack;
  QWidget* m_loading;
  ContentMessage* m_message;
  QWidget* m_library;
  QButtonGroup* m_segments;
  QWidget* m_pathBar;
  QHBoxLayout* m_pathLayout;
  QToolButton* m_playButton = nullptr;
  QToolButton* m_moreButton = nullptr;
  QWidget* m_listHolder;
  QPointer<BrowseListView> m_browse;
  std::string m_browseFor;
  std::string m_pathSignature;
  bool m_pathBuilt = false;
  // The next list made takes the focus: the path moved by Back or the breadcrumb.
  bool m_focusNewList = false;
};
