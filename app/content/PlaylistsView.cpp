/*
 * Switches one screen between the list of saved playlists and the tracks of an opened one. m_open
 * decides which: open() sets it and rebuild() throws away the header, divider and list and makes
 * those the state needs. Since rebuild() deletes widgets at once, requests that come from those
 * widgets are queued until their handlers have returned. Deletion runs apart from this, through
 * askDelete() and an alert that answers later.
 */
#include "content/PlaylistsView.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "content/BrowseListView.h"
#include "content/ContentParts.h"
#include "model/AppModel.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/ConfirmAlert.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PlayMenu.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;

PlaylistsView::PlaylistsView(ombrix::AppModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_layout(ContentParts::screenColumn(this)),
      m_title(ContentParts::titleLabel(u"Sonos Playlists"_s, this)) {
  setObjectName(u"playlistsView"_s);
  ContentParts::headerRow(m_layout)->addWidget(m_title);
  rebuild();
}

// The alert goes first, while this object's members still exist, rather than with the other
// children in the base destructor. With no alert open the pointer is null and nothing happens.
PlaylistsView::~PlaylistsView() {
  delete m_alert.data();
}

QString PlaylistsView::title() const {
  return m_open ? QString::fromStdString(m_open->title) : u"Sonos Playlists"_s;
}

QString PlaylistsView::deleteTitle(const QString& title) {
  return u"Delete \u201C"_s + title + u"\u201D?"_s;
}

// An empty value leads back to the list of playlists. The rebuild is immediate, so a caller inside
// the list or the header must queue this call.
void PlaylistsView::open(const std::optional<BrowseItem>& playlist) {
  m_open = playlist;
  rebuild();
}

void PlaylistsView::rebuild() {
  // The new list takes the focus when the keyboard was in this screen (Return opened a playlist,
  // or its back button went back): it never takes it from elsewhere.
  const QWidget* focus = QApplication::focusWidget();
  // Has to be worked out before the deletions below, which destroy the widget that holds the
  // focus.
  const bool focusList =
      focus != nullptr && ((m_browse != nullptr && m_browse->isAncestorOf(focus)) ||
                           (m_header != nullptr && m_header->isAncestorOf(focus)));
  // Takes the back, play and more buttons with it as its children, hence the resets that follow.
  // Deleting a null pointer does nothing, so the first call needs no special case.
  delete m_header;
  m_header = nullptr;
  m_back = nullptr;
  m_play = nullptr;
  m_more = nullptr;
  delete m_divider;
  m_divider = nullptr;
  delete m_browse;
  m_browse = nullptr;
  m_title->setText(title());
  setWindowTitle(title());
  QPointer<PlaylistsView> self(this);

  if (!m_open) {
    m_title->show();
    m_browse = new BrowseListView(
        m_model, "SQ:", false, false,
        [self](const BrowseItem& item) {
          if (self) {
            // Opening from inside the list's own menu or double-click: rebuild after it returns.
            QMetaObject::invokeMethod(
                self,
                [self, item] {
                  if (self) {
                    self->open(item);
                  }
                },
                Qt::QueuedConnection);
          }
        },
        [self](const BrowseItem& item) {
          // Called directly, unlike opening: the alert leaves the list in place, so nothing is
          // deleted under the running handler.
          if (self) {
            self->askDelete(item);
          }
        },
        this);
    placeList(focusList);
    return;
  }

  m_title->hide();
  // A copy, so the Play handler keeps its own item whatever happens to m_open.
  const BrowseItem playlist = *m_open;
  m_header = new QWidget(this);
  m_header->setObjectName(u"playlistHeader"_s);
  auto* row = new QHBoxLayout(m_header);
  row->setContentsMargins(designPixels(14), designPixels(8), designPixels(14), designPixels(8));
  m_back = new QToolButton(m_header);
  m_back->setObjectName(u"playlistsBackButton"_s);
  m_back->setText(u"Playlists"_s);
  m_back->setIcon(Symbol::icon(SymbolName::chevronLeft, Tone::accent));
  m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_back->setAutoRaise(true);
  connect(m_back, &QToolButton::clicked, this, [self] {
    if (self) {
      // open() deletes the header that holds this button, so it must wait until the click has been
      // handled.
      QMetaObject::invokeMethod(
          self,
          [self] {
            if (self) {
              self->open(std::nullopt);
            }
          },
          Qt::QueuedConnection);
    }
  });
  row->addWidget(m_back);
  auto* name = new ElidedLabel(QString::fromStdString(playlist.title), m_header);
  name->setObjectName(u"playlistTitle"_s);
  Typography::apply(name, TextStyle::headline);
  // The name takes what the buttons leave and gives it up first.
  row->addWidget(name, 1);
  m_play = new QPushButton(u"Play"_s, m_header);
  m_play->setObjectName(u"playlistPlayButton"_s);
  connect(m_play, &QPushButton::clicked, this,
          [this, playlist] { m_model.playItem(playlist, ombrix::PlayAction::replaceQueue); });
  row->addWidget(m_play);
  m_more = ContentParts::moreButton(m_header);
  m_more->setObjectName(u"playlistMoreButton"_s);
  auto* menu = new QMenu(m_more);
  PlayMenu::fill(*menu, m_model, playlist, {}, {});
  m_more->setMenu(menu);
  row->addWidget(m_more);
  m_layout->addWidget(m_header);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  m_divider = divider;
  m_layout->addWidget(m_divider);

  // Tracks are numbered and open nothing, so the open handler is empty, and no delete handler is
  // given.
  m_browse = new BrowseListView(
      m_model, playlist.id, false, true, [](const BrowseItem&) {}, {}, this);
  placeList(focusList);
}

void PlaylistsView::placeList(bool takeFocus) {
  m_layout->addWidget(m_browse, 1);
  if (takeFocus) {
    // Once the layout has shown the new widgets, on the next turn of the event loop: shown here
    // at once, the list would stand alone in a layout whose other new rows are still hidden.
    QMetaObject::invokeMethod(
        m_browse->listView(),
        [list = QPointer<QListView>(m_browse->listView())] {
          if (list) {
            list->setFocus(Qt::OtherFocusReason);
          }
        },
        Qt::QueuedConnection);
  }
}

void PlaylistsView::askDelete(const BrowseItem& playlist) {
  // One confirmation at a time: a second request is ignored, so m_confirmDelete cannot change
  // under an open alert. The alert deletes itself on closing, which clears m_alert and allows the
  // next request.
  if (m_alert) {
    return;
  }
  m_confirmDelete = playlist;
  auto* alert = new ConfirmAlert(deleteTitle(QString::fromStdString(playlist.title)),
                                 u"The playlist is removed from your Sonos system for everyone."_s,
                                 u"Delete"_s, this);
  alert->setObjectName(u"deletePlaylistAlert"_s);
  alert->actionButton()->setObjectName(u"deleteButton"_s);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  // Runs for every way of closing the alert. Only a confirmed one reaches the model; the
  // remembered playlist is dropped in either case.
  connect(alert, &QMessageBox::finished, this, [this, alert] {
    if (alert->confirmed() && m_confirmDelete) {
      m_model.deletePlaylist(*m_confirmDelete, [] {});
    }
    m_confirmDelete.reset();
  });
  m_alert = alert;
  // Returns at once without waiting for an answer, which arrives through the finished handler
  // above.
  alert->open();
}
