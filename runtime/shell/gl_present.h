// Presentation of a software picture through the window's OpenGL context: the
// picture is uploaded to a texture and drawn into a rectangle of the window.
#pragma once
#include "runtime/core/types.h"

// Loads the few GL functions it needs and builds its shader; the window's
// context must be current. False when the context lacks them.
bool gl_present_init();
// Clears the client area (client_width x client_height) to black and draws
// the picture stretched into the rectangle x, y, w, h (y from the top).
void gl_present_picture(const u32* pixels, int width, int height, int client_width, int client_height, int x,
                        int y, int w, int h);
void gl_present_shutdown();
