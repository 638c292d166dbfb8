#pragma once

// Continuing a future on the GUI thread for an object that may be gone by then.

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "model/CoreBridge.h"

namespace ombrix {

// Calls `fn(future)` on the GUI thread once `future` has finished: with a result, an exception or
// cancelled. Never inside this call; never when the application object goes first.
//
// Nothing is attached to the future as a continuation (QFuture::then). Qt 6.4 can run a
// continuation a second time when its future finishes on another thread while the continuation
// is being attached, and the second run crashes on the promise the first one took. A watcher owned
// by the application object takes the future's own "finished" notice instead, which Qt sends
// once, under the future's lock.
template <class T, class Fn>
void whenFinished(QFuture<T> future, Fn fn) {
  QCoreApplication* const app = QCoreApplication::instance();
  if (app == nullptr) {
    return;
  }
  if (QThread::currentThread() != app->thread()) {
    // The watcher has to live on the GUI thread: it is made there.
    auto moved = std::make_shared<std::pair<QFuture<T>, Fn>>(std::move(future), std::move(fn));
    postToGuiThread([moved] { whenFinished(std::move(moved->first), std::move(moved->second)); });
    return;
  }
  auto* watcher = new QFutureWatcher<T>(app);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, fn = std::optional<Fn>(std::move(fn))]() mutable {
                     if (!fn) {
                       return;
                     }
                     // Taken out, so that what it holds goes as soon as it has run, not with the
                     // watcher at the next turn of the event loop.
                     Fn call = std::move(*fn);
                     fn.reset();
                     watcher->deleteLater();
                     call(watcher->future());
                   });
  watcher->setFuture(std::move(future));
}

// Runs `fn(value)` on the GUI thread when `future` has its result, only while `guard` lives. For
// a QFuture<void>, `fn()`. A cancelled or failed future calls nothing.
template <class T, class Fn>
void whenReady(QFuture<T> future, QObject* guard, Fn fn) {
  whenFinished(std::move(future),
               [guard = QPointer<QObject>(guard), fn = std::move(fn)](QFuture<T> done) mutable {
                 // A failed future is a cancelled one that also holds its exception.
                 if (!guard || done.isCanceled()) {
                   return;
                 }
                 if constexpr (std::is_void_v<T>) {
                   fn();
                 } else {
                   if (done.resultCount() == 0) {
                     return;
                   }
                   fn(done.result());
                 }
               });
}

}  // namespace ombrix
