/*
 * Records through an event filter on the whole application instead of through the button's own key
 * events. A click leads to startRecording(), which releases the hotkeys and installs the filter;
 * eventFilter() then hands each key press to handleKey(), which translates it, writes through the
 * binding and calls stopRecording(). Every way out, including hiding and destruction, goes through
 * stopRecording(), so the filter is removed and the hotkeys are registered again in one place. The
 * title always comes from the binding, read by refresh().
 */
#include "settings/ShortcutRecorder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>

#include "shell/GlobalHotkeys.h"
#include "shell/platform/KeyCodes.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

// Stored key codes of the keys that end recording.
constexpr quint32 kBackspace = 51;
constexpr quint32 kEscape = 53;
constexpr quint32 kForwardDelete = 117;

// The one recorder that records; starting another ends it.
QPointer<ShortcutRecorder> g_active;

bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The binding's two functions are called without a check, and read already runs from here through
// refresh(), so both must be set. The other two callbacks may be empty. The hotkeys are held by
// reference and must outlive every recording.
ShortcutRecorder::ShortcutRecorder(Binding binding, GlobalHotkeys& hotkeys,
                                   std::function<void()> reregister, std::function<void()> beep,
                                   QWidget* parent)
    : QWidget(parent),
      m_binding(std::move(binding)),
      m_hotkeys(hotkeys),
      m_reregister(std::move(reregister)),
      m_beep(std::move(beep)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  m_mark =
      new SymbolImage(QString(SymbolName::exclamationmarkTriangleFill), 16, Tone::yellow, this);
  m_mark->setObjectName(u"conflictMark"_s);
  m_mark->setToolTip(u"Another app already uses this shortcut"_s);
  m_mark->setVisible(false);
  layout->addWidget(m_mark);
  m_button = new QPushButton(this);
  m_button->setObjectName(u"recordButton"_s);
  m_button->setMinimumWidth(130);
  m_button->setAccessibleDescription(u"Then press the key combination"_s);
  layout->addWidget(m_button);
  m_clear = new QToolButton(this);
  m_clear->setObjectName(u"clearShortcutButton"_s);
  m_clear->setAutoRaise(true);
  m_clear->setIcon(Symbol::icon(QString(SymbolName::xmarkCircleFill), Tone::secondary));
  m_clear->setAccessibleName(u"Clear shortcut"_s);
  m_clear->setToolTip(u"Clear shortcut"_s);
  layout->addWidget(m_clear);
  // The row keeps its width whether or not the clear button shows.
  QSizePolicy keep = m_clear->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  m_clear->setSizePolicy(keep);

  connect(m_button, &QPushButton::clicked, this, [this] {
    if (m_recording) {
      stopRecording();
    } else {
      startRecording();
    }
  });
  // Nothing here updates the row; the title and this button follow when refresh() next runs.
  connect(m_clear, &QToolButton::clicked, this, [this] { m_binding.write(std::nullopt); });
  refresh();
}

// A recorder destroyed while recording still reads its binding and runs the reregister callback
// here, so whatever those two capture must still be alive.
ShortcutRecorder::~ShortcutRecorder() {
  stopRecording();
}

void ShortcutRecorder::setConflict(bool conflict, const QString& reason) {
  m_conflict = conflict;
  const QString text = reason.isEmpty() ? u"Another app already uses this shortcut"_s : reason;
  m_mark->setToolTip(text);
  m_mark->setAccessibleName(text);
  m_mark->setVisible(conflict);
}

void ShortcutRecorder::setActionName(const QString& name) {
  m_actionName = name;
  refresh();
}

void ShortcutRecorder::refresh() {
  const std::optional<Shortcut> shortcut = m_binding.read();
  if (m_recording) {
    m_button->setText(u"Type shortcut…"_s);
  } else if (!shortcut) {
    m_button->setText(u"Record Shortcut"_s);
  } else {
    // "&" in a key's name is not a mnemonic.
    m_button->setText(shortcut->displayText().replace(u'&', u"&&"_s));
  }
  // Hidden during recording too, although a shortcut may be stored: Backspace and Delete do its
  // work then.
  m_clear->setVisible(shortcut.has_value() && !m_recording);
  if (!m_actionName.isEmpty()) {
    QString title = m_button->text();
    // Undoes the doubling made for the button's text, so that a name holding "A&B" is drawn from
    // "A&&B" but announced as "A&B".
    title.replace(u"&&"_s, u"&"_s);
    m_button->setAccessibleName(m_actionName + u": "_s + title);
  }
}

