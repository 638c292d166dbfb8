// The entry point of libombrix_retro_web.so (see shell/RetroModule.h).

#include <QCoreApplication>
#include <QOpenGLContext>

#include <cstdio>
#include <type_traits>

#include "retro/RetroSkinStore.h"
#include "retro/RetroWebPage.h"
#include "retro/RetroWindowController.h"
#include "shell/RetroModule.h"

// Qt Gui's global share context. Qt WebEngine makes it itself when its library is loaded before
// the application object exists; loaded later, it finds none and dereferences it anyway.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();

namespace ombrix {
namespace {

void shareOpenGlContext() {
  if (qt_gl_global_share_context() != nullptr) {
    return;
  }
  auto* context = new QOpenGLContext(QCoreApplication::instance());
  if (!context->create()) {
    std::fprintf(stderr, "ombrix: Retro Mode found no OpenGL; its page is drawn without it\n");
  }
  qt_gl_set_global_share_context(context);
}

}  // namespace
}  // namespace ombrix

extern "C" Q_DECL_EXPORT ombrix::RetroWindowControls* ombrixMakeRetroWindow(
    ombrix::AppModel& model, ombrix::AppSettings& settings) {
  // The scheme and the flags are read when the engine starts, with the first profile.
  ombrix::prepareRetroEngine();
  ombrix::shareOpenGlContext();
  return new ombrix::RetroWindowController(
      model, settings, ombrix::RetroSkinStore(ombrix::RetroSkinStore::defaultDirectory()));
}

static_assert(std::is_same_v<decltype(&ombrixMakeRetroWindow), ombrix::RetroModuleEntry>);
