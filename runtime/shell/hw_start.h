// Starting the hardware renderer: its OpenGL context (the window's, or an EGL
// surfaceless one when headless), its links to the window and the settings,
// and the switch of the GPU to its backend.
#pragma once

// Creates the renderer in the window's context, or headless in an EGL
// surfaceless context (Mesa's llvmpipe suffices), and makes it the GPU's
// backend. False (the software renderer stays) when anything fails.
bool hw_renderer_start();

// An EGL surfaceless OpenGL 4.5 core context, made current on this thread.
// Tests and the headless program use it; a second open reuses the first.
bool headless_gl_open();
void headless_gl_close();
// GL function lookup in that context.
void* headless_gl_proc(const char* name);
void* headless_gl_context();
