#pragma once

// What the Retro page asks of the app: the typed form of one message the page posts over its
// bridge (an object whose "cmd" names the command), and the reader that turns a message body
// into a command or refuses it. The app's own context menu feeds the same reader.

#include <cstdint>
#include <optional>
#include <variant>

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include "bindings/Records.h"

namespace ombrix {

struct RetroCommand {
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct Play {
    bool operator==(const Play&) const = default;
  };
  struct Pause {
    bool operator==(const Pause&) const = default;
  };
  struct Stop {
    bool operator==(const Stop&) const = default;
  };
  struct Next {
    bool operator==(const Next&) const = default;
  };
  struct Previous {
    bool operator==(const Previous&) const = default;
  };
  struct Seek {
    uint64_t positionMs = 0;
    bool operator==(const Seek&) const = default;
  };
  struct Volume {
    int value = 0;  // 0...100
    bool operator==(const Volume&) const = default;
  };
  struct SetPlayMode {
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::off;
    bool operator==(const SetPlayMode&) const = default;
  };
  struct QueuePlay {
    uint32_t position = 0;  // 1-based
    bool operator==(const QueuePlay&) const = default;
  };
  struct QueueRemove {
    uint32_t position = 0;  // 1-based
    bool operator==(const QueueRemove&) const = default;
  };
  struct QueueMove {
    uint32_t from = 0;  // 1-based
    uint32_t to = 0;
    bool operator==(const QueueMove&) const = default;
  };
  struct QueueClear {
    bool operator==(const QueueClear&) const = default;
  };
  struct FocusGroup {
    QString id;  // a group's coordinator id
    bool operator==(const FocusGroup&) const = default;
  };
  struct OpenFavourites {
    bool operator==(const OpenFavourites&) const = default;
  };
  struct ContextMenu {
    // Which of the page's sub-windows are open.
    bool equalizer = false;
    bool playlist = true;
    bool rooms = true;
    bool operator==(const ContextMenu&) const = default;
  };
  struct WindowDrag {
    bool operator==(const WindowDrag&) const = default;
  };
  struct OpenMain {
    bool operator==(const OpenMain&) const = default;
  };
  struct Close {
    bool operator==(const Close&) const = default;
  };
  struct Resize {
    // The page's unscaled content size; both above 0.
    double width = 0;
    double height = 0;
    bool operator==(const Resize&) const = default;
  };
  struct SetAlwaysOnTop {
    bool value = false;
    bool operator==(const SetAlwaysOnTop&) const = default;
  };
  struct SetScale {
    int value = 1;  // 1, 2 or 3
    bool operator==(const SetScale&) const = default;
  };
  struct AddSkin {
    QString name;
    QByteArray data;
    bool operator==(const AddSkin&) const = default;
  };

  using Value = std::variant<Ready, Play, Pause, Stop, Next, Previous, Seek, Volume, SetPlayMode,
                             QueuePlay, QueueRemove, QueueMove, QueueClear, FocusGroup,
                             OpenFavourites, ContextMenu, WindowDrag, OpenMain, Close, Resize,
                             SetAlwaysOnTop, SetScale, AddSkin>;

  Value value;

  RetroCommand() = default;
  template <class Case>
    requires std::is_constructible_v<Value, Case>
  RetroCommand(Case c) : value(std::move(c)) {}

  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value);
  }
  // The "cmd" word of this command, as the page writes it.
  QString word() const;

  bool operator==(const RetroCommand&) const = default;

  // The command a message body stands for, or nothing when the body is not an object with a
  // known "cmd" and every argument that command needs. Numbers that are not finite, or that lie
  // beyond the integer type they are read into, count as absent.
  static std::optional<RetroCommand> parse(const QJsonValue& body);
};

}  // namespace ombrix
