// A vertex as the GPU hands it to a backend: position, colour, texture coordinates.
#pragma once
#include "runtime/graphics/renderer.h"

inline gpu_vertex corner(int x, int y, u32 colour = 0xffffff, int u = 0, int v = 0) {
    gpu_vertex c{};
    c.x = x;
    c.y = y;
    c.colour = colour;
    c.u = u;
    c.v = v;
    return c;
}
