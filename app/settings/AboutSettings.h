#pragma once

// The About tab: name, version, the independence notice and credits, and the sheet with the
// licence notices of the components the app is built with.

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPlainTextEdit;

namespace ombrix {

// The text of ThirdPartyNotices.txt beside the executable (or in <prefix>/share/ombrix when
// installed), or in `folder` when one is given; nullopt when it is missing, cannot be read or is
// not valid UTF-8.
std::optional<QString> loadThirdPartyNotices(const QString& folder = {});

// The notices sheet: the text line by line in a fixed 640 x 520 sheet; Return or Done closes it.
class NoticesView final : public QDialog {
  Q_OBJECT

 public:
  // Reads the notices now, from `folder` (empty: where the application keeps them).
  explicit NoticesView(const QString& folder = {}, QWidget* parent = nullptr);
  ~NoticesView() override;
  Q_DISABLE_COPY(NoticesView)

  // The text split at every line feed, empty pieces kept.
  QStringList lines() const { return m_lines; }
  static QStringList splitLines(const QString& text);

 private:
  QStringList m_lines;
  QPlainTextEdit* m_text;
};

class AboutSettings final : public QWidget {
  Q_OBJECT

 public:
  explicit AboutSettings(QWidget* parent = nullptr);
  ~AboutSettings() override;
  Q_DISABLE_COPY(AboutSettings)

  // Opens the notices sheet over the window (read from `noticesFolder`, empty: the app's own).
  void showNotices();
  NoticesView* noticesView() const { return m_notices; }
  void setNoticesFolder(const QString& folder) { m_noticesFolder = folder; }

 private:
  QPointer<NoticesView> m_notices;
  QString m_noticesFolder;
};

}  // namespace ombrix
