#pragma once

// Launch milestones on the "ombrix.launch" logging category (off unless enabled, e.g.
// QT_LOGGING_RULES="ombrix.launch.info=true"): one line when the first main window's first frame
// has been painted and flushed to the screen, with how many room rows of the sidebar it painted
// at their full height; one when the first frame that paints such rows has (the same frame when
// the first one does); one when the core first reports Ready. Each line carries the monotonic
// clock in microseconds, so that whoever started the process (the launch benchmark) can measure
// from its own clock.

#include <QLoggingCategory>

class QWidget;

namespace ombrix {

class AppModel;

Q_DECLARE_LOGGING_CATEGORY(lcLaunch)

// Watches `window` and `model` for the milestones; does nothing when the category is off.
void traceLaunch(QWidget& window, AppModel& model);

}  // namespace ombrix
