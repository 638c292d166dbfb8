#pragma once

// The model over FakeCore and the fake clock for the album-art and content tests: ModelFixture
// with the model built at once, a wait for a future, and content items built in one line.

#include <chrono>
#include <memory>
#include <string>

#include <QFuture>

#include "ModelFixture.h"

namespace ombrix::testing {

template <class T>
bool finishes(const QFuture<T>& future) {
  return waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(30));
}

inline BrowseItem makeItem(const std::string& id, ItemKind kind, bool playable, bool queueable) {
  BrowseItem item;
  item.id = id;
  item.title = "Item " + id;
  item.kind = kind;
  item.playable = playable;
  item.queueable = queueable;
  return item;
}

class ContentFixture : public ModelFixture {
 protected:
  ContentFixture() { makeModel(); }

  void start() { startAndWait(); }

  std::unique_ptr<AppModel>& model = model_;
};

}  // namespace ombrix::testing