void ShortcutRecorder::startRecording() {
  // The other recorder must stop before unregisterAll(): stopping it registers the hotkeys again,
  // and in the reverse order they would be live while this one records.
  if (g_active != nullptr && g_active != this) {
    g_active->stopRecording();
  }
  g_active = this;
  m_recording = true;
  m_hotkeys.unregisterAll();
  if (!m_monitoring) {
    qApp->installEventFilter(this);
    m_monitoring = true;
  }
  refresh();
}

void ShortcutRecorder::stopRecording() {
  if (m_monitoring) {
    qApp->removeEventFilter(this);
    m_monitoring = false;
  }
  if (g_active == this) {
    g_active = nullptr;
  }
  // Callers need not know whether a recording runs. Returning here keeps a plain hide or
  // destruction from registering the hotkeys again for nothing.
  if (!m_recording) {
    return;
  }
  // Cleared before the two calls below: refresh() would otherwise keep the recording title, and a
  // callback that came back to stopRecording() would register twice.
  m_recording = false;
  refresh();
  if (m_reregister) {
    m_reregister();
  }
}

std::optional<quint32> ShortcutRecorder::storedKeyCode(const QKeyEvent& event) {
  // X11 and Wayland key events carry the XKB keycode: the kernel's code plus 8.
  const quint32 scanCode = event.nativeScanCode();
  // At or below the offset the unsigned subtraction would give zero or wrap to a huge code.
  // Escape, for example, arrives as 9 and is looked up as 9 - 8 = 1.
  if (scanCode > kXKeycodeOffset) {
    return virtualKeyFromEvdev(scanCode - kXKeycodeOffset);
  }
  // No native code (a synthetic event): only the keys that end recording are known by name.
  switch (event.key()) {
    case Qt::Key_Escape:
      return kEscape;
    case Qt::Key_Backspace:
      return kBackspace;
    case Qt::Key_Delete:
      return kForwardDelete;
    default:
      return std::nullopt;
  }
}

// Other modifiers Qt reports, such as the keypad one, are dropped, so Ctrl with a keypad key
// yields just kControl.
quint64 ShortcutRecorder::storedModifiers(const QKeyEvent& event) {
  const Qt::KeyboardModifiers held = event.modifiers();
  quint64 flags = 0;
  if (held & Qt::ShiftModifier) {
    flags |= Shortcut::kShift;
  }
  if (held & Qt::ControlModifier) {
    flags |= Shortcut::kControl;
  }
  if (held & Qt::AltModifier) {
    flags |= Shortcut::kOption;
  }
  if (held & Qt::MetaModifier) {
    flags |= Shortcut::kCommand;
  }
  return flags;
}

void ShortcutRecorder::handleKey(const QKeyEvent& event) {
  if (isModifierKey(event.key())) {
    return;  // a modifier on its own is part of the combination still being typed
  }
  const std::optional<quint32> keyCode = storedKeyCode(event);
  // Tested before the modifiers, so Ctrl+Backspace clears the shortcut too and cannot be recorded.
  // An empty keyCode equals none of these constants and falls through to the beep.
  if (keyCode == kBackspace || keyCode == kForwardDelete) {
    m_binding.write(std::nullopt);
    stopRecording();
    return;
  }
  if (keyCode == kEscape) {
    stopRecording();
    return;
  }
  constexpr quint64 kRequired = Shortcut::kControl | Shortcut::kOption | Shortcut::kCommand;
  const quint64 flags = storedModifiers(event);
  // Shift alone is not enough: Shift+1 gives only kShift, which leaves 0 after the mask.
  // Ctrl+Shift+1 passes and keeps both bits.
  if ((flags & kRequired) == 0 || !keyCode) {
    if (m_beep) {
      m_beep();
    }
    return;
  }
  // Written before recording stops, because stopRecording() reads the binding for the title and
  // has the hotkeys registered again; both need the new value.
  m_binding.write(Shortcut{*keyCode, flags});
  stopRecording();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (!m_recording) {
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Claimed, so that no menu shortcut fires; the key press follows.
      event->accept();
      return true;
    case QEvent::KeyPress:
      handleKey(*static_cast<QKeyEvent*>(event));
      // Consumed whatever handleKey() decided, so a typed Space or Enter does not also press the
      // focused button.
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
  stopRecording();
  QWidget::hideEvent(event);
}

}  // namespace ombrix
