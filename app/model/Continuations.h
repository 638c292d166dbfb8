#pragma once

// Continuing a future on the GUI thread for an object that may be gone by then.

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

#include "model/CoreBridge.h"

namespace ombrix {

// Runs `fn(value)` on the GUI thread when `future` has its result, only while `guard` lives. The
// continuation takes no Qt context and posts to the GUI thread instead: Qt 6.4 asserts when a
// continuation's context (a screen, or the application object at quit) died before its future
// finished. For a QFuture<void>, `fn()`. A cancelled future calls nothing.
template <class T, class Fn>
void whenReady(QFuture<T> future, QObject* guard, Fn fn) {
  if constexpr (std::is_void_v<T>) {
    future.then([guard = QPointer<QObject>(guard), fn = std::move(fn)]() mutable {
      postToGuiThread([guard = std::move(guard), fn = std::move(fn)]() mutable {
        if (guard) {
          fn();
        }
      });
    });
  } else {
    future.then([guard = QPointer<QObject>(guard), fn = std::move(fn)](T value) mutable {
      postToGuiThread(
          [guard = std::move(guard), fn = std::move(fn), value = std::move(value)]() mutable {
            if (guard) {
              fn(std::move(value));
            }
          });
    });
  }
}

}  // namespace ombrix
