// The console's rule for attributes (colour channels, u, v) across a
// primitive, shared by both renderers so that they step them alike: 12
// fraction bits; an attribute starts at its base value plus half a unit and
// adds a per-pixel step whose fraction is cut toward zero; a pixel takes the
// integer part.
#pragma once
#include <initializer_list>
#include <utility>

#include "runtime/graphics/renderer.h"

constexpr int attribute_fraction_bits = 12;
constexpr s64 attribute_one = (s64)1 << attribute_fraction_bits;
inline s64 attribute_start(s64 c) { return c * attribute_one + attribute_one / 2; }
// The step of an attribute changing by `change` over `distance` pixels.
inline s64 attribute_step(s64 change, s64 distance) { return change * attribute_one / distance; }
inline int attribute_value(s64 a) { return (int)(a >> attribute_fraction_bits); }

// Twice the area of the triangle p0, p1, p2, made positive by swapping p1 and
// p2 when they wind the other way; 0 for a triangle without area.
inline s64 triangle_area_wound(const gpu_vertex* p0, const gpu_vertex*& p1, const gpu_vertex*& p2) {
    s64 area = (s64)(p2->y - p0->y) * (p1->x - p0->x) - (s64)(p1->y - p0->y) * (p2->x - p0->x);
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
    return area;
}

// Steps one pixel right and one row down of an attribute with the values c0,
// c1, c2 at the corners p0, p1, p2; `area` is twice the triangle's area,
// positive (the corners in that winding).
struct attribute_steps {
    s64 dx, dy;
};
inline attribute_steps triangle_attribute_steps(s64 c0, s64 c1, s64 c2, const gpu_vertex& p0, const gpu_vertex& p1,
                                                const gpu_vertex& p2, s64 area) {
    const s64 x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
    return {((c1 - c0) * (y2 - y0) - (c2 - c0) * (y1 - y0)) * attribute_one / area,
            ((c2 - c0) * (x1 - x0) - (c1 - c0) * (x2 - x0)) * attribute_one / area};
}

// The corner a triangle's attribute planes go through: the leftmost (the
// upper one of two at the same x), so the steps along a row are added, never
// taken away.
inline const gpu_vertex* triangle_plane_base(const gpu_vertex* p0, const gpu_vertex* p1, const gpu_vertex* p2) {
    const gpu_vertex* base = p0;
    for (const gpu_vertex* p : {p1, p2})
        if (p->x < base->x || (p->x == base->x && p->y < base->y)) base = p;
    return base;
}
