/*
 * Declares a sidebar row that carries a fixed route and hands it to listeners when activated. Its
 * owner drives the selected and dimmed states through setters, which do nothing when the value is
 * unchanged.
 */
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QWidget>

#include "model/Navigation.h"

class QLabel;
class SymbolImage;

// A browse destination's row ("Favourites", "Alarms" …).
class BrowseRow final : public QWidget {
  Q_OBJECT

 public:
  BrowseRow(const QString& text, QLatin1StringView symbol, ombrix::Route route,
            QWidget* parent = nullptr);
  ~BrowseRow() override;
  Q_DISABLE_COPY(BrowseRow)

  ombrix::Route route() const { return m_route; }
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  // The secondary style for a destination that is not available.
  void setDimmed(bool dimmed);
  bool isDimmed() const { return m_dimmed; }

 Q_SIGNALS:
  // Emitted on a left press or an activation key, also when the row is already selected or dimmed.
  void activated(ombrix::Route route);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ombrix::Route m_route;
  // The symbol and label are children of the row, so Qt deletes them with it.
  SymbolImage* m_symbol;
  QLabel* m_label;
  bool m_selected = false;
  bool m_dimmed = false;
};
