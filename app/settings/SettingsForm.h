#pragma once

// The grouped form every settings tab is laid out in: a scrolling page of framed sections, each a
// column of rows, and the caption text under a row.

#include <QString>
#include <QWidget>

class QBoxLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace ombrix::settingsform {

// Lays `tab` out as its page: a scroll area without a frame, edge to edge, whose content is a
// column; rows and sections go into the column returned.
QVBoxLayout* page(QWidget* tab);

// A framed section with an optional header, added to `column`; its rows go into the returned
// box's vertical layout.
QGroupBox* section(QVBoxLayout* column, const QString& header = {});
QVBoxLayout* rows(QGroupBox* section);

// Plain text in the caption font and the secondary tone, wrapped.
QLabel* caption(const QString& text, QWidget* parent);

// A row made of `label` and `field`, the field at the trailing side.
QWidget* labelledRow(const QString& label, QWidget* field, QWidget* parent);

}  // namespace ombrix::settingsform
