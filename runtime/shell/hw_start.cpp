/*
 * Brings up the hardware renderer on one of two OpenGL contexts: the window's when there is a
 * window, else a surfaceless EGL one made here. The start fills the host links that suit the
 * context, initialises the renderer, and only on success makes it the GPU's backend and indexes
 * the texture pack. On failure the window links are cleared again and the renderer is shut down.
 * The EGL display and context are kept for the whole file, so a repeated open reuses them.
 */
#include "runtime/shell/hw_start.h"

#include <cstdlib>
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL_video.h>

#include "runtime/core/log.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/hd_textures.h"
#include "runtime/graphics/hw_renderer.h"
#include "runtime/machine/machine.h"
#include "runtime/shell/eye_view.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/ui.h"
#include "runtime/shell/window.h"

namespace {

EGLDisplay egl_display = EGL_NO_DISPLAY;
EGLContext egl_context = EGL_NO_CONTEXT;

void* window_gl_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

void window_swap(int interval) {
    SDL_GL_SetSwapInterval(interval);
    SDL_GL_SwapWindow(window_handle());
}

bool window_drawable_size(int& width, int& height) { return window_client_size(width, height); }

}  // namespace

bool headless_gl_open() {
    // Already open: only make it current again, on the calling thread.
    if (egl_context != EGL_NO_CONTEXT)
        return eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_context) == EGL_TRUE;
    // This is an extension function, so it has to be looked up at run time and may be absent.
    auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) {
        log_printf("egl: no eglGetPlatformDisplayEXT\n");
        return false;
    }
    egl_display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (egl_display == EGL_NO_DISPLAY || !eglInitialize(egl_display, &major, &minor)) {
        log_printf("egl: no surfaceless display (0x%x)\n", eglGetError());
        egl_display = EGL_NO_DISPLAY;
        return false;
    }
    // EGL creates OpenGL ES contexts unless told otherwise, so this must come before the context
    // is created.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    egl_context = eglCreateContext(egl_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (egl_context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_context)) {
        log_printf("egl: no OpenGL 4.5 core context (0x%x)\n", eglGetError());
        // The error code is read first, because the EGL calls in the close would replace it. The
        // close copes with a missing context.
        headless_gl_close();
        return false;
    }
    return true;
}

void headless_gl_close() {
    if (egl_display != EGL_NO_DISPLAY) {
        // The context is released first, since EGL puts off destroying one that is still current.
        eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (egl_context != EGL_NO_CONTEXT) eglDestroyContext(egl_display, egl_context);
        eglTerminate(egl_display);
    }
    egl_display = EGL_NO_DISPLAY;
    egl_context = EGL_NO_CONTEXT;
}

void* headless_gl_proc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
void* headless_gl_context() { return egl_context; }

bool hw_renderer_start() {
    bool ok = false;
    // The window's links go to the machine's wiring with the rest of the
    // shell's record; without a window they stay null (headless).
    host_link_table host = machine_host();
    host.window_size = nullptr;
    host.swap = nullptr;
    host.ui_frame = nullptr;
    if (window_exists()) {
        SDL_GL_MakeCurrent(window_handle(), window_gl_context());
        ok = hw_init(window_gl_proc, true, window_gl_context(), settings.scale);
        if (ok) {
            host.window_size = window_drawable_size;
            host.swap = window_swap;
            // The settings menu exists only with this renderer.
            if (ui_init(window_handle(), window_gl_proc))
                host.ui_frame = ui_draw_frame;
            else
                log_printf("settings menu unavailable (the UI did not start)\n");
        }
    } else if (headless_gl_open()) {
        ok = hw_init(headless_gl_proc, false, headless_gl_context(), settings.scale);
    }
    // A renderer that failed halfway may already have set links; none may reach the machine. They
    // are replaced before the renderer is shut down.
    if (!ok) {
        host.window_size = nullptr;
        host.swap = nullptr;
        host.ui_frame = nullptr;
    }
    machine_host_set(host);
    if (!ok) {
        hw_shutdown();
        return false;
    }
    gpu_set_backend(&hw_backend);
    hd_index_pack(settings.hd_textures);
    // The start can run more than once, but the exit report must be registered a single time.
    static bool report_registered = false;
    if (!report_registered && hd_active()) {
        std::atexit(hd_report);
        report_registered = true;
    }
    return true;
}
