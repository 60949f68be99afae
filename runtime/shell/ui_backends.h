// The UI library's back ends (ui_backends.cpp).
#pragma once

// Loads the OpenGL functions of the UI's renderer back end through `proc`;
// false when the context is older than OpenGL 3.
bool ui_gl_functions_load(void* (*proc)(const char* name));
