// The native model renderer: parts, bones, the "ST03" model data with its
// primitive blocks, and the game's lighting and depth cue per vertex.
#include "runtime/graphics/native_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/game_hook_links.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"
#include "runtime/graphics/gpu.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/graphics/native_guest.h"

namespace {

using namespace native_globals;

constexpr u32 tag_st03 = 0x33305453;  // "ST03"
constexpr int slot_count = 256;
// Bytes per entry, by block type. This is both the stride through a block and, for a block that
// stores no size of its own, the way to find the next one: 10 entries of type 3 give 8 + 10 * 24 =
// 248 bytes.
constexpr u32 entry_sizes[13] = {8, 12, 12, 24, 24, 16, 16, 28, 32, 24, 28, 36, 44};

// European addresses of the standard primitive renderers by type (types 9 and
// 10 have none).
constexpr u32 standard_renderers_pal[13] = {0x800b9320, 0x800aa160, 0x800aa57c, 0x800a8d74, 0x800a91c0,
                                            0x800aa350, 0x800aa7a4, 0x800a8f7c, 0x800a9408, 0,
                                            0,          0x800a8738, 0x800a8a0c};

// A vertex in the space of the bone whose part loaded it, unscaled. A later part may use the slot;
// the owner index then makes the vertex follow its own bone, which is what closes the joints
// between parts.
struct vertex_slot {
    float x, y, z;
    s32 part;  // batch part that loaded it, -2 empty
};

// State kept between calls. The slots are emptied at the start of each recording, while the
// translated renderer addresses stay valid until a reset.
struct model_renderer_record {
    vertex_slot slots[slot_count];
    u32 standard[13];
    bool standard_ready = false;
    int reason = 0;
    // Statistics.
    s32 window = -1;
    u32 native_count = 0, console_count = 0;
    bool fallback_logged = false;
};
model_renderer_record model;

bool textured_type(int t) { return t == 3 || t == 4 || t == 7 || t == 8 || t == 11 || t == 12; }

// Offsets of the normal numbers of a primitive entry, by type (0 = none).
struct normal_layout {
    u8 offset[4];
    u8 count;      // 1: one for every vertex
};
// Types 0, 9 and 10 have no normals because they never get as far as the lookup: type 0 loads
// vertices, and 9 and 10 are declined for want of a standard renderer.
constexpr normal_layout normal_layouts[13] = {
    {{0, 0, 0, 0}, 0},     {{8, 0, 0, 0}, 1},      {{8, 0, 0, 0}, 1},      {{20, 0, 0, 0}, 1},
    {{22, 0, 0, 0}, 1},    {{8, 10, 12, 0}, 3},    {{8, 10, 12, 14}, 4},   {{20, 22, 24, 0}, 3},
    {{22, 24, 26, 28}, 4}, {{0, 0, 0, 0}, 0},      {{0, 0, 0, 0}, 0},      {{28, 30, 32, 0}, 3},
    {{34, 36, 38, 40}, 4},
};

// The texture words follow the colours: after the slot word come one colour word (4 + 4 = 8),
// three for type 11 (4 + 12 = 16) or four for type 12 (4 + 16 = 20).
u32 texture_offset(int t) { return t == 11 ? 16 : t == 12 ? 20 : 8; }

// Five control registers hold the nine elements in pairs, low half first; the tenth halfword is
// not part of the matrix. Elements have 12 fraction bits, so 0x1000 becomes 1.0.
void gte_matrix_read(guest_context& ctx, int first, float* out) {
    s16 v[10];
    for (int i = 0; i < 5; ++i) {
        const u32 w = gte_read_control(ctx, first + i);
        v[2 * i] = (s16)(w & 0xffff);
        v[2 * i + 1] = (s16)(w >> 16);
    }
    for (int i = 0; i < 9; ++i) out[i] = (float)v[i] / 4096.0f;
}

// out = a * b, row-major. The product is built in a local array, so out may be one of the inputs.
void mat_mul(const float* a, const float* b, float* out) {
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

// The rotation is scaled by 1 / 4096 but the translation is kept in whole units, matching the
// unscaled vertices in the slots.
native_xform gte_xform(u32 at) {
    const nv_gte_matrix m{at};
    native_xform x;
    for (int i = 0; i < 9; ++i) x.m[i] = (float)m.m(i) / 4096.0f;
    for (int i = 0; i < 3; ++i) x.t[i] = (float)m.t(i);
    return x;
}

void apply(const native_xform& x, const float* v, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = x.m[3 * i] * v[0] + x.m[3 * i + 1] * v[1] + x.m[3 * i + 2] * v[2] + x.t[i];
}

void to_view(const native_camera& c, const float* w, float* out) {
    const float d[3] = {w[0] - c.position[0], w[1] - c.position[1], w[2] - c.position[2]};
    for (int i = 0; i < 3; ++i) out[i] = c.rotation[3 * i] * d[0] + c.rotation[3 * i + 1] * d[1] + c.rotation[3 * i + 2] * d[2];
}

// The triple product of three view positions; its sign tells which side of the triangle faces the
// eye at the origin. (0,0,1), (1,0,1), (0,1,1) give +1, a front face. Nothing is divided by depth,
// so the test also holds when a corner lies behind the eye.
float det3(const float* a, const float* b, const float* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Statements that decline: roll the batch back to what it held before.
struct rollback_point {
    native_batch* batch;
    size_t triangles, parts;
    bool part_open;
};

// Ends an open part before cutting the lists back, then keeps the reason. With a null batch there
// is nothing to undo. It returns false so that a caller can decline in one statement.
bool decline(rollback_point& r, int reason) {
    if (r.batch) {
        if (r.part_open) native_part_end(*r.batch);
        r.batch->triangles.resize(r.triangles);
        r.batch->parts.resize(r.parts);
    }
    model.reason = reason;
    return false;
}

}  // namespace

int model_decline_reason() { return model.reason; }

// Lights one vertex in floating point along the coprocessor's steps: light matrix times normal
// with negatives cut to 0, colour matrix plus background, then the depth cue. With base 128,
// factor 1.5, far 0 and q 0.25, a channel goes to 192 and then to 144.
u32 model_vertex_colour(const model_lighting& l, u32 base, const float n[3], bool unlit, float z) {
    float factor[3];
    if (unlit) {
        std::memcpy(factor, l.unlit, sizeof factor);
    } else {
        float lit[3];
        for (int i = 0; i < 3; ++i)
            lit[i] = std::max(0.0f, l.light[3 * i] * n[0] + l.light[3 * i + 1] * n[1] + l.light[3 * i + 2] * n[2]);
        // The upper bound stands for the largest signed 16-bit value with 12 fraction bits, 32767
        // / 4096.
        for (int c = 0; c < 3; ++c)
            factor[c] = std::clamp(l.colour[3 * c] * lit[0] + l.colour[3 * c + 1] * lit[1] + l.colour[3 * c + 2] * lit[2] +
                                       l.background[c],
                                   0.0f, 7.999f);
    }
    float q = 0;
    if (z > 0) {
        // The quotient is capped at 0x1ffff as in the coprocessor's perspective division. Dividing
        // by 2^24 removes 12 fraction bits and scales the 0..4096 result to 0..1. At z <= 0 there
        // is no division and no depth cue.
        const double inverse = std::min((double)l.projection * 65536.0 / z, 131071.0);
        q = (float)std::clamp((inverse * l.dqa + l.dqb) / 16777216.0, 0.0, 1.0);
    }
    u32 out = 0;
    for (int c = 0; c < 3; ++c) {
        const float lit = (float)((base >> (8 * c)) & 255) * factor[c];
        // Channels are clamped only after the blend, so a lit value above 255 still counts in
        // full: 512 blended halfway to 0 gives 256, stored as 255.
        out |= (u32)std::clamp((int)((l.far[c] - lit) * q + lit), 0, 255) << (8 * c);
    }
    return out;
}

// Checks the records, copies the lighting state, then walks parts, blocks and entries in the
// game's order, which matters because type 0 entries set up the slots and the normal table that
// later entries use. A decline at any depth removes everything recorded for this model.
bool model_draw_native(guest_context& ctx) {
    rollback_point r{nullptr, 0, 0, false};
    if (!native_render_active() || !(native3d_options.parts >> 2 & 1)) return decline(r, 1);
    const u32 a0 = ctx.a0(), a1 = ctx.a1(), a2 = ctx.a2();
    if (!native_ram(a0, 44) || !native_ram(a1, 56) || !native_ram(a2, 444)) return decline(r, 2);
    const nv_skeleton skeleton{a0};
    const nv_model_type type{a1};
    if (type.never_native() != 0) return decline(r, 3);
    const nv_model_data data{skeleton.model_data()};
    if (!native_ram(data.at, 12) || !native_ram(skeleton.parts()) || !native_ram(skeleton.bones()) ||
        data.tag() != tag_st03)
        return decline(r, 4);
    const u32 part_count = skeleton.part_count();
    if (!native_ram(data.descriptors()) || part_count < 1 || part_count > 64) return decline(r, 5);
    // Translating the European addresses is needed once; a zero entry stays zero and marks a type
    // without a renderer.
    if (!model.standard_ready) {
        for (int t = 0; t < 13; ++t) model.standard[t] = standard_renderers_pal[t] ? game_links.european_address(standard_renderers_pal[t]) : 0;
        model.standard_ready = true;
    }
    // The coprocessor's lighting and depth-cue state as the game set it up.
    model_lighting l{};
    gte_matrix_read(ctx, 8, l.light);
    gte_matrix_read(ctx, 16, l.colour);
    for (int i = 0; i < 3; ++i) {
        l.background[i] = (float)(s32)gte_read_control(ctx, 13 + i) / 4096.0f;
        // The far colour has 4 fraction bits, so dividing by 16 puts it on the same 0..255 scale
        // as the base colour.
        l.far[i] = (float)(s32)gte_read_control(ctx, 21 + i) / 16.0f;
    }
    l.projection = (float)(gte_read_control(ctx, 26) & 0xffff);
    l.dqa = (float)(s16)gte_read_control(ctx, 27);
    l.dqb = (float)(s32)gte_read_control(ctx, 28);
    float scratch[9];
    for (int i = 0; i < 9; ++i) scratch[i] = (float)(s16)guest_read16(ctx, light_matrix + 2 * i) / 4096.0f;
    const u32 rg = guest_read32(ctx, unlit_factors_rg);
    l.unlit[0] = (float)(s16)(rg & 0xffff) / 4096.0f;
    l.unlit[1] = (float)(s16)(rg >> 16) / 4096.0f;
    l.unlit[2] = (float)(s16)(guest_read32(ctx, unlit_factor_b) & 0xffff) / 4096.0f;

    native_batch* batch = native_batch_begin(a2);
    if (!batch) return decline(r, 6);
    // From here on a decline has something to undo: the sizes before this model's first part are
    // what the batch returns to.
    r = rollback_point{batch, batch->triangles.size(), batch->parts.size(), false};
    const nv_render_view view{a2};
    // The depth covered by the view's ordering table: 1024 entries with a shift of 2 reach to
    // 4096.
    const float depth_range = (float)((u32)view.ot_count() << (view.depth_shift() & 7));
    // Slots left by an earlier model hold part indices of that recording, which would pick the
    // wrong transforms here.
    for (vertex_slot& s : model.slots) s.part = -2;
    const bool dump = frame_counter == gpu_options.dbg_frame;
    const u32 model_flags = (u32)(u16)data.flags();
    const u32 type_flags = type.flags() & 0xffff;
    const u32 root = skeleton.root_matrix();
    const u32 renderers = type.renderers();
    u32 normal_table = 0;

    for (u32 z = 0; z < part_count; ++z) {
        const nv_model_part part{skeleton.parts() + nv_model_part::size * z};
        const u32 part_flags = part.flags();
        if (part_flags & 2) continue;
        const nv_part_descriptor desc{data.descriptors() + nv_part_descriptor::size * z};
        const u32 frame = part.frame();
        // A bad frame or bone number drops only this part; the rest of the model is still
        // recorded.
        if (frame >= desc.frame_count() || !native_ram(desc.frames()) || desc.bone() >= skeleton.bone_count()) continue;
        if ((skeleton.flags() & 0x80) && (part_flags & 1) && part.word_6() != 0) return decline(r, 978);
        const native_xform bone = gte_xform(skeleton.bones() + bone_record_size * desc.bone() + bone_matrix_offset);
        const nv_frame_record fr{desc.frames() + nv_frame_record::size * frame};
        // light * (bone * n) equals (light * bone) * n, so folding the bone rotation into the
        // light matrix once per part saves turning each normal.
        if ((fr.flags() & 1) && !(type_flags & 0x20) && !(part_flags & 0x20) && !(model_flags & 0x40))
            mat_mul(scratch, bone.m, l.light);  // normals in bone space lit directly
        // The key combines the top bit, the skeleton address and the part number in the low 8
        // bits, which hold it because part_count is at most 64. Skeleton 0x80100000, part 5 gives
        // 0x8000008010000005.
        native_part& p = native_part_begin(*batch, 1ull << 63 | (u64)a0 << 8 | z, bone, 0, 0);
        if (native_ram(root, 32)) {
            p.has_parent = 1;
            p.parent = gte_xform(root);
        }
        r.part_open = true;
        const s32 part_index = (s32)batch->parts.size() - 1;
        u32 block = fr.first_block();
        const s32 blocks = fr.block_count();
        for (s32 k = 0; k < blocks; ++k) {
            const nv_prim_block blk{block};
            const s32 t = blk.type();
            if (t < 0 || t >= 13) return decline(r, 1000 + t);
            // The native code reproduces only the standard renderers. A block is accepted only if
            // the type's slot names exactly the standard one; otherwise the game has to draw the
            // whole model.
            const u32 slot = native_ram(renderers, 52) ? native_word(renderers + 4u * (u32)t) : 0;
            if (!native_ram(slot, 8) || model.standard[t] == 0 || native_word(slot + 4) != model.standard[t])
                return decline(r, 1000 + t);
            const u32 count = blk.count();
            const u32 size = blk.size() != 0 ? (u32)(u16)blk.size() : 8 + count * entry_sizes[t];
            for (u32 e = 0; e < count; ++e) {
                const u32 m = block + 8 + entry_sizes[t] * e;
                // A type 0 entry draws nothing: it loads vertices or moves the normal table. With
                // c = 0x00020001 and i = 0x00030010, vectors 2 to 4 of the part's own source go to
                // slots 16 to 18.
                if (t == 0) {
                    const u32 c = native_word(m), i = native_word(m + 4);
                    u32 source;
                    switch (c & 3) {
                    case 0: source = fr.source_a(); break;
                    case 1: source = part.vertex_source(); break;
                    case 2: source = part.vertex_source() + ((u32)desc.second_a() + desc.second_b()) * 8; break;
                    default: source = fr.source_b(); break;
                    }
                    // Above 3, the low half means a new normal table. Its two low bits still
                    // choose the source, and c >> 16 is not applied.
                    if ((c & 0xffff) > 3) {
                        normal_table = source;
                        continue;
                    }
                    if (!native_ram(source)) return decline(r, 1030);
                    const u32 n = i >> 16, first = i & 0xffff;
                    const u32 from = source + (c >> 16) * 8;
                    // Slots above 255 do not exist: nothing is loaded past them.
                    for (u32 v = 0; v < n && first + v < (u32)slot_count; ++v) {
                        const u32 at = from + 8 * v;
                        model.slots[first + v] = {(float)(s16)guest_read16(ctx, at), (float)(s16)guest_read16(ctx, at + 2),
                                                  (float)(s16)guest_read16(ctx, at + 4), part_index};
                    }
                    continue;
                }
                const u32 flags = blk.flags() | part_flags | type_flags;
                // Either flag replaces the normal's lighting with the fixed factors; the depth cue
                // still applies.
                const bool unlit = (flags & 0x20) || (model_flags & 0x40);
                // Odd types are triangles, even ones quads.
                const int corners = t & 1 ? 3 : 4;
                const u32 ids = native_word(m);
                u32 slot_id[4];
                bool loaded = true;
                for (int j = 0; j < 4; ++j) slot_id[j] = (ids >> (8 * j)) & 255;
                // A primitive with a corner that this model has not loaded is skipped.
                for (int j = 0; j < corners; ++j) loaded = loaded && model.slots[slot_id[j]].part != -2;
                if (!loaded) continue;
                float local[4][3], view_pos[4][3];
                s32 owner[4];
                for (int j = 0; j < corners; ++j) {
                    const vertex_slot& s = model.slots[slot_id[j]];
                    local[j][0] = s.x;
                    local[j][1] = s.y;
                    local[j][2] = s.z;
                    owner[j] = s.part;
                    float w[3];
                    // Each corner goes through the transform of the part that loaded it, not of
                    // the part being drawn.
                    apply(batch->parts[s.part].xform, local[j], w);
                    to_view(batch->camera, w, view_pos[j]);
                }
                float mean = 0, farthest = view_pos[0][2];
                for (int j = 0; j < corners; ++j) {
                    mean += view_pos[j][2];
                    farthest = std::max(farthest, view_pos[j][2]);
                }
                mean /= (float)corners;
                // Skips what lies beyond the ordering table by mean depth, or wholly behind the
                // eye. A primitive with at least one corner in front is kept.
                if (!(mean < depth_range) || farthest <= 0) continue;
                bool front = (flags & 8) || det3(view_pos[0], view_pos[1], view_pos[2]) >= 0;
                // A quad is the strip 0-1-2 and 1-3-2; a bent one stays if either half faces the
                // eye.
                if (corners == 4) front = front || det3(view_pos[1], view_pos[3], view_pos[2]) >= 0;
                if (!front) continue;
                // Colour, texture and normals of the entry.
                const u32 colour_word = native_word(m + 4);
                u32 base[4];
                // Types 11 and 12 have a colour word per corner; the others share one.
                for (int j = 0; j < 4; ++j) base[j] = (t >= 11 ? native_word(m + 4 + 4 * j) : colour_word) & 0xffffff;
                // Bit 25 is the semi-transparency bit of the GPU command byte in the top of the
                // colour word.
                const bool semi = (colour_word >> 25 & 1) || (flags & 0x10);
                native_draw_state state{};
                float uv[4][2] = {};
                if (textured_type(t)) {
                    const u32 to = texture_offset(t);
                    const u32 w0 = native_word(m + to), w1 = native_word(m + to + 4), w2 = native_word(m + to + 8);
                    u16 coords[4] = {(u16)w0, (u16)w1, (u16)w2, 0};
                    if (t == 4) coords[3] = (u16)(w2 >> 16);
                    if (t == 8) coords[3] = (u16)guest_read16(ctx, m + 20);
                    if (t == 12) coords[3] = (u16)guest_read16(ctx, m + 32);
                    const u32 page = w1 >> 16, clut = w0 >> 16;
                    state.textured = 1;
                    state.semi_transparent = semi;
                    state.semi_mode = (page >> 5) & 3;
                    // Depth code 3 is treated as 2, direct colour.
                    state.colour_depth = std::min<u32>((page >> 7) & 3, 2);
                    state.page_x = (page & 0xf) * 64;
                    state.page_y = ((page >> 4) & 1) * 256;
                    state.clut_x = (clut & 0x3f) * 16;
                    state.clut_y = (clut >> 6) & 0x1ff;
                    for (int j = 0; j < 4; ++j) {
                        uv[j][0] = (float)(coords[j] & 0xff);
                        uv[j][1] = (float)(coords[j] >> 8);
                    }
                } else {
                    state.semi_transparent = semi;
                }
                const normal_layout& nl = normal_layouts[t];
                u32 normal_id[4] = {0, 0, 0, 0};
                u32 colours[4];
                for (int j = 0; j < corners; ++j) {
                    const int slot_of = nl.count == 1 ? 0 : j;
                    normal_id[j] = nl.count ? (u16)guest_read16(ctx, m + nl.offset[slot_of]) : 0;
                    const u32 entry = normal_table + 8 * normal_id[j];
                    const float n[3] = {(float)(s16)guest_read16(ctx, entry) / 4096.0f,
                                        (float)(s16)guest_read16(ctx, entry + 2) / 4096.0f,
                                        (float)(s16)guest_read16(ctx, entry + 4) / 4096.0f};
                    colours[j] = model_vertex_colour(l, base[j], n, unlit, view_pos[j][2]);
                }
                // Lit types up to 4 are flat: corner 0's colour, depth cue included, covers the
                // whole primitive. Unlit ones keep a depth cue per corner.
                if (t <= 4 && !unlit)
                    for (int j = 1; j < corners; ++j) colours[j] = colours[0];
                native_triangle_vertex tv[4];
                for (int j = 0; j < corners; ++j)
                    tv[j] = {local[j][0], local[j][1], local[j][2], uv[j][0], uv[j][1], colours[j], owner[j]};
                if (corners == 4)
                    native_quad_add(*batch, tv, state);
                else
                    batch->triangles.push_back(native_triangle{{tv[0], tv[1], tv[2]}, state});
                if (dump)
                    log_printf("pm part %d blk %d id %d fl %x rgbc %06x v %d,%d,%d,%d n %d,%d,%d,%d col %06x %06x %06x z %.0f "
                               "vy %.0f tex %d semi %d tp %d,%d clut %d,%d uv %.0f,%.0f %.0f,%.0f %.0f,%.0f\n",
                               (int)z, (int)k, (int)t, flags, base[0], (int)slot_id[0], (int)slot_id[1],
                               (int)slot_id[2], (int)slot_id[3], (int)normal_id[0], (int)normal_id[1],
                               (int)normal_id[2], (int)normal_id[3], colours[0], colours[1], colours[2],
                               (double)mean, (double)view_pos[0][1], (int)state.textured,
                               (int)state.semi_transparent, (int)state.page_x, (int)state.page_y,
                               (int)state.clut_x, (int)state.clut_y, (double)uv[0][0], (double)uv[0][1],
                               (double)uv[1][0], (double)uv[1][1], (double)uv[2][0], (double)uv[2][1]);
            }
            block += size;
        }
        native_part_end(*batch);
        r.part_open = false;
    }
    // Done only after the whole model is recorded, so a declined one leaves the type record as it
    // was.
    guest_write8(ctx, a1 + 12, guest_read8(ctx, a1 + 12) | 4);
    return true;
}

// Frames are grouped by division: frame 1260 is in window 5, which starts at 1250. A window's
// totals are logged by the first counted call of a later window, and at most one fallback is
// logged per window.
bool model_draw_stats(guest_context& ctx) {
    const bool drawn = model_draw_native(ctx);
    if (!native_render_active()) return drawn;
    const s32 window = frame_counter / 250;
    if (window != model.window) {
        if (gpu_options.dbg_frame >= 0 && model.window >= 0 && model.native_count + model.console_count > 0)
            log_printf("models frames %d..: native %d, PS1 %d\n", model.window * 250, (int)model.native_count,
                       (int)model.console_count);
        model.window = window;
        model.native_count = model.console_count = 0;
        model.fallback_logged = false;
    }
    if (drawn) {
        ++model.native_count;
    } else {
        ++model.console_count;
        if (!model.fallback_logged && gpu_options.dbg_frame >= 0) {
            log_printf("models: PS1 fallback, reason %d (model %08x)\n", model.reason, ctx.a0());
            model.fallback_logged = true;
        }
    }
    return drawn;
}

// Also drops the translated renderer addresses, so the next model that passes the checks looks
// them up again.
void native_model_reset() { model = model_renderer_record{}; }
