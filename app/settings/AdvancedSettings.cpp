/*
 * Lays out the Advanced page and carries out its cache actions. Showing the page asks the core for
 * the art cache size, and the answer goes through setArtBytes(), which changes the stored size and
 * the label together and then signals. A reset has to run in order: stop the core, delete the
 * folder on a worker thread, then return to the GUI thread to start the core. The S1 box and the
 * stored setting follow each other in both directions.
 */
#include "settings/AdvancedSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "model/AppModel.h"
#include "model/CoreBridge.h"
#include "settings/CacheFolder.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsText.h"
#include "shell/AppSettings.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

}  // namespace

AdvancedSettings::AdvancedSettings(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(withDefaults(environment)) {
  setObjectName(u"advancedSettings"_s);
  QVBoxLayout* column = settingsform::page(this);

  QGroupBox* cache = settingsform::section(column);
  QVBoxLayout* rows = settingsform::rows(cache);
  m_size = new QLabel(sizeText(std::nullopt), cache);
  m_size->setObjectName(u"artCacheSizeLabel"_s);
  m_size->setTextFormat(Qt::PlainText);
  // Wide enough for any size, so the row does not jump when the size arrives.
  m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_size->setMinimumWidth(m_size->fontMetrics().horizontalAdvance(u"999.9 bytes"_s));
  rows->addWidget(settingsform::labelledRow(u"Album art cache"_s, m_size, cache));
  // The layout pointer is captured by value, so these buttons belong to the cache section although
  // the variable is later pointed at the developer rows.
  const auto button = [cache, rows](const QString& title, const char* name) {
    auto* row = new QWidget(cache);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pushButton = new QPushButton(title, row);
    pushButton->setObjectName(QString::fromLatin1(name));
    layout->addWidget(pushButton);
    layout->addStretch(1);
    rows->addWidget(row);
    return pushButton;
  };
  QPushButton* clear = button(u"Clear Album Art"_s, "clearAlbumArtButton");
  QPushButton* reset = button(u"Reset Cache"_s, "resetCacheButton");
  reset->setToolTip(u"Clears the saved speaker list and album art, then reconnects."_s);
  QPushButton* reveal =
      button(SettingsText::text(SettingsText::Text::revealCache), "revealCacheButton");

  QGroupBox* developer = settingsform::section(column);
  rows = settingsform::rows(developer);
  m_developer = new QToolButton(developer);
  m_developer->setObjectName(u"developerDisclosure"_s);
  m_developer->setText(u"Developer"_s);
  m_developer->setCheckable(true);
  m_developer->setChecked(false);
  m_developer->setAutoRaise(true);
  m_developer->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_developer->setArrowType(Qt::RightArrow);
  rows->addWidget(m_developer);
  m_developerContent = new QWidget(developer);
  m_developerContent->setObjectName(u"developerContent"_s);
  auto* content = new QVBoxLayout(m_developerContent);
  content->setContentsMargins(20, 0, 0, 0);
  m_enableS1 = new QCheckBox(u"Enable S1 (experimental)"_s, m_developerContent);
  m_enableS1->setObjectName(u"enableS1CheckBox"_s);
  // Set before the toggled connection is made below, so showing the stored value does not write it
  // back.
  m_enableS1->setChecked(m_env.settings.enableS1Experimental());
  content->addWidget(m_enableS1);
  content->addWidget(settingsform::caption(u"Takes effect after Apply & Reconnect in Network."_s,
                                           m_developerContent));
  // Hidden at first to match the unchecked button and its right arrow; afterwards the toggled
  // handler changes arrow and content together.
  m_developerContent->setVisible(false);
  rows->addWidget(m_developerContent);
  column->addStretch(1);

  connect(clear, &QPushButton::clicked, this, &AdvancedSettings::clearAlbumArt);
  connect(reset, &QPushButton::clicked, this, &AdvancedSettings::resetCache);
  connect(reveal, &QPushButton::clicked, this, &AdvancedSettings::revealCache);
  connect(m_developer, &QToolButton::toggled, this, [this](bool open) {
    m_developer->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_developerContent->setVisible(open);
  });
  connect(m_enableS1, &QCheckBox::toggled, &m_env.settings, &AppSettings::setEnableS1Experimental);
  // Blocking the box's signals stops an echo: a change made elsewhere updates the tick without
  // toggled calling the setter again.
  connect(&m_env.settings, &AppSettings::enableS1ExperimentalChanged, this, [this] {
    const QSignalBlocker blocker(m_enableS1);
    m_enableS1->setChecked(m_env.settings.enableS1Experimental());
  });
}

AdvancedSettings::~AdvancedSettings() = default;

// A count above INT64_MAX would turn negative as qint64, so it is capped first. In an English
// locale 1500000 reads "1.5 MB".
QString AdvancedSettings::sizeText(std::optional<uint64_t> bytes) {
  if (!bytes) {
    return u"…"_s;
  }
  // Decimal units, as the desktop's file managers show sizes ("0 bytes", "1.5 MB").
  return QLocale().formattedDataSize(qint64(std::min<uint64_t>(*bytes, INT64_MAX)), 1,
                                     QLocale::DataSizeSIFormat);
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored; only a show made by the application asks for the size again.
void AdvancedSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) {
    loadSize();
  }
}

