#pragma once

// Retro Mode's web library, libombrix_retro_web.so: the Retro window with its web engine. The
// executable does not link it; it loads the library when Retro Mode is first used, so that a run
// that never opens Retro Mode never loads Qt WebEngine and the OpenGL stack it brings. What the
// library needs of the app it takes from the executable that loads it.

namespace ombrix {

class AppModel;
class AppSettings;
class RetroWindowControls;

// The library's file name, looked for beside the executable and with the installed core libraries.
inline constexpr const char* kRetroModuleFile = "libombrix_retro_web.so";

// The library's one entry point, looked up by this name: readies the web engine in a running
// application (its URL scheme, its rendering in software, the OpenGL context it shares) and makes
// the Retro window's controller, which the caller then owns. Called once per process.
inline constexpr const char* kRetroModuleEntry = "ombrixMakeRetroWindow";
using RetroModuleEntry = RetroWindowControls* (*)(AppModel& model, AppSettings& settings);

}  // namespace ombrix
