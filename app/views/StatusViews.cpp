/*
 * Builds the placeholder screens and notices from plain Qt widgets, and works out from the model
 * whether the speakers on show have stopped answering. Small helpers give labels, buttons and
 * empty-state layouts a common look, and wording that depends on the platform comes from
 * PlatformText, where an empty text means no settings button. Adding a speaker runs from
 * showAddSpeaker through the prompt's callback to addIP, which stores the address and then
 * restarts the core. The help popover deletes itself on closing, so the banner follows it with a
 * guarded pointer.
 */
#include "views/StatusViews.h"

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "shell/AppSettings.h"
#include "widgets/OutsideText.h"
#include "widgets/PlatformText.h"
#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"
#include "widgets/TextPrompt.h"
#include "widgets/Typography.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kEmptyStatePadding = 40;
constexpr qreal kLargeSymbolPoints = 44;

QLabel* textLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  // By default QLabel guesses the format, and a text that looks like markup would be rendered; as
  // plain text it is shown character for character.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QPushButton* button(const QString& title, const QString& objectName, QWidget* parent) {
  auto* b = new QPushButton(title, parent);
  b->setObjectName(objectName);
  b->setAccessibleName(title);
  // An auto-default button takes over Return in a dialog once it has the focus, and some styles
  // give it a larger frame.
  b->setAutoDefault(false);
  return b;
}

// The column-filling frame of the two empty states: a centred stack padded 40 on every side.
QVBoxLayout* emptyStateLayout(QWidget* view) {
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(kEmptyStatePadding, kEmptyStatePadding, kEmptyStatePadding,
                             kEmptyStatePadding);
  layout->setSpacing(16);
  // This is the upper half of the centring: each caller must end its stack with a stretch of 1 as
  // well, or the content sinks to the bottom.
  layout->addStretch(1);
  return layout;
}

SymbolImage* largeSymbol(const QString& symbol, Tone tone, QWidget* parent) {
  // The extent follows the scaled font, so the symbol grows with the text instead of staying at a
  // fixed 44.
  const int extent = Typography::symbolExtent(Typography::scaledFont(kLargeSymbolPoints));
  auto* image = new SymbolImage(symbol, extent, tone, parent);
  image->setObjectName(u"symbolImage"_s);
  return image;
}

QLabel* title2(const QString& text, QWidget* parent) {
  auto* title = textLabel(text, u"titleLabel"_s, parent);
  title->setAlignment(Qt::AlignHCenter);
  Typography::apply(title, TextStyle::title2, QFont::Bold);
  return title;
}

}  // namespace

// ---- DiscoveringView

DiscoveringView::DiscoveringView(QWidget* parent) : QWidget(parent) {
  setObjectName(u"discoveringView"_s);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->addStretch(1);
  auto* spinner = new QProgressBar(this);
  spinner->setObjectName(u"discoveringProgressBar"_s);
  // Equal limits of 0 turn the bar into a busy indicator, which moves without showing any
  // progress.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(160);
  spinner->setMaximumHeight(8);
  spinner->setAccessibleName(u"Searching"_s);
  layout->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* text = textLabel(u"Looking for Sonos speakers…"_s, u"discoveringLabel"_s, this);
  text->setAlignment(Qt::AlignHCenter);
  Typography::apply(text, TextStyle::body, Tone::secondary);
  layout->addWidget(text);
  layout->addStretch(1);
}

DiscoveringView::~DiscoveringView() = default;

// ---- NoSpeakersView