void AdvancedSettings::loadSize() {
  m_env.model.callCore(
      this, [](WexoCoreProtocol& core) { return core.artCacheBytes(); },
      [this](CoreResult<uint64_t> result) {
        // A failed call also ends as 0, so the row does not stay on the ellipsis; "0 bytes" is
        // therefore no proof of an empty cache.
        setArtBytes(result.ok() ? result.value() : uint64_t(0));
      });
}

void AdvancedSettings::clearAlbumArt() {
  // The images in memory go even without a core, so no stale cover stays on screen after the
  // cache reads empty.
  m_env.model.clearArtCache();
  m_env.model.setArtImages({});
  // The zero is assumed, not measured; the next loadSize() replaces it with the core's answer.
  setArtBytes(0);
}

void AdvancedSettings::resetCache() {
  // Folder and configuration are worked out on the GUI thread and copied into the task, which then
  // needs neither the settings nor this widget.
  const QString folder = cacheDirectory();
  const CoreConfig config = m_env.settings.coreConfig(QProcessEnvironment::systemEnvironment());
  // The core lets go of its files first; the removal runs off the GUI thread (an art cache is
  // thousands of files) and the core starts again when it is done, also when this tab is gone.
  m_env.model.stopCore();
  // The page or the model may be destroyed while the removal runs. Both guarded pointers are
  // tested only in the function posted back to the GUI thread, and separately, so the core
  // restarts without the page.
  QPointer<AppModel> model = &m_env.model;
  QPointer<AdvancedSettings> self = this;
  // The task posts its end itself: nothing is attached to its future (see whenFinished).
  (void)QtConcurrent::run([folder, model, self, config] {
    // The result is not used: the core starts again even if the folder was refused or only partly
    // deleted, so resetFinished() does not tell that the folder is gone.
    cachefolder::remove(folder);
    postToGuiThread([model, self, config] {
      if (model != nullptr) {
        model->startCore(config);
      }
      if (self != nullptr) {
        Q_EMIT self->resetFinished();
      }
    });
  });
}

void AdvancedSettings::revealCache() {
  const QString folder = cacheDirectory();
  if (m_env.reveal) {
    m_env.reveal(folder);
  } else {
    cachefolder::reveal(folder);
  }
}

// Signals on each call, even when the size is unchanged.
void AdvancedSettings::setArtBytes(std::optional<uint64_t> bytes) {
  m_artBytes = bytes;
  m_size->setText(sizeText(bytes));
  Q_EMIT artBytesChanged();
}

QString AdvancedSettings::cacheDirectory() const {
  return m_env.cacheDirectory ? m_env.cacheDirectory() : AppSettings::cacheDirectory();
}

}  // namespace ombrix
