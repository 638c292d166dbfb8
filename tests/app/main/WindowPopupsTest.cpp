// Where the main window's popups open on a real X screen 1600 pixels wide: the tooltip of a long
// title wraps within the screen, and the prompt for a custom sleep timer opens over the window,
// wherever the window was moved. Pictures of the screen: build/<preset>/screenshots/screen-*.png.

#include "app/main/AppWindowFixture.h"
#include "app/views/Screenshots.h"

#include <QDialog>
#include <QHelpEvent>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <optional>

#include "views/SleepTimerMenus.h"
#include "widgets/ElidedLabel.h"

namespace contenttest {
namespace {

class WindowPopupsTest : public AppWindowFixture {
 protected:
  QWidget* bar() const { return window->detail()->playerBar(); }

  // The shown top-level widget named `name`; null while there is none.
  template <class T>
  static T* shownWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == name && w->isVisible() && qobject_cast<T*>(w) != nullptr) {
        return static_cast<T*>(w);
      }
    }
    return nullptr;
  }

  // The whole screen as a person sees it.
  void saveScreen(const QString& name) const {
    const QPixmap screen = window->screen()->grabWindow(0);
    EXPECT_FALSE(screen.isNull());
    EXPECT_TRUE(screen.save(screenshots::path(u"screen-"_s + name)));
  }
};

TEST_F(WindowPopupsTest, ALongTitlesTooltipWrapsWithinTheScreen) {
  ASSERT_EQ(window->screen()->geometry().width(), 1600);
  // A title with no place to break a line in it (no space, no hyphen), about twice as wide as
  // the screen.
  const QString title =
      u"Golden_Engine_Live_at_the_Harbour_Hall_Remastered_Soundboard_"_s.repeated(8) +
      u"Track_7.flac"_s;
  model().modifyHouseholds(
      [&](auto& households) { households[0].groups[0].nowPlaying->title = title.toStdString(); });
  auto* label = bar()->findChild<ElidedLabel*>(u"titleLabel"_s);
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(waitUntil([&] { return label->text() == title && label->isElided(); }));

  const QPoint at = label->rect().center();
  QHelpEvent help(QEvent::ToolTip, at, label->mapToGlobal(at));
  QApplication::sendEvent(label, &help);
  QWidget* tip = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    tip = shownWindow<QWidget>(u"qtooltip_label"_s);
    return tip != nullptr && tip->windowHandle()->isExposed();
  }));
  const QRect screen = window->screen()->geometry();
  EXPECT_TRUE(screen.contains(tip->frameGeometry()))
      << tip->x() << "+" << tip->width() << " on a screen " << screen.width() << " wide";
  // The whole title, in lines.
  EXPECT_GE(tip->height(), 4 * tip->fontMetrics().lineSpacing());
  saveScreen(u"title-tooltip"_s);
}

TEST_F(WindowPopupsTest, TheCustomSleepPromptOpensOverTheWindowWhereverItWasMoved) {
  window->resize(ContentView::kMinimumSize);
  // Away from the screen's centre, in two corners of it.
  for (const QPoint place : {QPoint(0, 0), QPoint(800, 440)}) {
    SCOPED_TRACE(testing::Message() << "window at " << place.x() << "," << place.y());
    window->move(place);
    ASSERT_TRUE(waitUntil([&] { return window->geometry().topLeft() == place; }));

    // Opened as a person opens it: the bar's moon, then "Custom…".
    auto* moon = bar()->findChild<SleepTimerButton*>();
    ASSERT_NE(moon, nullptr);
    QTest::mouseClick(moon, Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      menu = shownWindow<QMenu>(u"sleepTimerMenu"_s);
      return menu != nullptr && menu->windowHandle()->isExposed();
    }));
    QAction* custom = menu->actions().constLast();
    ASSERT_EQ(custom->text(), u"Custom…"_s);

    // The prompt runs an event loop of its own: it is looked at, and cancelled, from there.
    std::optional<QRect> promptAt;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* prompt = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (prompt == nullptr || prompt->objectName() != u"sleepTimerDialog"_s ||
          !prompt->windowHandle()->isExposed()) {
        return;
      }
      look.stop();
      promptAt = prompt->frameGeometry();
      if (place != QPoint(0, 0)) {
        saveScreen(u"sleep-prompt-moved-window"_s);
      }
      prompt->reject();
    });
    look.start(20);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(custom).center());
    ASSERT_TRUE(waitUntil([&] { return promptAt.has_value(); }));

    // Over the middle of the window (Qt leaves room for a title bar it guesses).
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(frame.contains(*promptAt)) << promptAt->x() << "," << promptAt->y();
    const QPoint off = promptAt->center() - frame.center();
    EXPECT_LE(std::abs(off.x()), frame.width() / 8) << off.x();
    EXPECT_LE(std::abs(off.y()), frame.height() / 8) << off.y();
  }
}

}  // namespace
}  // namespace contenttest