NoSpeakersView::NoSpeakersView(ombrix::AppModel& model, ombrix::AppSettings& settings,
                               QWidget* parent)
    : QWidget(parent), m_model(model), m_settings(settings) {
  setObjectName(u"noSpeakersView"_s);
  auto* layout = emptyStateLayout(this);
  layout->addWidget(largeSymbol(SymbolName::hifispeakerAndHomepod, Tone::secondary, this), 0,
                    Qt::AlignHCenter);
  layout->addWidget(title2(u"No Sonos speakers found"_s, this));

  // The tips: a leading-aligned block, centred as a whole.
  auto* tips = new QWidget(this);
  tips->setObjectName(u"tipsWidget"_s);
  auto* tipsLayout = new QVBoxLayout(tips);
  tipsLayout->setContentsMargins(0, 0, 0, 0);
  tipsLayout->setSpacing(8);
  const struct {
    QString text;
    QLatin1StringView symbol;
  } kTips[] = {
      {PlatformText::text(PlatformText::Text::sameNetworkTip), SymbolName::wifi},
      {PlatformText::text(PlatformText::Text::localNetworkTip), SymbolName::lockShield},
      {u"VPNs and guest networks can hide speakers."_s, SymbolName::network},
  };
  const QFont body = Typography::font(TextStyle::body);
  for (const auto& tip : kTips) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Aligned to the top, the symbol stays level with the first line when its tip wraps onto
    // several.
    row->addWidget(
        new SymbolImage(tip.symbol, Typography::symbolExtent(body), Tone::secondary, tips), 0,
        Qt::AlignTop);
    auto* label = textLabel(tip.text, u"tipLabel"_s, tips);
    Typography::apply(label, TextStyle::body, Tone::secondary);
    row->addWidget(label, 1);
    tipsLayout->addLayout(row);
  }
  // Centred as a block, at most 460 wide: the spacers take what the tips cannot.
  tips->setMaximumWidth(460);
  tips->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* tipsRow = new QHBoxLayout;
  tipsRow->addStretch(1);
  // The weights 1, 1000 and 1 give the tips nearly the whole row until they reach their maximum.
  // In a row 860 wide they stop at 460, and the two spacers share the other 400, about 200 on each
  // side.
  tipsRow->addWidget(tips, 1000);
  tipsRow->addStretch(1);
  layout->addLayout(tipsRow);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  // Only where the platform has a settings page for the local network.
  const QString openSettings = PlatformText::text(PlatformText::Text::openLocalNetworkSettings);
  if (!openSettings.isEmpty()) {
    buttons->addWidget(button(openSettings, u"openSettingsButton"_s, this));
  }
  auto* add = button(u"Add Speaker by IP…"_s, u"addSpeakerButton"_s, this);
  connect(add, &QPushButton::clicked, this, &NoSpeakersView::showAddSpeaker);
  buttons->addWidget(add);
  auto* again = button(u"Try Again"_s, u"tryAgainButton"_s, this);
  connect(again, &QPushButton::clicked, this, [this] { m_model.rescan(); });
  buttons->addWidget(again);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);
}

NoSpeakersView::~NoSpeakersView() = default;

void NoSpeakersView::showAddSpeaker() {
  // The dialog and its field are set together, so both are null before the first use and both are
  // valid afterwards. The other methods rely on this when they test the field alone.
  if (m_addDialog == nullptr) {
    const textprompt::Prompt prompt =
        textprompt::make(this, u"addSpeakerDialog"_s, u"Add Speaker by IP"_s,
                         u"Ombrix will also look for the rest of that speaker's system."_s,
                         u"192.168.1.20"_s, u"Speaker address"_s, u"Add"_s, [this] { addIP(); });
    m_addDialog = prompt.dialog;
    m_ipField = prompt.field;
  }
  // open() returns at once instead of waiting for an answer; the answer arrives later through the
  // callback given to the prompt, which calls addIP.
  m_addDialog->open();
  m_ipField->setFocus();
}

QString NoSpeakersView::ip() const {
  return m_ipField != nullptr ? m_ipField->text() : QString();
}

void NoSpeakersView::addIP() {
  // The method is public and can be called before the prompt was ever built.
  if (m_ipField == nullptr) {
    return;
  }
  // Spaces and tabs only: a line break is kept as typed.
  const QString address =
      textprompt::trimmed(m_ipField->text(), [](QChar c) { return c == u' ' || c == u'\t'; });
  // Addresses are compared as text after trimming: surrounding spaces do not make a listed address
  // new, but another spelling of the same host does. A blank or listed one leaves the running core
  // alone.
  if (!address.isEmpty() && !m_settings.manualIPs().contains(address)) {
    QStringList ips = m_settings.manualIPs();
    ips.append(address);
    // The list is stored first because the core's configuration is then built from the settings;
    // the other way round, the restart would miss the new address.
    m_settings.setManualIPs(ips);
    m_model.startCore(m_settings.coreConfig(QProcessEnvironment::systemEnvironment()));
  }
  m_ipField->clear();
}

// ---- LocalNetworkDeniedView

