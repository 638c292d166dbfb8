#pragma once

// When a content screen loads what it shows again. A key names the content (the household and a
// revision counter, a group and its queue position, a search term); the screen loads when the key
// has moved from the one it last loaded, checked on the model changes it follows. Screens that
// load only while they are on screen also load when they are shown; the window coming back
// from minimised is no new showing.
//
//   m_reload = new ContentReload(this, ContentReload::Policy::everyShow,
//                                [this] { return loadKey(); }, [this] { runLoad(); });
//   m_reload->follow(&m_model, &AppModel::householdsChanged, &AppModel::contentRevisionChanged);

#include <QObject>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

class ContentReload final : public QObject {
 public:
  enum class Policy {
    // Whenever the key moves, on screen or not.
    keyChanges,
    // When the key moves while the screen is visible, and when it is shown with a moved key.
    whileVisible,
    // When the key moves while the screen is visible, and every time it is shown.
    everyShow,
  };

  // `key()` names what `screen` shows; `load()` loads it. Owned by `screen`.
  template <class KeyFn>
  ContentReload(QWidget* screen, Policy policy, KeyFn key, std::function<void()> load)
      : ContentReload(screen, policy, Erased{takeFor(std::move(key))}, std::move(load)) {}
  ~ContentReload() override;
  Q_DISABLE_COPY_MOVE(ContentReload)

  // Calls keyMaybeChanged on each of `signals` of `sender`.
  template <class Sender, class... Signals>
  void follow(const Sender* sender, Signals... signals) {
    (connect(sender, signals, this, &ContentReload::keyMaybeChanged), ...);
  }

  // Loads when the key moved since the last load and the policy lets the screen load now.
  void keyMaybeChanged();
  // Loads now, under the current key.
  void reload();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Takes the current key as the loaded one; true when it differs from the one taken before.
  using Take = std::function<bool()>;
  struct Erased {
    Take take;
  };

  ContentReload(QWidget* screen, Policy policy, Erased key, std::function<void()> load);

  template <class KeyFn>
  static Take takeFor(KeyFn key) {
    using Key = std::decay_t<std::invoke_result_t<KeyFn&>>;
    return [key = std::move(key), loaded = std::optional<Key>()]() mutable {
      Key now = key();
      if (loaded && *loaded == now) {
        return false;
      }
      loaded = std::move(now);
      return true;
    };
  }

  QWidget* m_screen;
  Policy m_policy;
  Take m_take;
  std::function<void()> m_load;
};
