/*
 * Fills the menus that set a group's sleep timer or choose its input, and runs the button that
 * shows the time left. Menu entries keep the coordinator's id and call the model when chosen;
 * "Custom…" goes through a queued call to a dialog, whose text must parse before the model is
 * told. The button asks the model for the time left on each tick and whenever its group is set.
 * The countdown text it keeps then decides both what is painted and how wide the button asks to
 * be.
 */
#include "views/SleepTimerMenus.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QVBoxLayout>

#include "model/AppModel.h"
#include "model/SleepTimer.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/OutsideText.h"
#include "widgets/PeriodicTicker.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ombrix::Group;
using ombrix::Player;

namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

void SleepTimerItems::fill(QMenu* menu, ombrix::AppModel& model, const Group& group) {
  ombrix::AppModel* m = &model;
  // Copied because the entries run after this call has returned: an open menu keeps acting on the
  // coordinator it was filled for, even if the button is given another group meanwhile.
  const std::string coordinator = group.coordinatorId;
  if (group.sleepTimerRemainingS) {
    menu->addAction(u"Off"_s, menu,
                    [m, coordinator] { m->setSleepTimer(std::nullopt, coordinator); });
    menu->addSeparator();
  }
  for (const uint32_t minutes : kPresetMinutes) {
    menu->addAction(QString::number(minutes) + u" minutes"_s, menu,
                    [m, coordinator, minutes] { m->setSleepTimer(minutes, coordinator); });
  }
  // The prompt opens over the window the menu was opened from. The menu is a window of its own
  // (and a submenu that of another menu), hidden by the time the prompt opens.
  QWidget* host = menu->parentWidget();
  // For the button's own menu the parent is the button, so the loop ends at once; for a submenu it
  // climbs past each menu. It also ends on a null parent, which leaves the prompt without a
  // window.
  while (qobject_cast<QMenu*>(host) != nullptr) {
    host = host->parentWidget();
  }
  QPointer<QWidget> window = host != nullptr ? host->window() : nullptr;
  QPointer<ombrix::AppModel> alive(m);
  // The queued call belongs to the application, not to the menu, so it still runs when closing has
  // deleted the menu. Model and window are guarded since either may go before it does.
  menu->addAction(u"Custom…"_s, menu, [alive, coordinator, window] {
    // After the menu has closed (and may be gone): the prompt runs its own event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, coordinator, window] {
          if (alive) {
            promptCustomSleepTimer(*alive, coordinator,
                                   window && window->isVisible() ? window.data() : nullptr);
          }
        },
        Qt::QueuedConnection);
  });
}

void InputsMenu::fill(QMenu* menu, ombrix::AppModel& model, const Group& group) {
  ombrix::AppModel* m = &model;
  const std::string coordinator = group.coordinatorId;
  const std::vector<Player> lineIns = model.lineInPlayers(group);
  const std::vector<Player> tvs = model.tvPlayers(group);
  for (const Player& p : lineIns) {
    QAction* entry =
        menu->addAction(OutsideText::forMenu(u"Line-In: "_s + qs(p.roomName)), menu,
                        [m, source = p.id, coordinator] { m->playLineIn(source, coordinator); });
    // Rooms of the same name give entries of the same text; the id still tells them apart.
    entry->setData(qs(p.id));
  }
  if (!lineIns.empty() && !tvs.empty()) {
    menu->addSeparator();
  }
  for (const Player& p : tvs) {
    QAction* entry =
        menu->addAction(OutsideText::forMenu(u"TV: "_s + qs(p.roomName)), menu,
                        [m, source = p.id, coordinator] { m->playTv(source, coordinator); });
    entry->setData(qs(p.id));
  }
  if (lineIns.empty() && tvs.empty()) {
    menu->addAction(u"No line-in or TV inputs"_s)->setEnabled(false);
  }
}