LocalNetworkDeniedView::LocalNetworkDeniedView(ombrix::AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(u"localNetworkDeniedView"_s);
  auto* layout = emptyStateLayout(this);
  layout->addWidget(largeSymbol(SymbolName::lockShield, Tone::orange, this), 0, Qt::AlignHCenter);
  layout->addWidget(title2(u"Ombrix needs Local Network access"_s, this));
  auto* text = textLabel(PlatformText::text(PlatformText::Text::localNetworkDenied),
                         u"messageLabel"_s, this);
  text->setAlignment(Qt::AlignHCenter);
  text->setMaximumWidth(420);
  text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  Typography::apply(text, TextStyle::body, Tone::secondary);
  auto* textRow = new QHBoxLayout;
  textRow->addStretch(1);
  textRow->addWidget(text, 1000);
  textRow->addStretch(1);
  layout->addLayout(textRow);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  const QString openSettings = PlatformText::text(PlatformText::Text::openSystemSettings);
  if (!openSettings.isEmpty()) {
    m_defaultButton = button(openSettings, u"openSettingsButton"_s, this);
    buttons->addWidget(m_defaultButton);
  }
  auto* again = button(u"Try Again"_s, u"tryAgainButton"_s, this);
  connect(again, &QPushButton::clicked, this, [this] { m_model.rescan(); });
  buttons->addWidget(again);
  buttons->addStretch(1);
  // Return presses the first way out the platform has.
  if (m_defaultButton == nullptr) {
    m_defaultButton = again;
  }
  // Qt lets a default button answer Return only inside a dialog. This view is a plain widget, so
  // the flag marks the button and keyPressEvent does the pressing.
  m_defaultButton->setDefault(true);
  layout->addLayout(buttons);
  layout->addStretch(1);
}

LocalNetworkDeniedView::~LocalNetworkDeniedView() = default;

// Keys that a focused child leaves unhandled travel up to its parent, so Return can arrive here
// while the focus is on a child. Both the main Return key and the keypad's Enter count.
void LocalNetworkDeniedView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    m_defaultButton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool shownSpeakersUnreachable(const ombrix::AppModel& model) {
  // Read in place: this runs on every change of the households.
  const ombrix::Household* selected = nullptr;
  // A selected coordinator found in no household leaves `selected` null, and the check falls back
  // to the households it would read without a selection.
  if (const auto& coordinator = model.selectedCoordinatorId()) {
    for (const ombrix::Household& household : model.households()) {
      if (ombrix::findGroup(household, *coordinator) != nullptr) {
        selected = &household;
        break;
      }
    }
  }
  // The limit itself counts as over: with a start at second 0, a stale household is still
  // connecting at second 29 and is judged by its players from second 30.
  const bool connectingOver =
      model.clock().wallNow() - model.discoveryStartedAt() >= kConnectingGivesUpAfter;
  bool anyPlayer = false;
  for (const ombrix::Household& household : model.households()) {
    // Households are told apart by address, so both loops must walk the same unchanged list. The
    // s1 generation is skipped only without a selection; a selected household counts whatever its
    // generation.
    if (selected != nullptr ? &household != selected
                            : household.generation == ombrix::SonosGen::s1) {
      continue;
    }
    // One household that is still connecting settles the answer for all of them, before its
    // players are looked at.
    if (household.stale && !connectingOver) {
      return false;
    }
    for (const ombrix::Player& player : household.players) {
      if (player.online) {
        return false;
      }
      anyPlayer = true;
    }
  }
  // Reached when no player examined was online. Households without players give false: with
  // nothing listed, nothing can have stopped answering.
  return anyPlayer;
}

// ---- HelpPopover

HelpPopover::HelpPopover(const QString& text, int width, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_label(textLabel(text, {}, this)) {
  // Closing also deletes the popover, so a caller that keeps it needs a pointer that notices.
  // PollingBanner's QPointer turns null, and that lets the next click on Help build a new one.
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  // The standard padding between the text and the popover's edge.
  layout->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(m_label);
  setFixedWidth(width);
  // The 32 is the left and right margin of 16 each, and the frame takes its width on both sides: a
  // popover 320 wide with a frame of 1 leaves 320 - 32 - 2 = 286. Knowing its width, the wrapped
  // label can work out its height.
  m_label->setFixedWidth(width - 32 - 2 * frameWidth());
  // Another application taking the focus closes it too.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) {
              close();
            }
          });
}

HelpPopover::~HelpPopover() = default;

