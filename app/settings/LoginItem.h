#pragma once

// Launch at login. The system's record is the only one: the settings keep no copy, and the state
// is read back from it each time it is asked for.

#include <QString>

#include <optional>

namespace ombrix {

class LoginItem {
 public:
  virtual ~LoginItem() = default;

  // Whether the application starts when the user logs in.
  virtual bool isEnabled() const = 0;
  // Each gives the reason it failed, a sentence for the user, or nullopt on success.
  virtual std::optional<QString> enable() = 0;
  virtual std::optional<QString> disable() = 0;
};

// The XDG autostart entry: `<XDG_CONFIG_HOME>/autostart/<app id>.desktop`, which desktops read at
// login. It counts as enabled while the file is a desktop entry that is neither hidden
// ("Hidden=true") nor switched off ("X-GNOME-Autostart-enabled=false"), so an entry a person
// edited, or switched off in the desktop's own startup settings, reads as it is.
class XdgAutostartEntry final : public LoginItem {
 public:
  // `executable` is what the entry starts; empty: the running executable ($APPIMAGE for an
  // AppImage). `path` empty: the standard place.
  explicit XdgAutostartEntry(QString executable = {}, QString path = {});

  bool isEnabled() const override;
  std::optional<QString> enable() override;
  std::optional<QString> disable() override;

  QString path() const { return m_path; }
  // The file written by enable().
  QString contents() const;

  // The standard place of the entry for the running app id.
  static QString standardPath();
  // `argument` as one argument of a desktop entry's Exec key, quoted when it needs to be, with
  // the escapes of the key's string value applied.
  static QString execArgument(const QString& argument);

 private:
  QString m_executable;
  QString m_path;
};

}  // namespace ombrix
