#pragma once

// Continuing a model future on the GUI thread for a screen that may be gone by then.

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

namespace content {

// Runs `fn(value)` on the GUI thread when `future` has its result, only while `guard` lives. The
// continuation's context is the application object: Qt 6.4 asserts when a continuation's context
// died before its future finished, and a screen may close while its call is under way.
// For a QFuture<void>, `fn()`. A cancelled future calls nothing.
template <class T, class Fn>
void whenReady(QFuture<T> future, QObject* guard, Fn fn) {
  if constexpr (std::is_void_v<T>) {
    future.then(QCoreApplication::instance(),
                [guard = QPointer<QObject>(guard), fn = std::move(fn)]() mutable {
                  if (guard) {
                    fn();
                  }
                });
  } else {
    future.then(QCoreApplication::instance(),
                [guard = QPointer<QObject>(guard), fn = std::move(fn)](T value) mutable {
                  if (guard) {
                    fn(std::move(value));
                  }
                });
  }
}

}  // namespace content
