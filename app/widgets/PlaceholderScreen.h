#pragma once

// Stands in for a screen that is not built yet: the screen's name, centred, and that it comes in
// a later version. One class, so the
// routes that still use it are easy to find and it is easy to remove.

#include <QString>
#include <QWidget>

class PlaceholderScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderScreen(const QString& screenName, QWidget* parent = nullptr);
  ~PlaceholderScreen() override;
  Q_DISABLE_COPY(PlaceholderScreen)

  QString screenName() const { return m_screenName; }

 private:
  QString m_screenName;
};
