#pragma once

// The search route: after a quarter second without typing, the household's favourites and saved
// playlists whose titles contain the term (at most a thousand of each, read page by page) and the
// artists, albums and tracks the music library finds, in titled sections. The previous results
// stay on screen under a small progress indicator while a new search runs.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/Records.h"
#include "model/Scheduler.h"

class ContentMessage;
class ContentReload;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QStackedWidget;

namespace ombrix {
class AppModel;
}

class SearchResultsView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDebounceMs = 250;
  static constexpr int kListCap = 1000;

  struct Section {
    QString title;
    std::vector<ombrix::BrowseItem> items;
  };

  explicit SearchResultsView(ombrix::AppModel& model, QWidget* parent = nullptr);
  ~SearchResultsView() override;
  Q_DISABLE_COPY(SearchResultsView)

  // ---- state
  const std::optional<ombrix::SearchResults>& results() const { return m_results; }
  const std::vector<ombrix::BrowseItem>& favourites() const { return m_favourites; }
  const std::vector<ombrix::BrowseItem>& playlists() const { return m_playlists; }
  const std::optional<QString>& error() const { return m_error; }
  bool isSearching() const { return m_searching; }
  const std::optional<QString>& selected() const { return m_selected; }

  // The trimmed search text, and the sections that have items, in their order.
  QString term() const;
  // The term as the "No results" title shows it: on one line, cut with an ellipsis when long.
  QString shownTerm() const;
  std::vector<Section> sections() const;
  // The item of a row tag ("<section>|<id>"); none when no row has it.
  std::optional<ombrix::BrowseItem> itemForTag(const QString& tag) const;
  // Double-click or Return on the selected row: containers other than playlists open in the
  // library, the rest play with the default action.
  void activateSelected();
  void selectTag(const QString& tag);

  QListWidget* list() const { return m_list; }
  ContentMessage* message() const { return m_message; }
  QProgressBar* progress() const { return m_progress; }

 Q_SIGNALS:
  // After each search has stored its results (or been dropped).
  void searchFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::string key() const;
  // Drops the running search and starts the next one after the pause.
  void restart();
  void run(uint64_t run);
  void refresh();
  void placeProgress();
  void showMenu(const QPoint& at);

  ombrix::AppModel& m_model;
  std::optional<ombrix::SearchResults> m_results;
  std::vector<ombrix::BrowseItem> m_favourites;
  std::vector<ombrix::BrowseItem> m_playlists;
  std::optional<QString> m_error;
  bool m_searching = false;
  std::optional<QString> m_selected;

  uint64_t m_run = 0;
  ombrix::TimerHandle m_pause;

  QStackedWidget* m_stack;
  ContentMessage* m_message;
  QListWidget* m_list;
  QProgressBar* m_progress;
  ContentReload* m_reload;
};
