#pragma once

// What the core reports to the application: the whole state, one change, or its own status. The
// core calls these on one of its own threads, one call at a time and in the order of its changes;
// an implementation hands the values over to its own thread where it keeps thread-bound state, and
// returns promptly. None of them may throw.

#include <vector>

#include "bindings/Records.h"

namespace ombrix {

class CoreListener {
 public:
  virtual ~CoreListener() = default;

  virtual void onSnapshot(std::vector<Household> households) = 0;
  virtual void onDelta(StateDelta delta) = 0;
  virtual void onStatus(CoreStatus status) = 0;
};

}  // namespace ombrix
