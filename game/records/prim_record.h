// The primitive records of model primitive blocks (types 1 to 12; type 0 is a
// vertex_group), one layout per type: a vertex word, one colour or one per
// vertex, texture words for textured types, and one face normal or one normal
// per vertex. `prim_layouts` holds where each field lies; `prim_record` reads
// and writes a record of a given type through it.
#pragma once
#include "game/records/guest_record.h"

struct prim_layout {
    u8 record_bytes;
    u8 vertices;   // 3 or 4
    u8 colours;    // 1 or one per vertex
    u8 normals;    // 1 (face) or one per vertex
    bool textured;
    u8 colour[4];  // record offsets of the colour words
    u8 texture0, texture1, uv2, uv3, slot;  // 0 = none
    u8 normal[4];
};

inline constexpr prim_layout prim_layouts[13] = {
    {8, 0, 0, 0, false, {}, 0, 0, 0, 0, 0, {}},
    {12, 3, 1, 1, false, {4}, 0, 0, 0, 0, 0, {8}},
    {12, 4, 1, 1, false, {4}, 0, 0, 0, 0, 0, {8}},
    {24, 3, 1, 1, true, {4}, 8, 12, 16, 0, 18, {20}},
    {24, 4, 1, 1, true, {4}, 8, 12, 16, 20, 18, {22}},
    {16, 3, 1, 3, false, {4}, 0, 0, 0, 0, 0, {8, 10, 12}},
    {16, 4, 1, 4, false, {4}, 0, 0, 0, 0, 0, {8, 10, 12, 14}},
    {28, 3, 1, 3, true, {4}, 8, 12, 16, 0, 18, {20, 22, 24}},
    {32, 4, 1, 4, true, {4}, 8, 12, 16, 20, 18, {22, 24, 26, 28}},
    {24, 3, 3, 3, false, {4, 8, 12}, 0, 0, 0, 0, 0, {16, 18, 20}},
    {28, 4, 4, 4, false, {4, 8, 12, 16}, 0, 0, 0, 0, 0, {20, 22, 24, 26}},
    {36, 3, 3, 3, true, {4, 8, 12}, 16, 20, 24, 0, 26, {28, 30, 32}},
    {44, 4, 4, 4, true, {4, 8, 12, 16}, 20, 24, 28, 32, 30, {34, 36, 38, 40}},
};
constexpr u32 prim_type_count = 13;

struct prim_record : guest_record {
    static constexpr u32 record_size = 44;  // the largest (type 12)
    GUEST_FIELD(u32, vertex_word, 0);      // vertex k's table index in byte k
    using guest_record::guest_record;
    u32 vertex(u32 k) const { return load<u8>(k); }
    void set_vertices(u8 v0, u8 v1, u8 v2, u8 v3 = 0) const {
        set_vertex_word((u32)v0 | (u32)v1 << 8 | (u32)v2 << 16 | (u32)v3 << 24);
    }
    // Colour word k (0 for the single colour); GPU code in the top byte of colour 0.
    u32 colour(u32 type, u32 k) const { return load<u32>(prim_layouts[type].colour[k]); }
    void set_colour(u32 type, u32 k, u32 v) const { store<u32>(prim_layouts[type].colour[k], v); }
    u32 texture0(u32 type) const { return load<u32>(prim_layouts[type].texture0); }
    u32 texture1(u32 type) const { return load<u32>(prim_layouts[type].texture1); }
    u16 uv2(u32 type) const { return load<u16>(prim_layouts[type].uv2); }
    u16 uv3(u32 type) const { return load<u16>(prim_layouts[type].uv3); }
    void set_texture(u32 type, u32 w0, u32 w1, u16 uv2, u16 uv3 = 0) const {
        const prim_layout& l = prim_layouts[type];
        store<u32>(l.texture0, w0);
        store<u32>(l.texture1, w1);
        store<u16>(l.uv2, uv2);
        if (l.uv3) store<u16>(l.uv3, uv3);
    }
    s16 texture_slot(u32 type) const { return load<s16>(prim_layouts[type].slot); }
    void set_texture_slot(u32 type, s16 v) const { store<s16>(prim_layouts[type].slot, v); }
    // Normal k (0 for the face normal): an index into the normal table.
    u16 normal(u32 type, u32 k) const { return load<u16>(prim_layouts[type].normal[k]); }
    void set_normal(u32 type, u32 k, u16 v) const { store<u16>(prim_layouts[type].normal[k], v); }
};
