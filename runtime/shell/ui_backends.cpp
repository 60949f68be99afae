// The UI library's SDL2 and OpenGL 3 back ends, compiled from the sources
// Debian ships with it (libimgui-dev). OpenGL functions come through the
// loader the hardware renderer uses (SDL's in a window, EGL's headless), so
// the back end does not open a GL library of its own.
#define IMGL3W_IMPL
#include <backends/imgui_impl_opengl3_loader.h>
#define IMGUI_IMPL_OPENGL_LOADER_CUSTOM
#include QEL_IMGUI_OPENGL3_SOURCE
#include QEL_IMGUI_SDL_SOURCE

#include "runtime/shell/ui_backends.h"

namespace {

void* (*gl_loader)(const char* name) = nullptr;

// The back end's loader type returns a function pointer; ours returns an
// address. Called through its own type, so no call goes through a pointer of
// the wrong type.
GL3WglProc load_one(const char* name) { return reinterpret_cast<GL3WglProc>(gl_loader(name)); }

}  // namespace

bool ui_gl_functions_load(void* (*proc)(const char* name)) {
    gl_loader = proc;
    return imgl3wInit2(load_one) == GL3W_OK;
}
