#pragma once

// The whole of a container, as far as a screen that needs all of it reads: up to 1000 entries,
// 100 per page, one page after the other, into a list of its own.

#include <QFuture>

#include <memory>
#include <string>

#include "bindings/Records.h"
#include "model/PagedList.h"

namespace ombrix {
class AppModel;
}

struct FullLoad {
  static constexpr int kCap = 1000;

  // The list being filled; whatever it holds when `done` finishes is the result (a failed page
  // keeps what came before it).
  std::shared_ptr<ombrix::PagedList<ombrix::BrowseItem>> list;
  QFuture<void> done;
};

// Starts the full load of `objectId` in the current household (the empty id without one).
FullLoad startFullLoad(ombrix::AppModel& model, const std::string& objectId);
