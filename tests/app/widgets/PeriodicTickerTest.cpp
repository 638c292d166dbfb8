/*
 * Checks that a ticker follows the visibility of its view: it starts when the view appears, ticks
 * at once, and stops when the view or its window is hidden. Two tests replace the timer with a
 * hand-fired source, so ticks are counted without waiting. The last one uses the default source
 * and a real event loop.
 */
#include "widgets/PeriodicTicker.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Fired by hand; remembers how it was started.
class ManualTickSource final : public TickSource {
 public:
  // Counts the starts so that a test can tell one start from a repeated one.
  void start(std::chrono::milliseconds interval) override {
    m_active = true;
    lastInterval = interval;
    ++starts;
  }
  void stop() override { m_active = false; }
  bool isActive() const override { return m_active; }

  // A timer only fires while running.
  void fire() {
    if (m_active) {
      Q_EMIT fired();
    }
  }

  std::chrono::milliseconds lastInterval{0};
  int starts = 0;

 private:
  bool m_active = false;
};

// Members are initialised in declaration order, so the window must stay above the view that takes
// it as parent.
struct Fixture {
  QWidget window;
  QWidget* view = new QWidget(&window);
  ManualTickSource* source = nullptr;
  PeriodicTicker* ticker = nullptr;

  Fixture() {
    auto owned = std::make_unique<ManualTickSource>();
    // The raw pointer is taken before the move, because the unique_ptr is null afterwards and the
    // tests still need to fire the source.
    source = owned.get();
    ticker = new PeriodicTicker(view, 500ms, std::move(owned));
  }
};

// The timeline runs exactly while the view is on screen, whoever hides it; coming back ticks at
// once so the view is current.
TEST(PeriodicTicker, RunsWhileShownAndTicksAtOnceWhenShown) {
  Fixture f;
  QSignalSpy ticks(f.ticker, &PeriodicTicker::tick);
  EXPECT_FALSE(f.ticker->isRunning());
  f.source->fire();
  EXPECT_EQ(ticks.count(), 0);

  // The steps build on each other and the tick count is a running total. Showing the window gives
  // 1, firing gives 2, and hiding and firing again leave it at 2.
  const struct {
    const char* step;
    std::function<void(Fixture&)> action;
    bool running;
    int ticksAfter;  // total ticks seen after the step
  } steps[] = {
      {"window shown", [](Fixture& x) { x.window.show(); }, true, 1},
      {"interval passes", [](Fixture& x) { x.source->fire(); }, true, 2},
      {"window hidden", [](Fixture& x) { x.window.hide(); }, false, 2},
      {"no ticks while hidden", [](Fixture& x) { x.source->fire(); }, false, 2},
      {"window shown again", [](Fixture& x) { x.window.show(); }, true, 3},
      {"view itself hidden", [](Fixture& x) { x.view->hide(); }, false, 3},
      {"view shown", [](Fixture& x) { x.view->show(); }, true, 4},
      {"interval passes again", [](Fixture& x) { x.source->fire(); }, true, 5},
  };
  for (const auto& s : steps) {
    s.action(f);
    EXPECT_EQ(f.ticker->isRunning(), s.running) << s.step;
    EXPECT_EQ(ticks.count(), s.ticksAfter) << s.step;
  }
  EXPECT_EQ(f.source->lastInterval, 500ms);
}

TEST(PeriodicTicker, ViewAlreadyShownStartsRunning) {
  QWidget view;
  view.show();
  auto owned = std::make_unique<ManualTickSource>();
  auto* source = owned.get();
  auto* ticker = new PeriodicTicker(&view, 1s, std::move(owned));
  EXPECT_TRUE(ticker->isRunning());
  // The spy is attached after construction, so the one tick counted below comes from fire() alone.
  QSignalSpy ticks(ticker, &PeriodicTicker::tick);
  source->fire();
  EXPECT_EQ(ticks.count(), 1);
  EXPECT_EQ(source->starts, 1);
}

TEST(PeriodicTicker, TimerSourceStopsWithTheView) {
  QWidget view;
  auto* ticker = new PeriodicTicker(&view, 10ms);
  view.show();
  EXPECT_TRUE(ticker->isRunning());
  QSignalSpy ticks(ticker, &PeriodicTicker::tick);
  // Waits for one tick and returns as soon as it arrives; the 30 seconds are only an upper limit
  // for a slow machine. The spy was made after show(), so a tick sent during show() does not
  // count.
  EXPECT_TRUE(ticks.wait(30000));
  view.hide();
  EXPECT_FALSE(ticker->isRunning());
}

}  // namespace
