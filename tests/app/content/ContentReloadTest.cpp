// When a content screen loads again: on a moved key only, never while hidden unless it loads
// regardless of being on screen, and on being shown as its policy says.

#include "content/ContentReload.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace contenttest {
namespace {

using Policy = ContentReload::Policy;

// Plays scripted steps against a real QWidget and a ContentReload whose load callback only counts.
// Steps show, hide or minimise the widget, or change an integer key and report it through
// keyMaybeChanged; showing and hiding are not reported by hand. The load count is compared after
// each step and runs on through the case, so every expectation depends on the steps before it.
struct Step {
  const char* what;
  std::function<void(QWidget&, int& key, ContentReload&)> act;
};

const Step kMoveKey{"key moves", [](QWidget&, int& key, ContentReload& reload) {
                      ++key;
                      reload.keyMaybeChanged();
                    }};
const Step kSameKey{"key stays",
                    [](QWidget&, int&, ContentReload& reload) { reload.keyMaybeChanged(); }};
const Step kShow{"shown", [](QWidget& screen, int&, ContentReload&) { screen.show(); }};
const Step kHide{"hidden", [](QWidget& screen, int&, ContentReload&) { screen.hide(); }};
// The window minimised and restored: spontaneous hide and show events, no new showing.
const Step kMinimiseRestore{"minimised and restored", [](QWidget& screen, int&, ContentReload&) {
                              screen.setWindowState(Qt::WindowMinimized);
                              screen.setWindowState(Qt::WindowNoState);
                            }};
// The key moves while the window is minimised, so the load is held back until the restore and
// happens once: 4 becomes 5 under everyShow, 1 becomes 2 under whileVisible.
const Step kMinimiseMoveRestore{"minimised, key moves, restored",
                                [](QWidget& screen, int& key, ContentReload& reload) {
                                  screen.setWindowState(Qt::WindowMinimized);
                                  ++key;
                                  reload.keyMaybeChanged();
                                  screen.setWindowState(Qt::WindowNoState);
                                }};

struct Case {
  const char* name;
  // Fixed for the whole case; a second case is needed to try the same steps under another policy.
  Policy policy;
  // Loads after each step.
  std::vector<std::pair<Step, int>> steps;
};

TEST(ContentReload, LoadsWhenThePolicySays) {
  // The counts are running totals, not loads per step. Under everyShow, hiding at 3, moving the
  // key and showing again gives 4: the moved key and the new showing share one load. Under
  // keyChanges the first check loads even though the key has not moved from 0.
  const std::vector<Case> cases = {
      {"keyChanges: the first check, then each moved key, shown or not",
       Policy::keyChanges,
       {{kSameKey, 1},
        {kSameKey, 1},
        {kMoveKey, 2},
        {kShow, 2},
        {kMoveKey, 3},
        {kHide, 3},
        {kShow, 3}}},
      {"whileVisible: nothing while hidden, the moved key when shown",
       Policy::whileVisible,
       {{kMoveKey, 0},
        {kShow, 1},
        {kSameKey, 1},
        {kMoveKey, 2},
        {kHide, 2},
        {kShow, 2},
        {kHide, 2},
        {kMoveKey, 2},
        {kShow, 3}}},
      {"everyShow: nothing while hidden, a load on every show",
       Policy::everyShow,
       {{kMoveKey, 0},
        {kShow, 1},
        {kSameKey, 1},
        {kMoveKey, 2},
        {kHide, 2},
        {kShow, 3},
        {kHide, 3},
        {kMoveKey, 3},
        {kShow, 4},
        {kSameKey, 4},
        {kMinimiseRestore, 4},
        {kMinimiseMoveRestore, 5}}},
      {"whileVisible: a restored window loads only a moved key",
       Policy::whileVisible,
       {{kShow, 1}, {kMinimiseRestore, 1}, {kMinimiseMoveRestore, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget screen;
    int key = 0;
    int loads = 0;
    // The key is captured by reference, so a step's increment is seen at the next check.
    auto* reload = new ContentReload(
        &screen, c.policy, [&key] { return std::to_string(key); }, [&loads] { ++loads; });
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const auto& [step, expected] = c.steps[i];
      step.act(screen, key, *reload);
      // EXPECT lets the case run on after a mismatch, so one extra load also shifts the later
      // totals; the first failing step is the one to look at.
      EXPECT_EQ(loads, expected) << "after step " << i << ": " << step.what;
    }
  }
}

}  // namespace
}  // namespace contenttest
