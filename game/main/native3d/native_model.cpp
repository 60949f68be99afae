// The native model renderer: parts, bones, the "ST03" model data with its
// primitive blocks, and the game's lighting and depth cue per vertex.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/declarations/main/models/models.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/records/model_file.h"
#include "game/records/model_skeleton.h"
#include "game/records/prim_record.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/vertex_source_state.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

namespace {

// Primitive entries name their slots with one byte per corner, so 256 slots cover every number an
// entry can hold.
constexpr int slot_count = 256;
constexpr int max_parts = 64;
// Bytes per entry by block type, used both as the stride through a block and to work out the
// block's length when it stores none. Type 0 entries are vertex groups, the others primitives.
constexpr u32 entry_sizes[13] = {8, 12, 12, 24, 24, 16, 16, 28, 32, 24, 28, 36, 44};

// The standard primitive renderers by block type (types 9 and 10 have none).
constexpr u32 standard_renderers[13] = {model_vertex_stage::address,
                                        prim_render_f3::address,
                                        prim_render_f4::address,
                                        prim_render_ft3::address,
                                        prim_render_ft4::address,
                                        prim_render_g3::address,
                                        prim_render_g4::address,
                                        prim_render_gt3::address,
                                        prim_render_gt4::address,
                                        0,
                                        0,
                                        prim_render_gt3c::address,
                                        prim_render_gt4c::address};

// Flags of a primitive block, combined with the part's and the model type's.
constexpr u32 block_double_sided = 0x8, block_semi_transparent = 0x10, block_unlit = 0x20;
constexpr u32 skeleton_part_words = 0x80;   // skeleton flags: parts may carry a draw word

// A loaded vertex, still in the space of the part that loaded it. Slots survive from one part to
// the next within a model, so a later part's primitive can join its own vertices to those of an
// earlier one.
struct vertex_slot {
    float x, y, z;
    s32 part;  // batch part that loaded it, -2 empty
    s32 owner;  // index of that part among this model's parts
};

// State shared by the draw, the decline path and the statistics. Each draw that gets a batch
// overwrites the slots and transforms of the draw before it, so only one model can be in progress
// at a time.
struct model_renderer_record {
    vertex_slot slots[slot_count];
    native_xform part_xforms[max_parts];  // this model's parts as begun
    int reason = 0;
    // Statistics.
    s32 window = -1;
    // Models drawn and declined in the current window of 250 frames.
    u32 native_count = 0, console_count = 0;
    bool fallback_logged = false;
};
model_renderer_record model;

bool textured_type(int t) { return t == 3 || t == 4 || t == 7 || t == 8 || t == 11 || t == 12; }

// Offsets of the normal numbers of a primitive entry, by type (0 = none).
struct normal_layout {
    // Byte offsets within the entry, each leading to a 16-bit index into the current normal table.
    u8 offset[4];
    u8 count;      // 1: one for every vertex
};
constexpr normal_layout normal_layouts[13] = {
    {{0, 0, 0, 0}, 0},     {{8, 0, 0, 0}, 1},      {{8, 0, 0, 0}, 1},      {{20, 0, 0, 0}, 1},
    {{22, 0, 0, 0}, 1},    {{8, 10, 12, 0}, 3},    {{8, 10, 12, 14}, 4},   {{20, 22, 24, 0}, 3},
    {{22, 24, 26, 28}, 4}, {{0, 0, 0, 0}, 0},      {{0, 0, 0, 0}, 0},      {{28, 30, 32, 0}, 3},
    {{34, 36, 38, 40}, 4},
};

// Five control registers hold nine signed 16-bit elements, low half first; the tenth half is read
// but dropped. 4096 stands for 1.0, so 0x1000 gives 1.0 and 0xf000 gives -1.0.
void gte_matrix_read(guest_context& ctx, int first, float* out) {
    s16 v[10];
    for (int i = 0; i < 5; ++i) {
        const u32 w = gte_read_control(ctx, first + i);
        v[2 * i] = (s16)(w & 0xffff);
        v[2 * i + 1] = (s16)(w >> 16);
    }
    for (int i = 0; i < 9; ++i) out[i] = (float)v[i] / 4096.0f;
}

// Row-major product a * b. The result is built in a local array first, so out may be the same
// array as a or b.
void mat_mul(const float* a, const float* b, float* out) {
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

void apply(const native_xform& x, const float* v, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = x.m[3 * i] * v[0] + x.m[3 * i + 1] * v[1] + x.m[3 * i + 2] * v[2] + x.t[i];
}

// Triple product a . (b x c). For three view-space corners its sign tells which side of their
// plane the camera is on, without a perspective divide, so it also works for corners with z at or
// below zero.
float det3(const float* a, const float* b, const float* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Statements that decline: roll the batch back to what it held before.
struct rollback_point {
    // Null until a batch has been obtained; declining before that only records the reason.
    native_batch* batch;
    native_batch_mark mark;
    bool part_open;
};

// Closes a part that is still open before rolling back to the mark, then records the reason. It
// returns false so that the drawing code can leave with a single return statement.
bool decline(rollback_point& r, int reason) {
    if (r.batch) {
        if (r.part_open) native_draw_ops.part_end(*r.batch);
        native_draw_ops.rollback(*r.batch, r.mark);
    }
    model.reason = reason;
    return false;
}

}  // namespace

// The reason of the latest decline. A successful draw does not clear it, so it means something
// only right after a draw that returned false.
int model_decline_reason() { return model.reason; }

// Scales each channel of the base colour by a light factor, then blends it towards the far colour
// by depth. Channel 0 is the low byte. With base 128, factor 1.5, far 0 and q 0.5, the lit value
// is 192 and the result 96.
u32 model_vertex_colour(const model_lighting& l, u32 base, const float n[3], bool unlit, float z) {
    float factor[3];
    if (unlit) {
        std::memcpy(factor, l.unlit, sizeof factor);
    } else {
        float lit[3];
        // Each row of the light matrix is one light direction. A light behind the surface gives a
        // negative product and is cut to zero, otherwise it would darken what the other lights
        // add.
        for (int i = 0; i < 3; ++i)
            lit[i] = std::max(0.0f, l.light[3 * i] * n[0] + l.light[3 * i + 1] * n[1] + l.light[3 * i + 2] * n[2]);
        for (int c = 0; c < 3; ++c)
            factor[c] = std::clamp(l.colour[3 * c] * lit[0] + l.colour[3 * c + 1] * lit[1] + l.colour[3 * c + 2] * lit[2] +
                                       l.background[c],
                                   0.0f, 7.999f);
    }
    // The depth cue follows the coprocessor's formula, with the quotient capped at 131071 as the
    // hardware does. Projection 512 and z 1024 give 32768; with dqa -256 and dqb 16777216, q is
    // 0.5. At z of zero or less there is no blend, which also avoids the division.
    float q = 0;
    if (z > 0) {
        const double inverse = std::min((double)l.projection * 65536.0 / z, 131071.0);
        q = (float)std::clamp((inverse * l.dqa + l.dqb) / 16777216.0, 0.0, 1.0);
    }
    u32 out = 0;
    for (int c = 0; c < 3; ++c) {
        const float lit = (float)((base >> (8 * c)) & 255) * factor[c];
        out |= (u32)std::clamp((int)((l.far[c] - lit) * q + lit), 0, 255) << (8 * c);
    }
    return out;
}

// Draws one model into the view's batch, with the skeleton in a0, the model item in a1 and the
// view in a2. It checks the records, copies the lighting state, then walks parts, their blocks and
// the entries of each block. On false the batch has been rolled back to its mark, so the model can
// be drawn another way without appearing twice.
bool model_draw_native(guest_context& ctx) {
    rollback_point r{nullptr, {0, 0}, false};
    if (!native_parts_on(2)) return decline(r, 1);
    const u32 a0 = ctx.a0(), a1 = ctx.a1(), a2 = ctx.a2();
    if (!native_ram(a0, 44) || !native_ram(a1, 56) || !native_ram(a2, render_view::record_size)) return decline(r, 2);
    const skeleton_record skeleton(ctx, a0);
    const model_item type(ctx, a1);
    if (type.sub_table_order() != 0) return decline(r, 3);
    const model_header data(ctx, skeleton.model_header());
    // The order matters: the header's address is tested before its tag is read.
    if (!native_ram(data.at, 12) || !native_ram(skeleton.parts()) || !native_ram(skeleton.bones()) ||
        data.tag() != model_header::tag_st03)
        return decline(r, 4);
    const u32 part_count = skeleton.part_count();
    // The upper bound also keeps part_xforms within its array, since each part begins at most
    // once.
    if (!native_ram(data.parts()) || part_count < 1 || part_count > (u32)max_parts) return decline(r, 5);
    // The coprocessor's lighting and depth-cue state as the game set it up.
    model_lighting l{};
    gte_matrix_read(ctx, gte_l11l12, l.light);
    gte_matrix_read(ctx, gte_lr1lr2, l.colour);
    for (int i = 0; i < 3; ++i) {
        // Background has 12 fractional bits and becomes a factor, where 4096 is 1.0. The far
        // colour has 4 and lands on the 0 to 255 scale of the channels, so 4080 is 255.
        l.background[i] = (float)(s32)gte_read_control(ctx, gte_rbk + i) / 4096.0f;
        l.far[i] = (float)(s32)gte_read_control(ctx, gte_rfc + i) / 16.0f;
    }
    // The projection distance is taken as unsigned 16 bits, while dqa is signed 16 and dqb signed
    // 32, so the depth cue may rise or fall with distance.
    l.projection = (float)(gte_read_control(ctx, gte_h) & 0xffff);
    l.dqa = (float)(s16)gte_read_control(ctx, gte_dqa);
    l.dqb = (float)(s32)gte_read_control(ctx, gte_dqb);
    float scratch[9];
    // The model's own light matrix, kept apart from l.light because it is combined afresh with the
    // bone of each part that needs it.
    for (u32 i = 0; i < 9; ++i) scratch[i] = (float)model_light_matrix(ctx, i) / 4096.0f;
    for (u32 i = 0; i < 3; ++i) l.unlit[i] = (float)model_unlit_factors(ctx, i) / 4096.0f;

    native_batch* batch = native_view_batch(ctx, a2);
    if (!batch) return decline(r, 6);
    // From here on a decline has something to undo: the mark records the batch before this model
    // adds to it.
    r = rollback_point{batch, native_draw_ops.mark(*batch), false};
    const native_camera& camera = native_batch_camera(*batch);
    const render_view view(ctx, a2);
    // The depth the ordering table covers: 1024 entries with a shift of 2 reach 4096, and
    // primitives whose mean depth is at or beyond that are skipped.
    const float depth_range = (float)((u32)view.ot_count() << (view.depth_shift() & 7));
    // Empties the slots so that no primitive picks up a vertex, or an owner index, left by the
    // previous model.
    for (vertex_slot& s : model.slots) s.part = -2;
    const s32 debug_frame = native_draw_ops.debug_frame ? native_draw_ops.debug_frame() : -1;
    const bool dump = frame_counter == debug_frame;
    const u32 model_flags = data.flags();
    const u32 type_flags = type.head().flags() & 0xffff;
    const u32 root = skeleton.draw_matrix();
    const u32 renderers = type.renderers();
    // Chosen by vertex group entries and carried across blocks and parts until another group
    // replaces it.
    u32 normal_table = 0;
    // Counts only parts that are really begun. If part 0 is hidden, part 1 gets owner 0, so owner
    // and z can differ.
    s32 begun = 0;

    for (u32 z = 0; z < part_count; ++z) {
        const model_part_state part = skeleton.part(z);
        const u32 part_flags = part.draw_flags();
        if (part_flags & model_part_draw_bits::hidden) continue;
        const model_part desc = table_entry<model_part>(ctx, data.parts(), z);
        const u32 frame = part.frame();
        // A part with a frame or bone out of range is left out; the rest of the model is still
        // drawn.
        if (frame >= desc.mesh_count() || !native_ram(desc.meshes()) || desc.bone() >= skeleton.bone_count()) continue;
        if ((skeleton.flags() & skeleton_part_words) && (part_flags & model_part_draw_bits::own_word) && part.draw_word() != 0)
            return decline(r, 978);
        const native_xform bone = native_xform_of(table_entry<bone_record>(ctx, skeleton.bones(), desc.bone()).world());
        const model_mesh fr = table_entry<model_mesh>(ctx, desc.meshes(), frame);
        // Runs only for lit parts whose mesh has bit 0 set. Other parts leave l.light as it
        // stands, whether from the coprocessor or from an earlier part.
        if ((fr.mesh_flags() & 1) && !(type_flags & block_unlit) && !(part_flags & model_part_draw_bits::unlit) &&
            !(model_flags & model_header::flag_unlit))
            mat_mul(scratch, bone.m, l.light);  // normals in bone space lit directly
        native_part_source source;
        // The key depends only on the skeleton's address and the part number, so it stays the same
        // from frame to frame while the skeleton stays in place. The part number is below 64 and
        // fits the low 8 bits: skeleton 0x80100000, part 3 gives 0x8000008010000003.
        source.key = 1ull << 63 | (u64)a0 << 8 | z;
        source.xform = bone;
        if (native_ram(root, gte_matrix::record_size)) {
            source.has_parent = true;
            source.parent = native_xform_of(gte_matrix(ctx, root));
        }
        const s32 part_index = native_draw_ops.part_begin(*batch, source);
        const s32 owner = begun++;
        // Kept for the whole model, because later parts may still use vertices that this part
        // loads.
        model.part_xforms[owner] = bone;
        r.part_open = true;
        u32 block = fr.prim_blocks();
        const s32 blocks = (s16)fr.prim_block_count();
        for (s32 k = 0; k < blocks; ++k) {
            const prim_block blk(ctx, block);
            const s32 t = (s16)blk.type();
            // The type must be checked before it indexes the tables below. The reason carries the
            // type, so 1009 means a block of type 9.
            if (t < 0 || t >= 13) return decline(r, 1000 + t);
            // The model type's table has 13 words, one per block type, each pointing to a renderer
            // record. If that record names anything but the standard renderer, the whole model is
            // declined, since this code reproduces only the standard ones. Types 9 and 10 have
            // none and decline here too.
            const u32 slot = native_ram(renderers, 52) ? guest_read32(ctx, renderers + 4u * (u32)t) : 0;
            if (!native_ram(slot, 8) || standard_renderers[t] == 0 ||
                prim_renderer_record(ctx, slot).renderer() != standard_renderers[t])
                return decline(r, 1000 + t);
            const u32 count = blk.count();
            // A stored length wins; zero means it is computed as 8 bytes plus the entries. Five
            // entries of type 1 give 8 + 5 * 12 = 68.
            const u32 size = blk.length() != 0 ? (u32)blk.length() : 8 + count * entry_sizes[t];
            for (u32 e = 0; e < count; ++e) {
                const u32 m = blk.data() + entry_sizes[t] * e;
                if (t == 0) {
                    const vertex_group g(ctx, m);
                    u32 source_at;
                    // The low two bits choose the table. Kind 2 starts after the part's first
                    // entries_a + entries_b records of 8 bytes: 40 and 10 skip 400 bytes.
                    switch (g.kind() & 3) {
                    case 0: source_at = fr.vertices(); break;
                    case 1: source_at = part.vertex_source(); break;
                    case 2: source_at = part.vertex_source() + ((u32)desc.entries_a() + desc.entries_b()) * 8; break;
                    default: source_at = fr.normals(); break;
                    }
                    // Kinds above 3 load no vertices; they make the chosen table the normal table,
                    // so kind 7 selects the mesh's own normals.
                    if (g.kind() > 3) {
                        normal_table = source_at;
                        continue;
                    }
                    if (!native_ram(source_at)) return decline(r, 1030);
                    const u32 n = g.count(), first = g.slot();
                    const u32 from = source_at + (u32)g.first() * 8;
                    // Slots above 255 do not exist: nothing is loaded past them.
                    for (u32 v = 0; v < n && first + v < (u32)slot_count; ++v) {
                        const short_vector at = table_entry<short_vector>(ctx, from, v);
                        model.slots[first + v] = {(float)at.x(), (float)at.y(), (float)at.z(), part_index, owner};
                    }
                    continue;
                }
                // A flag set on the block, the part or the model type is enough. The model header
                // can also force unlit, through a bit of its own.
                const u32 flags = blk.flags() | part_flags | type_flags;
                const bool unlit = (flags & block_unlit) || (model_flags & model_header::flag_unlit);
                // Among the types that get this far, odd ones are triangles and even ones quads.
                const int corners = t & 1 ? 3 : 4;
                const u32 ids = guest_read32(ctx, m);
                u32 slot_id[4];
                bool loaded = true;
                // The first word holds four slot numbers, lowest byte first; a triangle leaves the
                // fourth unused.
                for (int j = 0; j < 4; ++j) slot_id[j] = (ids >> (8 * j)) & 255;
                for (int j = 0; j < corners; ++j) loaded = loaded && model.slots[slot_id[j]].part != -2;
                // A primitive with a corner in an empty slot is skipped, as that corner has
                // neither a position nor an owner.
                if (!loaded) continue;
                float local[4][3], view_pos[4][3];
                s32 owner_part[4];
                for (int j = 0; j < corners; ++j) {
                    const vertex_slot& s = model.slots[slot_id[j]];
                    local[j][0] = s.x;
                    local[j][1] = s.y;
                    local[j][2] = s.z;
                    owner_part[j] = s.part;
                    float w[3];
                    // Each corner moves with the part that loaded it, not the part being drawn, so
                    // one primitive can stretch between two bones. The view position serves
                    // culling and the depth cue; the batch receives the local one.
                    apply(model.part_xforms[s.owner], local[j], w);
                    native_to_view(camera, w, view_pos[j]);
                }
                float mean = 0, farthest = view_pos[0][2];
                for (int j = 0; j < corners; ++j) {
                    mean += view_pos[j][2];
                    farthest = std::max(farthest, view_pos[j][2]);
                }
                mean /= (float)corners;
                // Dropped when the mean depth is outside the table or no corner is in front of the
                // camera. Depths 10, -5 and 1 have mean 2 and farthest 10, so that triangle stays.
                // The negated test also drops a mean that is not a number.
                if (!(mean < depth_range) || farthest <= 0) continue;
                bool front = (flags & block_double_sided) || det3(view_pos[0], view_pos[1], view_pos[2]) >= 0;
                // The corners run in strip order, so the second half is 1, 3, 2 to keep the
                // winding of the first. A bent quad is kept if either half faces the camera.
                if (corners == 4) front = front || det3(view_pos[1], view_pos[3], view_pos[2]) >= 0;
                if (!front) continue;
                // Colour, texture and normals of the entry.
                const prim_record rec(ctx, m);
                // The first colour word also carries the primitive code in its top byte, where bit
                // 25 marks semi-transparency. Types 11 and 12 can have further colours per corner;
                // elsewhere this one serves all corners.
                const u32 colour_word = rec.colour((u32)t, 0);
                u32 base[4];
                for (int j = 0; j < 4; ++j)
                    base[j] = (t >= 11 && (u32)j < prim_layouts[t].colours ? rec.colour((u32)t, (u32)j) : colour_word) & 0xffffff;
                const bool semi = (colour_word >> 25 & 1) || (flags & block_semi_transparent);
                native_draw_state state{};
                float uv[4][2] = {};
                if (textured_type(t)) {
                    const u32 w0 = rec.texture0((u32)t), w1 = rec.texture1((u32)t);
                    // Quads take uv3 from where the game's renderer copies it into the packet;
                    // the halfword after uv2 is the texture slot index, never a texel corner.
                    const u16 coords[4] = {(u16)w0, (u16)w1, rec.uv2((u32)t), corners == 4 ? rec.uv3((u32)t) : (u16)0};
                    // As in a PS1 packet, the palette sits in the high half of the first texture
                    // word and the texture page in that of the second.
                    state = native_state_decode(w1 >> 16, w0 >> 16, true, semi);
                    for (int j = 0; j < 4; ++j) {
                        // The low byte is u and the high byte v: 0x4020 is u 32, v 64.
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
                    // Types with a single normal use the first offset for every corner.
                    const int slot_of = nl.count == 1 ? 0 : j;
                    normal_id[j] = nl.count ? (u16)guest_read16(ctx, m + nl.offset[slot_of]) : 0;
                    const short_vector entry = table_entry<short_vector>(ctx, normal_table, normal_id[j]);
                    const float n[3] = {(float)entry.x() / 4096.0f, (float)entry.y() / 4096.0f,
                                        (float)entry.z() / 4096.0f};
                    colours[j] = model_vertex_colour(l, base[j], n, unlit, view_pos[j][2]);
                }
                // Types 1 to 4 are flat when lit, so the first corner's colour, depth cue
                // included, covers the whole primitive. Unlit ones keep a separate colour per
                // corner because each was blended at its own depth.
                if (t <= 4 && !unlit)
                    for (int j = 1; j < corners; ++j) colours[j] = colours[0];
                native_triangle_vertex tv[4];
                // Every vertex carries the batch index of the part that loaded it alongside its
                // local position, so the batch can tell which transform belongs to it.
                for (int j = 0; j < corners; ++j)
                    tv[j] = {local[j][0], local[j][1], local[j][2], uv[j][0], uv[j][1], colours[j], owner_part[j]};
                if (corners == 4)
                    native_draw_ops.quad_add(*batch, tv, state);
                else
                    native_draw_ops.triangle_add(*batch, native_triangle{{tv[0], tv[1], tv[2]}, state});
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
        native_draw_ops.part_end(*batch);
        r.part_open = false;
    }
    type.head().set_flags(type.head().flags() | view_item_drawn);  // drawn, as the game would mark it
    return true;
}

// Wraps the draw with counters and passes its result on unchanged. Nothing is counted while native
// drawing is off.
bool model_draw_stats(guest_context& ctx) {
    const bool drawn = model_draw_native(ctx);
    if (!native_drawing_on()) return drawn;
    const s32 debug_frame = native_draw_ops.debug_frame ? native_draw_ops.debug_frame() : -1;
    // Frames 1000 to 1249 are window 4, and frame 1250 opens window 5.
    const s32 window = frame_counter / 250;
    if (window != model.window) {
        // The first model of a new window reports the totals of the one before, so this must come
        // before the counters are cleared.
        if (debug_frame >= 0 && model.window >= 0 && model.native_count + model.console_count > 0)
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
        // At most one fallback is logged per window, otherwise a model declined on every frame
        // would flood the log.
        if (!model.fallback_logged && debug_frame >= 0) {
            log_printf("models: PS1 fallback, reason %d (model %08x)\n", model.reason, ctx.a0());
            model.fallback_logged = true;
        }
    }
    return drawn;
}

// Puts the window back to -1, so the next counted draw starts a new one without printing a
// summary. The slots become zero rather than empty, which is harmless because each draw empties
// them before use.
void native_model_reset() { model = model_renderer_record{}; }
