// The render view the native 3-D renderer's tests record into, as the game
// side hands it over: an identity camera, projection 256, centre (160, 120),
// screen scale 1 and a 1024-entry ordering table.
#pragma once
#include <cmath>
#include <initializer_list>

#include "runtime/core/native_draw.h"

namespace native_fixture {

constexpr u32 ot = 0x80102000;     // the view's ordering table
constexpr u16 ot_entries = 1024;

inline native_view_source view_source(u32 table = ot, float x = 0, float y = 0, float z = 0, s32 kind = 0) {
    native_view_source s{};
    native_camera& c = s.camera;
    c.rotation[0] = c.rotation[4] = c.rotation[8] = 1;
    c.position[0] = x;
    c.position[1] = y;
    c.position[2] = z;
    c.projection = 256;
    c.centre_x = 160;
    c.centre_y = 120;
    c.scale_x = c.scale_y = 1;
    s.ot_start = table;
    s.ot_count = ot_entries;
    s.kind = kind;
    return s;
}

// A transform from its nine elements and translation; a turn about y.
inline native_xform xform_of(std::initializer_list<float> m, float x, float y, float z) {
    native_xform r{};
    int i = 0;
    for (float v : m) r.m[i++] = v;
    r.t[0] = x;
    r.t[1] = y;
    r.t[2] = z;
    return r;
}

inline native_xform rotation_y(float a, float x = 0, float y = 0, float z = 0) {
    return xform_of({std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}, x, y, z);
}

}  // namespace native_fixture