// Takes whole minutes from 1 to 1439, with spaces or tabs around them and one leading plus. " +45
// " gives 45, while "+ 5", "-5", "1.5" and an empty text give nothing.
std::optional<uint32_t> parseSleepMinutes(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (begin < end && blank(text[begin])) {
    ++begin;
  }
  while (end > begin && blank(text[end - 1])) {
    --end;
  }
  if (begin < end && text[begin] == u'+') {
    ++begin;
  }
  if (begin == end) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (qsizetype i = begin; i < end; ++i) {
    const QChar c = text[i];
    // Compared with the ASCII digits, as QChar::isDigit would also let through digits of other
    // scripts, for which the subtraction below gives wrong values.
    if (c < u'0' || c > u'9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint64_t>(c.unicode() - u'0');
    // Checked after each digit, so the next multiplication by ten cannot overflow 64 bits however
    // long the text is.
    if (value > std::numeric_limits<uint32_t>::max()) {
      return std::nullopt;
    }
  }
  if (value < 1 || value > 1439) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Blocks in its own event loop until the dialog closes. A text that does not parse closes it like
// any other and leaves the timer as it was.
void promptCustomSleepTimer(ombrix::AppModel& model, const std::string& coordinatorId,
                            QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(u"sleepTimerDialog"_s);
  dialog.setWindowTitle(u"Sleep Timer"_s);
  dialog.setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&dialog);
  auto* message = new QLabel(u"Sleep Timer"_s, &dialog);
  message->setTextFormat(Qt::PlainText);
  Typography::apply(message, TextStyle::headline);
  auto* informative = new QLabel(u"Stop playing after how many minutes?"_s, &dialog);
  informative->setTextFormat(Qt::PlainText);
  auto* field = new QLineEdit(&dialog);
  field->setObjectName(u"minutesLineEdit"_s);
  field->setAccessibleName(u"Minutes"_s);
  field->setPlaceholderText(u"Minutes"_s);
  field->setFixedWidth(120);
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(u"Start"_s, QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(message);
  layout->addWidget(informative);
  layout->addWidget(field);
  layout->addWidget(buttons);
  field->setFocus();

  // The model may be destroyed while the dialog runs, so the reference is used again only after
  // this check.
  QPointer<ombrix::AppModel> alive(&model);
  if (dialog.exec() != QDialog::Accepted || !alive) {
    return;
  }
  if (const std::optional<uint32_t> minutes = parseSleepMinutes(field->text())) {
    model.setSleepTimer(*minutes, coordinatorId);
  }
}

SleepTimerButton::SleepTimerButton(ombrix::AppModel& model, QWidget* parent)
    : QToolButton(parent), m_model(model), m_ticker(new PeriodicTicker(this, 1s)) {
  setObjectName(u"sleepTimerButton"_s);
  setAccessibleName(u"Sleep timer"_s);
  setAutoRaise(true);
  Typography::apply(this, TextStyle::caption);
  setIconSize(QSize(Typography::symbolExtent(Typography::font(TextStyle::body)),
                    Typography::symbolExtent(Typography::font(TextStyle::body))));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QToolButton::clicked, this, &SleepTimerButton::openMenu);
  connect(m_ticker, &PeriodicTicker::tick, this, &SleepTimerButton::refresh);
  refresh();
}

SleepTimerButton::~SleepTimerButton() = default;

// Ticks and new menus read this kept group until the next call.
void SleepTimerButton::setGroup(const Group& group) {
  m_group = group;
  refresh();
}

// Runs every second, so icon, size, painting and tooltip are touched only when they differ from
// what is shown.
void SleepTimerButton::refresh() {
  const std::optional<uint32_t> remaining = m_model.sleepTimerRemaining(m_group);
  const bool running = remaining.has_value();
  const bool switched = m_shownRunning != running;
  if (switched) {
    m_shownRunning = running;
    setIcon(Symbol::icon(running ? SymbolName::moonZzzFill : SymbolName::moonZzz, Tone::primary));
  }
  const QString countdown = running ? ombrix::formatSleepRemaining(*remaining) : QString();
  if (countdown != m_countdown) {
    // Only a countdown of another form (none, minutes, hours) takes another width.
    const auto form = [](const QString& text) { return text.isEmpty() ? -1 : text.count(u':'); };
    // Counts colons: "10:00" to "9:59" stays at 1 and only repaints, "1:00:00" to "59:59" goes
    // from 2 to 1 and asks for a new layout. An empty text is -1, apart from a text without a
    // colon.
    const bool resized = form(countdown) != form(m_countdown);
    // Stored before the layout is told, because the size hint reads it.
    m_countdown = countdown;
    if (resized) {
      updateGeometry();
    }
    update();
  }
  const QString tip = running ? u"Sleep timer: "_s + countdown + u" left"_s : u"Sleep timer"_s;
  if (toolTip() != tip) {
    setToolTip(tip);
  }
  AccessibleWidgets::setStateText(
      this, running ? ombrix::spokenSleepRemaining(*remaining) + u" left"_s : u"Off"_s,
      AccessibleWidgets::Tell::now);
}

void SleepTimerButton::initStyleOption(QStyleOptionToolButton* option) const {
  QToolButton::initStyleOption(option);
  // Set after the base class has filled the option, which would otherwise overwrite it.
  option->text = m_countdown;
  option->toolButtonStyle =
      m_countdown.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
}

QSize SleepTimerButton::sizeHint() const {
  if (m_countdown.isEmpty()) {
    return QToolButton::sizeHint();
  }
  // Laid out as QToolButton lays out a text beside its icon, the text as wide as the widest
  // countdown of its form.
  ensurePolished();
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const QFontMetrics metrics = fontMetrics();
  const QString widest = m_countdown.count(u':') > 1 ? u"00:00:00"_s : u"00:00"_s;
  // The wider of the two counts, so the button keeps its width as digits change and still fits a
  // text longer than the pattern.
  const int text = std::max(metrics.size(Qt::TextShowMnemonic, m_countdown).width(),
                            Typography::digitsWidth(font(), widest)) +
                   metrics.horizontalAdvance(u' ') * 2;
  const QSize content(option.iconSize.width() + 4 + text,
                      std::max(option.iconSize.height(), metrics.height()));
  option.rect.setSize(content);
  return style()->sizeFromContents(QStyle::CT_ToolButton, &option, content, this);
}

// The parent given here also decides which window the custom prompt opens over.
QMenu* SleepTimerButton::createMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(u"sleepTimerMenu"_s);
  SleepTimerItems::fill(menu, m_model, m_group);
  return menu;
}

void SleepTimerButton::openMenu() {
  QMenu* menu = createMenu(this);
  // Without this each click would leave one more hidden menu behind, as a child of the button.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(mapToGlobal(QPoint(0, height())));
}
