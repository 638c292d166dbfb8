#include "events/connection_limits.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wexo_events {
namespace {

using boost::asio::ip::make_address;

TEST(ConnectionTable, MakesRoomByClosingTheOldestStrangerAndKeepsEachPeerToItsShare) {
  // Four places, two per peer.
  const auto table = ConnectionTable::create(4, 2);
  std::map<int, std::unique_ptr<ConnectionTable::Place>> places;
  std::vector<int> closed;
  struct Step {
    enum Op { admit, trust, end } op;
    int connection;
    std::string peer = {};
    bool admitted = true;
    int closes = -1;  // the connection closed to make room, if any
  };
  const Step steps[] = {
      {Step::admit, 0, "10.0.0.1"},
      {Step::admit, 1, "10.0.0.1"},
      {Step::admit, 2, "10.0.0.1", false},  // its peer's share is taken
      {Step::admit, 3, "10.0.0.2"},
      {Step::trust, 0},
      {Step::admit, 4, "10.0.0.3"},
      // Full: the oldest connection that never passed the gate goes, not the trusted one.
      {Step::admit, 5, "10.0.0.4", true, 1},
      // The peer of the closed one has room again.
      {Step::admit, 6, "10.0.0.1", true, 3},
      {Step::trust, 4},
      {Step::trust, 5},
      {Step::trust, 6},
      // Nothing but trusted connections: the newcomer is refused.
      {Step::admit, 7, "10.0.0.5", false},
      // A closed connection that ends frees no place: it no longer held one.
      {Step::end, 1},
      {Step::admit, 8, "10.0.0.5", false},
      {Step::end, 4},
      {Step::admit, 9, "10.0.0.5"},
      {Step::admit, 10, "10.0.0.6", true, 9},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.connection);
    closed.clear();
    switch (step.op) {
      case Step::admit: {
        const int id = step.connection;
        auto place = table->admit(make_address(step.peer), [&closed, id] { closed.push_back(id); });
        EXPECT_EQ(place != nullptr, step.admitted);
        if (place) {
          places[id] = std::move(place);
        }
        EXPECT_EQ(closed, step.closes < 0 ? std::vector<int>{} : std::vector<int>{step.closes});
        break;
      }
      case Step::trust:
        places.at(step.connection)->trust();
        break;
      case Step::end:
        places.erase(step.connection);
        break;
    }
    EXPECT_LE(table->held(), 4u);
  }
  places.clear();
  EXPECT_EQ(table->held(), 0u);
  EXPECT_TRUE(table->admit(make_address("10.0.0.1"), [] {}));
}

TEST(BodyBudget, BodiesHoldTheirAllowanceFreelyAndShareTheRest) {
  const auto budget = BodyBudget::create(1000, 100);
  BodyBudget::Charge a = budget->charge();
  BodyBudget::Charge b = budget->charge();
  BodyBudget::Charge c = budget->charge();
  struct Step {
    BodyBudget::Charge* charge;
    std::size_t bytes;
    bool granted;
    std::size_t in_use;
  };
  const Step steps[] = {
      {&a, 100, true, 0},                              // within the allowance
      {&a, 700, true, 600},                            // the rest from the budget
      {&b, 500, true, 1000},                           // exactly what is left
      {&c, 101, false, 1000}, {&c, 100, true, 1000},   // small bodies still pass
      {&b, 450, true, 950},                            // a charge can shrink
      {&c, 150, true, 1000},  {&a, 701, false, 1000},  // refused: the charge keeps what it had
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bytes);
    EXPECT_EQ(step.charge->hold(step.bytes), step.granted);
    EXPECT_EQ(budget->in_use(), step.in_use);
  }
  EXPECT_EQ(a.held(), 700u);
  BodyBudget::Charge moved = std::move(a);
  EXPECT_EQ(budget->in_use(), 1000u) << "a move neither gives back nor takes twice";
  { BodyBudget::Charge gone = std::move(moved); }
  EXPECT_EQ(budget->in_use(), 400u);
  b = budget->charge();
  c = BodyBudget::Charge();
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_EQ(budget->peak(), 1000u);
}

}  // namespace
}  // namespace wexo_events