void HelpPopover::popUp(QWidget* anchor) {
  // The size is settled before the position is computed from it. For an anchor 80 wide and a
  // popover 320 wide, x is 80 - 320 = -240 from the anchor's left edge, which brings the two right
  // edges together.
  adjustSize();
  const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height()));
  move(below);
  show();
  setFocus(Qt::PopupFocusReason);
}

void HelpPopover::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QFrame::keyPressEvent(event);
}

void HelpPopover::mousePressEvent(QMouseEvent* event) {
  // A popup sees every press while it is open; one outside it closes it and goes no further.
  if (!rect().contains(event->position().toPoint())) {
    close();
    return;
  }
  QFrame::mousePressEvent(event);
}

// ---- PollingBanner

PollingBanner::PollingBanner(QWidget* parent) : QWidget(parent) {
  setObjectName(u"pollingBanner"_s);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(14, 8, 14, 8);
  layout->setSpacing(8);
  const QFont callout = Typography::font(TextStyle::callout);
  auto* symbol = new SymbolImage(SymbolName::exclamationmarkTriangleFill,
                                 Typography::symbolExtent(callout), Tone::yellow, this);
  layout->addWidget(symbol, 0, Qt::AlignVCenter);
  auto* text = textLabel(
      u"Live updates blocked — Ombrix is polling. Allow Ombrix through your firewall for instant "
      u"updates."_s,
      u"pollingLabel"_s, this);
  Typography::apply(text, TextStyle::callout);
  // At most two lines: the label never grows taller than that, whatever the width.
  text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 2 + 2);
  text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  layout->addWidget(text, 1);
  m_help = button(u"Help"_s, u"helpButton"_s, this);
  connect(m_help, &QPushButton::clicked, this, &PollingBanner::showHelp);
  layout->addWidget(m_help, 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

PollingBanner::~PollingBanner() = default;

void PollingBanner::showHelp() {
  // While a popover exists a further call does nothing, so two can't be stacked over each other.
  if (m_popover != nullptr) {
    return;
  }
  // A popover hanging from the button; it goes away with the banner.
  m_popover = new HelpPopover(PlatformText::text(PlatformText::Text::pollingHelp), 320, this);
  m_popover->setObjectName(u"pollingHelpPopover"_s);
  m_popover->label()->setObjectName(u"pollingHelpLabel"_s);
  m_popover->popUp(m_help);
}

void PollingBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The colour is read from the palette at each paint, so it follows a change of theme; at 15
  // percent opacity the background beneath still shows through.
  QColor yellow = Typography::color(Tone::yellow, palette());
  yellow.setAlphaF(0.15);
  painter.fillRect(rect(), yellow);
}

// ---- ToastView

ToastView::ToastView(const QString& message, QWidget* parent)
    : QWidget(parent), m_label(textLabel(message, u"toastLabel"_s, this)) {
  setObjectName(u"toastView"_s);
  setAccessibleName(message);
  // textLabel turns wrapping on; a toast stays on one line, and its natural width follows the
  // message.
  m_label->setWordWrap(false);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(14, 8, 14, 8);
  layout->setSpacing(6);
  const QFont body = Typography::font(TextStyle::body);
  layout->addWidget(new SymbolImage(SymbolName::exclamationmarkCircle,
                                    Typography::symbolExtent(body), Tone::primary, this),
                    0, Qt::AlignVCenter);
  layout->addWidget(m_label, 1);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 2);
  shadow->setColor(QColor(0, 0, 0, 84));
  setGraphicsEffect(shadow);
  // The corners outside the capsule are left unpainted and must show what lies beneath.
  setAttribute(Qt::WA_TranslucentBackground);
}

ToastView::~ToastView() = default;

QString ToastView::message() const {
  return m_label->text();
}

void ToastView::setMessage(const QString& message) {
  m_label->setText(message);
  setAccessibleName(message);
  // Called after the label has its new text, because the fitting size is taken from it; otherwise
  // the capsule would keep the width of the previous message.
  adjustSize();
}

void ToastView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen 1 wide is centred on its path, so the half-pixel inset keeps the border sharp and inside
  // the widget. A toast 32 high gives a rectangle 31 high and a radius of 15.5, which makes both
  // ends half circles.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = r.height() / 2;
  QColor fill = palette().color(QPalette::Window);
  fill.setAlphaF(0.96);
  QColor border = palette().color(QPalette::Mid);
  border.setAlphaF(0.6);
  painter.setPen(QPen(border, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(r, radius, radius);
}
