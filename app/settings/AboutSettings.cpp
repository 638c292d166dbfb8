/*
 * Builds the About page and, on request, a modal sheet with the third-party licence text. The
 * Licences button leads to showNotices(), which creates a NoticesView; its constructor loads and
 * splits the text, so the file is read afresh for each new sheet, on the GUI thread. The page
 * keeps the sheet in a guarded pointer that becomes null when the sheet is deleted, and that
 * pointer decides whether a click opens a new sheet or raises the open one. A folder set while a
 * sheet is open counts only from the next opening.
 */
#include "settings/AboutSettings.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "settings/SettingsForm.h"
#include "shell/AppVersion.h"
#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

const QString kNoticesFile = u"ThirdPartyNotices.txt"_s;

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The first candidate that exists decides the result: if it cannot be opened, read or decoded, the
// search ends with nullopt and the next place is not tried. A given folder is the only place
// searched.
std::optional<QString> loadThirdPartyNotices(const QString& folder) {
  QStringList candidates;
  if (!folder.isEmpty()) {
    candidates << QDir(folder).filePath(kNoticesFile);
  } else {
    // With the executable in /usr/bin, the first place is /usr/bin itself and the second is
    // /usr/bin/../share/ombrix, which is /usr/share/ombrix.
    const QDir executable(QCoreApplication::applicationDirPath());
    candidates << executable.filePath(kNoticesFile)
               << executable.filePath(u"../share/ombrix/"_s + kNoticesFile);
  }
  for (const QString& path : candidates) {
    QFile file(path);
    if (!file.exists()) {
      continue;
    }
    if (!file.open(QIODevice::ReadOnly)) {
      return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll() has no failure value of its own: after a read error, an empty or short result
    // would pass for the whole file.
    if (file.error() != QFileDevice::NoError) {
      return std::nullopt;
    }
    // Strictly UTF-8: a file that does not decode is treated as missing, not shown garbled.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
      return std::nullopt;
    }
    return text;
  }
  return std::nullopt;
}

// Text made of "a", a line feed, "b" and a line feed gives three pieces: "a", "b" and an empty
// one. Empty text gives one empty piece, so the list is never empty.
QStringList NoticesView::splitLines(const QString& text) {
  return text.split(u'\n', Qt::KeepEmptyParts);
}

NoticesView::NoticesView(const QString& folder, QWidget* parent) : QDialog(parent) {
  setObjectName(u"noticesView"_s);
  setWindowTitle(u"Licences"_s);
  m_lines = splitLines(
      loadThirdPartyNotices(folder).value_or(u"The licence file is missing from this build."_s));
  setFixedSize(640, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_text = new QPlainTextEdit(this);
  m_text->setObjectName(u"noticesText"_s);
  m_text->setReadOnly(true);
  m_text->setFrameShape(QFrame::NoFrame);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Must follow setReadOnly(), which resets these flags and leaves only selection by mouse.
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(Typography::font(TextStyle::caption).pointSizeF());
  m_text->setFont(font);
  m_text->document()->setDocumentMargin(12);
  // One block per line; a carriage return stays in its line (shown as nothing).
  QStringList shown = m_lines;
  // Only the displayed copy loses its carriage returns; m_lines, and so lines(), keeps them.
  for (QString& line : shown) {
    line.remove(u'\r');
  }
  m_text->setPlainText(shown.join(u'\n'));
  layout->addWidget(m_text, 1);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);
  auto* buttons = new QDialogButtonBox(this);
  buttons->setContentsMargins(10, 10, 10, 10);
  QPushButton* done = buttons->addButton(u"Done"_s, QDialogButtonBox::AcceptRole);
  done->setObjectName(u"doneButton"_s);
  done->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // With the focus here the arrow and page keys work on the text at once, while Return, unused by
  // read-only text, still reaches the default button.
  m_text->setFocus();
}

NoticesView::~NoticesView() = default;

AboutSettings::AboutSettings(QWidget* parent) : QWidget(parent) {
  setObjectName(u"aboutSettings"_s);
  // A page that scrolls where a large font makes it taller than the window.
  QVBoxLayout* layout = settingsform::page(this);
  layout->setSpacing(10);
  layout->setContentsMargins(20, 20, 20, 20);
  // This stretch and the equal one after the button share the spare height, which centres the
  // column.
  layout->addStretch(1);
  auto* symbol =
      new SymbolImage(QString(SymbolName::hifispeaker2Fill),
                      Typography::symbolExtent(Typography::scaledFont(40)), Tone::accent, this);
  layout->addWidget(symbol, 0, Qt::AlignHCenter);
  auto* name = plainLabel(u"Ombrix"_s, this);
  name->setObjectName(u"appNameLabel"_s);
  Typography::apply(name, TextStyle::title, QFont::Bold);
  layout->addWidget(name);
  auto* version = plainLabel(u"Version "_s + appVersionText(), this);
  version->setObjectName(u"versionLabel"_s);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Typography::apply(version, TextStyle::body, Tone::secondary);
  layout->addWidget(version);
  auto* notice = plainLabel(
      u"Ombrix is an independent project. It is not affiliated with, endorsed by or sponsored "
      u"by Sonos, Inc., nor by the maker of the Winamp media player, whose skins Retro Mode "
      u"plays."_s,
      this);
  notice->setObjectName(u"independenceLabel"_s);
  notice->setFixedWidth(400);
  // The style goes on before the height is measured, because heightForWidth() uses the label's
  // current font. The width passed there must match the fixed width of 400.
  Typography::apply(notice, TextStyle::callout);
  // A centred column ignores the label's height for its width; the wrapped height is fixed here.
  notice->setFixedHeight(notice->heightForWidth(400));
  layout->addWidget(notice, 0, Qt::AlignHCenter);
  auto* local = plainLabel(u"Fully local: no account, no cloud, no telemetry."_s, this);
  Typography::apply(local, TextStyle::caption, Tone::secondary);
  layout->addWidget(local);
  auto* credits =
      plainLabel(u"Retro Mode is built on Webamp (MIT). The icons are Tabler Icons (MIT)."_s, this);
  credits->setObjectName(u"creditsLabel"_s);
  Typography::apply(credits, TextStyle::caption, Tone::secondary);
  layout->addWidget(credits);
  layout->addSpacing(4);
  auto* licences = new QPushButton(u"Licences…"_s, this);
  licences->setObjectName(u"licencesButton"_s);
  layout->addWidget(licences, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  connect(licences, &QPushButton::clicked, this, &AboutSettings::showNotices);
}

AboutSettings::~AboutSettings() = default;

void AboutSettings::showNotices() {
  if (m_notices != nullptr) {
    m_notices->raise();
    return;
  }
  m_notices = new NoticesView(m_noticesFolder, window());
  // Closing deletes the sheet, which makes m_notices null. Without this a closed sheet would live
  // on hidden, and later clicks would only raise it instead of opening a new one.
  m_notices->setAttribute(Qt::WA_DeleteOnClose);
  m_notices->setWindowModality(Qt::WindowModal);
  m_notices->open();
}

}  // namespace ombrix
