// Five recorders of the native 3-D drawing: the world mesh, mesh instances
// (native, mixed or console), wall decals, the sky and drop shadows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "game/kernel/display.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/native3d/native3d_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/world/world.h"
#include "game/records/character_record.h"
#include "game/records/class_descriptor.h"
#include "game/records/collision_body.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/long_vector.h"
#include "game/records/map_data.h"
#include "game/records/map_polygon.h"
#include "game/records/map_vertex.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/shadow_record.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/sky_block.h"
#include "game/records/sky_layer.h"
#include "game/records/sky_record.h"
#include "game/records/visible_cell_entry.h"
#include "game/records/world_material.h"
#include "game/records/world_mesh_record.h"
#include "runtime/core/log.h"

namespace {

// Polygon flags the world mesh reads.
constexpr u32 polygon_depth_mode_shift = 2;  // bits 2-3: 1 nearest, 2 farthest, else the average
constexpr u32 polygon_semi_transparent = 0x10;
// Either of the two bits is enough to hide the polygon.
constexpr u32 polygon_never_drawn = 0xc00;
// Instance flags.
constexpr u32 instance_not_native = 0x82000e;
// Applied twice: to the origin of the instance, then to each primitive's sorting depth.
constexpr u32 instance_depth_limited = 0x10;
constexpr u32 instance_vertex_colours = 0x40;
// Without this flag an instance shows both sides of its primitives.
constexpr u32 instance_one_sided = 0x80;
// Asks for the player's character to be consulted; only if that carries character_no_fog does the
// fade become 0.
constexpr u32 instance_player_fog = 1u << 21;
constexpr u32 character_no_fog = 1u << 27;
// Primitive kind (+0) and flags (+1).
constexpr u8 primitive_shaded = 0x08;
// Either bit leaves the primitive to the game's own routine.
constexpr u8 primitive_not_native = 0x50;
constexpr u8 primitive_textured = 0x20;
// These belong to the flags byte. The values 0x20 and 0x40 also occur in the kind byte, with other
// meanings, so the two bytes must not be mixed up.
constexpr u8 primitive_nearest = 0x02, primitive_farthest = 0x04, primitive_block_head = 0x20, primitive_skip = 0x40;
constexpr u32 class_no_native_shadow = 0x100;  // class descriptor flags D

// State that outlives a call: the polygon stamps and counters run across frames, while the handled
// list is rebuilt for each instance.
struct mesh_renderer_record {
    // World mesh: the frame each polygon was last recorded in (+1; 0 never).
    std::vector<s32> polygon_frame = std::vector<s32>(65536, 0);
    // Mesh instances recorded this frame.
    s32 instance_frame = -1;
    // Starts again with each new frame; the running number goes into the depth pull of the
    // instance.
    s32 instance_count = 0;
    // Handled primitives of the current instance (address of the flags byte, its value).
    std::vector<std::pair<u32, u8>> handled;
    // Mesh-instance statistics per 250-frame window: native, mixed, console.
    s32 window = -1;
    u32 counts[3] = {0, 0, 0};
};
mesh_renderer_record mesh;

// Row-major rotation, with the translation added afterwards.
void xform_apply(const native_xform& x, const float* v, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = x.m[3 * i] * v[0] + x.m[3 * i + 1] * v[1] + x.m[3 * i + 2] * v[2] + x.t[i];
}

// det(p0, p1, p2) of three view-space positions: above 0 when the triangle
// faces the eye in the console's winding.
float facing(const float* a, const float* b, const float* c) {
    // No division by depth takes place, so the sign also holds for corners behind the eye. For
    // (0,0,1), (1,0,1) and (0,1,1) the result is 1, a facing triangle.
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// The low byte is u and the high byte v: 0x4020 gives 32 and 64.
inline void uv_of(u16 word, float* out) {
    out[0] = (float)(word & 0xff);
    out[1] = (float)(word >> 8);
}

// Four corners are passed in strip order; any other count is taken as a triangle of the first
// three.
void add_polygon(native_batch& b, const native_triangle_vertex* v, int corners, const native_draw_state& state) {
    if (corners == 4)
        native_draw_ops.quad_add(b, v, state);
    else
        native_draw_ops.triangle_add(b, native_triangle{{v[0], v[1], v[2]}, state});
}

// Opens a part that the caller must close with part_end. Vertices placed by the part's transform
// carry the returned number.
s32 part_begin(native_batch& b, u64 key, const native_xform& xform, s32 kind, float pull, float scale = 1) {
    native_part_source p;
    p.key = key;
    p.xform = xform;
    p.kind = kind;
    p.pull = pull;
    p.scale = scale;
    return native_draw_ops.part_begin(b, p);
}

// A world material's address from the material table; 0 when not in RAM.
u32 material_at(guest_context& ctx, u32 table, u32 number) {
    // The table address itself is not checked here; callers do that first.
    const u32 material = guest_read32(ctx, table + 4u * number);
    return native_ram(material, world_material::record_size) ? material : 0;
}

}  // namespace

// Each five-bit channel is multiplied by 8, red in the low byte, so 0x7fff becomes 0xf8f8f8 and
// not full white.
u32 colour_555(u16 c) { return (u32)(c & 31) * 8 | (u32)((c >> 5) & 31) * 8 << 8 | (u32)((c >> 10) & 31) * 8 << 16; }

// Splits the console's page and palette words into texture memory positions. Page 0x1a gives x 640
// and y 256; palette word 0x3c10 gives x 256 and y 240.
native_draw_state native_state_decode(u32 page, u32 clut, bool textured, bool semi_transparent) {
    native_draw_state s{};
    s.textured = textured ? 1 : 0;
    s.semi_transparent = semi_transparent ? 1 : 0;
    s.semi_mode = (page >> 5) & 3;
    // Two bits can hold 3, which is treated like 2.
    s.colour_depth = std::min<u32>((page >> 7) & 3, 2);
    s.page_x = (page & 0xf) * 64;
    s.page_y = ((page >> 4) & 1) * 256;
    s.clut_x = (clut & 0x3f) * 16;
    s.clut_y = (clut >> 6) & 0x1ff;
    return s;
}

// All four coordinate pairs are filled in, so the caller's array must have room for four.
native_draw_state material_draw_state(guest_context& ctx, u32 material, bool semi_transparent, float uv[4][2]) {
    const world_material m(ctx, material);
    for (u32 k = 0; k < 4; ++k) uv_of(m.corner_uv(k), uv[k]);
    return native_state_decode(m.page(), m.clut(), true, semi_transparent);
}

// Blends each channel towards the far colour, where k = 4096 is full fog and far is in sixteenths.
// Channel 100 with far 3200 and k 2048 gives 150, halfway to 200; k = 0 returns the channel
// unchanged.
u32 mesh_colour_fog(u32 colour, s32 k, const s16 far[3]) {
    u32 out = 0;
    for (int i = 0; i < 3; ++i) {
        const s64 c = (colour >> (8 * i)) & 255;
        // Only the lower limit is needed: far is an s16 and c is not negative, so the difference
        // cannot pass the upper end.
        const s64 d = std::max<s64>((s64)far[i] - 16 * c, -32768);
        const s64 v = ((s64)k * d + c * 65536) >> 16;
        out |= (u32)std::clamp<s64>(v, 0, 255) << (8 * i);
    }
    return out;
}

// Records the polygons of the visible cells. False is returned only before the first polygon is
// recorded, so a caller never gets a half-drawn world with it.
bool world_mesh_draw_native(guest_context& ctx) {
    if (!native_drawing_on()) {
        if (native_draw_ops.invalidate) native_draw_ops.invalidate();
        return false;
    }
    const u32 view = main_view(ctx), table = texture_slot_table(ctx);
    const world_mesh world(ctx, ctx.a0());
    if (!native_ram(view, render_view::record_size) || !native_ram(world.at, 28) || !native_ram(world.polygons()) ||
        !native_ram(world.vertices()) || !native_ram(table))
        return false;
    native_batch* b = native_view_batch(ctx, view);
    if (!b) return false;
    const native_camera& camera = native_batch_camera(*b);
    // The identity transform fits because the vertices are already in world coordinates.
    part_begin(*b, 0, native_identity_xform, 0, 0);
    const render_view v(ctx, view);
    const world_render_params_record params = world_render_params(ctx);
    const depth_cue_tables cue = world_depth_cue(ctx);
    const u32 fog_table = cue.fog_factors(), steps = cue.palette_steps();
    // The two cue tables are optional: without them the mesh is still recorded, with no fog or no
    // palette step.
    const bool fog_ok = native_ram(fog_table, 2), steps_ok = native_ram(steps, 1);
    const bool palette_cue = params.world_flags() & 1;
    // The fog far distance: the integer part of the blended 16.16 value.
    const s32 far_distance = params.current(render_value::fog_far) >> 16;
    const s16 far[3] = {v.far_colour(0), v.far_colour(1), v.far_colour(2)};
    // One more than the frame counter, so that frame 0 does not match the 0 of a polygon never
    // recorded.
    const s32 stamp = frame_counter + 1;
    const u32 vertex_count = world.vertex_count();
    s32 cells = params.visible_count();
    // A count out of range draws no cells at all; it is not cut down to the maximum.
    if (cells < 0 || cells > (s32)visible_cells_max) cells = 0;
    for (s32 i = 0; i < cells; ++i) {
        const visible_cell_entry cell(ctx, params.visible_cells_address() + visible_cell_entry::record_size * (u32)i);
        const u32 n = cell.polygon_count(), list = cell.polygons();
        if (!native_ram(list, 2 * n)) continue;
        for (u32 j = 0; j < n; ++j) {
            const u16 index = (u16)guest_read16(ctx, list + 2 * j);
            const map_polygon poly = table_entry<map_polygon>(ctx, world.polygons(), index);
            const u32 flags = poly.flags();
            if (flags & polygon_never_drawn) continue;
            // Keeps a polygon listed by several cells from being recorded twice in a frame. It is
            // stamped before the visibility tests, so a rejected one is not examined again either.
            if (mesh.polygon_frame[index] == stamp) continue;
            mesh.polygon_frame[index] = stamp;
            const int count = (int)poly.corners();
            float world_pos[4][3], view_pos[4][3];
            u16 colours[4];
            bool ok = true;
            for (int k = 0; k < count && ok; ++k) {
                const u32 vi = poly.vertex((u32)k);
                // One bad vertex index drops the whole polygon.
                if (vi >= vertex_count) {
                    ok = false;
                    break;
                }
                const map_vertex mv = table_entry<map_vertex>(ctx, world.vertices(), vi);
                world_pos[k][0] = mv.x();
                world_pos[k][1] = mv.y();
                world_pos[k][2] = mv.z();
                colours[k] = mv.colour();
                native_to_view(camera, world_pos[k], view_pos[k]);
            }
            if (!ok) continue;
            float nearest = view_pos[0][2], farthest = view_pos[0][2], sum = 0;
            for (int k = 0; k < count; ++k) {
                nearest = std::min(nearest, view_pos[k][2]);
                farthest = std::max(farthest, view_pos[k][2]);
                sum += view_pos[k][2];
            }
            // Dropped only when no corner lies in front of the eye; a polygon crossing the eye
            // plane is kept.
            if (farthest <= 0) continue;
            // The nearest corner decides, so a polygon reaching into the visible range stays. A
            // far distance of 0 or less turns the test off.
            if (far_distance > 0 && nearest > (float)far_distance) continue;
            bool front = facing(view_pos[0], view_pos[1], view_pos[2]) > 0;
            // The second half is taken as 1, 3, 2 to keep the winding of the first. A bent quad is
            // drawn if either half faces the eye.
            if (count == 4) front = front || facing(view_pos[1], view_pos[3], view_pos[2]) > 0;
            if (!front) continue;
            const u32 material = material_at(ctx, table, poly.texture());
            if (!material) continue;
            const world_material mat(ctx, material);
            const u32 mode = (flags >> polygon_depth_mode_shift) & 3;
            // This depth selects the palette step only; fog is looked up for each corner by its
            // own depth.
            const float depth = mode == 1 ? nearest : mode == 2 ? farthest : sum / (float)count;
            u32 clut = mat.clut();
            // The palette row starts at bit 6 of the word, so each step of 64 moves one row down:
            // step 3 adds 192.
            if (palette_cue && steps_ok) clut += (u32)guest_read8(ctx, steps + cue.index_of((s64)depth)) * 64;
            // Texture coordinates: an entry of the mesh's table, or per corner
            // the material slot that three bits of the selector name.
            float uv[4][2];
            const u16 selector = poly.uv();
            for (u32 k = 0; k < 4; ++k) {
                // With bit 15 set the rest is a table index: 0x8005 reads the four words from byte
                // 40. Otherwise each corner has three bits: 0x688 picks slots 0, 1, 2 and 3.
                const u16 word = selector & 0x8000
                                     ? (u16)guest_read16(ctx, world.uvs() + 8u * (selector & 0x7fffu) + 2 * k)
                                     : mat.slot((selector >> (3 * k)) & 7);
                uv_of(word, uv[k]);
            }
            const native_draw_state state =
                native_state_decode(mat.page(), clut & 0xffff, true, flags & polygon_semi_transparent);
            native_triangle_vertex tv[4];
            for (int k = 0; k < count; ++k) {
                const float f =
                    fog_ok ? (float)(u16)guest_read16(ctx, fog_table + 2 * cue.index_of((s64)view_pos[k][2])) / 4096.0f : 0.0f;
                u32 colour = 0;
                for (int c = 0; c < 3; ++c) {
                    // Five bits scaled so that 31 gives 240.25, slightly darker than colour_555
                    // would make it.
                    const float base = (float)((colours[k] >> (5 * c)) & 31) * 7.75f;
                    const float fog = (float)(far[c] >> 4);
                    // The added half rounds to the nearest step, and the clamp keeps a channel
                    // from running into its neighbour.
                    colour |= (u32)std::clamp((int)((fog - base) * f + base + 0.5f), 0, 255) << (8 * c);
                }
                // World vertices carry -1 where the other recorders put their part number.
                tv[k] = {world_pos[k][0], world_pos[k][1], world_pos[k][2], uv[k][0], uv[k][1], colour, -1};
            }
            add_polygon(*b, tv, count, state);
        }
    }
    native_draw_ops.part_end(*b);
    return true;
}

// Reports who draws the instance. Console means nothing was recorded and body was not run; native
// means the instance is dealt with, even if all of it was culled; mixed means body has already
// drawn the primitives that could not be recorded.
mesh_path mesh_instance_draw_native(guest_context& ctx, guest_body body) {
    if (!native_parts_on(1)) return mesh_path::console;
    const mesh_instance inst(ctx, ctx.a0());
    const u32 view = main_view(ctx);
    // Only the main view is recorded; an instance drawn for another view goes back to the game.
    if (!native_ram(inst.at, 76) || ctx.a1() != view || !native_ram(view, render_view::record_size)) return mesh_path::console;
    const u32 flags = inst.flags();
    if ((flags & instance_not_native) || inst.pre_draw() != 0 || inst.draw_mode() != 3) return mesh_path::console;
    const u32 prim_count = inst.primitive_count(), vertex_count = inst.vertex_count();
    // Counts outside these ranges hand the instance back before any vertex is read.
    if (!native_ram(inst.local_matrix(), gte_matrix::record_size) || !native_ram(inst.vertices()) ||
        !native_ram(inst.primitives()) || !native_ram(inst.colour_table()) || prim_count < 1 || prim_count > 2000 ||
        vertex_count < 1 || vertex_count > 4000)
        return mesh_path::console;
    native_xform world = native_xform_of(gte_matrix(ctx, inst.local_matrix()));
    // The second matrix is optional and applies after the local one. The product is built in r
    // because each element still needs the old values of world.
    if (native_ram(inst.placement(), gte_matrix::record_size)) {
        const native_xform second = native_xform_of(gte_matrix(ctx, inst.placement()));
        native_xform r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[3 * i + j] = second.m[3 * i] * world.m[j] + second.m[3 * i + 1] * world.m[3 + j] +
                                 second.m[3 * i + 2] * world.m[6 + j];
        for (int i = 0; i < 3; ++i)
            r.t[i] = second.m[3 * i] * world.t[0] + second.m[3 * i + 1] * world.t[1] + second.m[3 * i + 2] * world.t[2] +
                     second.t[i];
        world = r;
    }
    native_batch* b = native_view_batch(ctx, view);
    if (!b) return mesh_path::console;
    const native_camera& camera = native_batch_camera(*b);
    const render_view v(ctx, view);
    float origin[3];
    native_to_view(camera, world.t, origin);
    const float limit = (float)v.depth_range();
    // Beyond the range there is nothing to show, so the instance counts as handled and the game's
    // routine is not run.
    if ((flags & instance_depth_limited) && origin[2] > limit) return mesh_path::native;
    s32 k = inst.fade();
    if (flags & instance_player_fog) {
        const u32 player = player_object(ctx);
        if (native_ram(player, 180)) {
            const u32 character = game_object(ctx, player).character();
            if (native_ram(character, 20) && (character_record(ctx, character).state() & character_no_fog)) k = 0;
        }
    }
    const s16 far[3] = {v.far_colour(0), v.far_colour(1), v.far_colour(2)};
    // The first instance of a new frame restarts the numbering.
    if (mesh.instance_frame != frame_counter) {
        mesh.instance_frame = frame_counter;
        mesh.instance_count = 0;
    }
    const s32 count = ++mesh.instance_count;
    float pull = 0;
    if (origin[2] > 1) {
        const float extra = count > 399 ? 0.0f : (float)(400 - count) * 0.01f;
        // Earlier instances of a frame get a slightly larger pull, up to 3.99 before the division,
        // and from the 400th on nothing is added. The first instance with bias 0 at depth 1000
        // gets 15.99 / 1000, about 0.016. The depth check above avoids dividing by zero or a
        // negative depth.
        pull = std::clamp((12.0f - 8.0f * (float)inst.depth_bias() + extra) / origin[2], -0.05f, 0.3f);
    }
    // The part holds the placement, so vertices are recorded in local coordinates; the view
    // positions below serve only for culling and depth.
    const s32 part = part_begin(*b, inst.at, world, 0, pull);
    mesh.handled.clear();
    u32 left = 0, base = 0;
    const u32 colours = inst.colour_table();
    const s32 colour_base = inst.colour_offset();
    for (u32 p = 0; p < prim_count; ++p) {
        const mesh_primitive prim = table_entry<mesh_primitive>(ctx, inst.primitives(), p);
        const u8 control = prim.prim_flags();
        // The base stays in force until the next block head. It is read before the skip test
        // because a skipped head still sets it for the primitives that follow.
        if (control & primitive_block_head) base = prim.vertex_base();
        if (control & primitive_skip) continue;
        const u8 shape = prim.kind();
        const int n = shape & 7;
        // Shapes other than triangles and quads are counted as left over, and one of them is
        // enough to make the game's routine run.
        if ((n != 3 && n != 4) || (shape & primitive_not_native)) {
            ++left;
            continue;
        }
        float local[4][3], view_pos[4][3];
        u32 vertex_colour[4];
        bool ok = true;
        for (int j = 0; j < n; ++j) {
            const u32 index = base + prim.vertex_index((u32)j);
            // An index out of range leaves the primitive to the game instead of dropping it.
            if (index >= vertex_count) {
                ok = false;
                break;
            }
            const mesh_vertex mv = table_entry<mesh_vertex>(ctx, inst.vertices(), index);
            for (u32 c = 0; c < 3; ++c) local[j][c] = mv.v(c);
            // The colour number comes from the vertex or from the primitive; unshaded primitives
            // use key 0 for all corners.
            const s32 o = (flags & instance_vertex_colours) ? (s16)mv.colour_index()
                                                             : (s16)prim.colour_key((shape & primitive_shaded) ? (u32)j : 0);
            // Zero and negative numbers address the table directly, positive ones move with the
            // instance's offset: -7 reads entry 7, while 5 with an offset of 100 reads entry 105.
            const s32 entry = o <= 0 ? -o : o + colour_base;
            vertex_colour[j] = mesh_colour_fog(guest_read32(ctx, colours + 4u * (u32)entry), k, far);
            float w[3];
            xform_apply(world, local[j], w);
            native_to_view(camera, w, view_pos[j]);
        }
        if (!ok) {
            ++left;
            continue;
        }
        // Noted before the culling tests, since a primitive culled here must not be drawn by the
        // game's routine either.
        mesh.handled.emplace_back(prim.prim_flags_address(), control);
        float nearest = view_pos[0][2], farthest = view_pos[0][2], sum = 0;
        for (int j = 0; j < n; ++j) {
            nearest = std::min(nearest, view_pos[j][2]);
            farthest = std::max(farthest, view_pos[j][2]);
            sum += view_pos[j][2];
        }
        const float depth = (control & primitive_nearest) ? nearest : (control & primitive_farthest) ? farthest : sum / (float)n;
        if ((flags & instance_depth_limited) && depth > limit) continue;
        if (farthest <= 0) continue;
        // Only the first three corners are tested, for quads too.
        if ((flags & instance_one_sided) && facing(view_pos[0], view_pos[1], view_pos[2]) <= 0) continue;
        native_draw_state state =
            native_state_decode(prim.page_byte(), prim.colour_lookup(), shape & primitive_textured, prim.command() & 2);
        // Overrides the depth decoded from the page byte, so these textures are read as four-bit
        // palette images.
        state.colour_depth = 0;
        native_triangle_vertex tv[4];
        for (int j = 0; j < n; ++j) {
            float uv[2];
            uv_of(prim.texture_pair((u32)j), uv);
            tv[j] = {local[j][0], local[j][1], local[j][2], uv[0], uv[1], vertex_colour[j], part};
        }
        add_polygon(*b, tv, n, state);
    }
    native_draw_ops.part_end(*b);
    if (left == 0) return mesh_path::native;
    // The game draws the rest: what was recorded carries the skip bit while
    // its routine runs, and guest memory is as before afterwards.
    for (const auto& h : mesh.handled) guest_write8(ctx, h.first, h.second | primitive_skip);
    body(ctx);
    for (const auto& h : mesh.handled) guest_write8(ctx, h.first, h.second);
    return mesh_path::mixed;
}

// Passes the result through unchanged and only adds statistics while native drawing is on.
mesh_path mesh_instances_draw_native(guest_context& ctx, guest_body body) {
    const mesh_path r = mesh_instance_draw_native(ctx, body);
    if (!native_drawing_on()) return r;
    // Windows are 250 frames long, so frame 500 opens window 2. The counts of the finished window
    // are logged when the first instance of a later one arrives, and only if the debug hook
    // reports a frame.
    const s32 window = frame_counter / 250;
    if (window != mesh.window) {
        const u32* n = mesh.counts;
        const s32 debug_frame = native_draw_ops.debug_frame ? native_draw_ops.debug_frame() : -1;
        if (debug_frame >= 0 && mesh.window >= 0 && n[0] + n[1] + n[2] > 0)
            log_printf("meshfx frames %d..: native %d, mixed %d, PS1 %d\n", mesh.window * 250, (int)n[0], (int)n[1],
                       (int)n[2]);
        mesh.window = window;
        mesh.counts[0] = mesh.counts[1] = mesh.counts[2] = 0;
    }
    ++mesh.counts[r == mesh_path::native ? 0 : r == mesh_path::mixed ? 1 : 2];
    return r;
}

// Returns false before any decal is recorded; after that, a decal that cannot be drawn is just
// passed over.
bool decals_draw_native(guest_context& ctx) {
    if (!native_parts_on(4)) return false;
    const u32 map = map_data_pointer(ctx), table = texture_slot_table(ctx);
    if (!native_ram(map, 28) || !native_ram(table)) return false;
    const world_mesh world(ctx, map_data(ctx, map).world_mesh());
    if (!native_ram(world.at, 28)) return false;
    native_batch* b = native_view_batch(ctx, 0);
    if (!b) return false;
    // Decals lie on polygons of the world mesh, whose part has no pull; theirs is a small positive
    // one.
    const s32 part = part_begin(*b, 0, native_identity_xform, 0, 0.006f);
    const u32 polygons = world.polygons();
    const bool polygons_ok = native_ram(polygons);
    const decal_ring ring = wall_decals(ctx);
    // The ring has 64 slots and the masks keep both ends inside it. Equal ends mean an empty ring,
    // so at most 63 decals are visited.
    const u32 head = ring.oldest() & 63, tail = ring.next() & 63;
    const float* eye = native_batch_camera(*b).position;
    for (u32 i = head; i != tail; i = (i + 1) & 63) {
        const wall_decal d = ring.slot(i);
        const s16 polygon = d.polygon();
        // A negative number marks a slot without a polygon.
        if (polygon < 0 || !polygons_ok) continue;
        // A decal goes with its wall: it is skipped on polygons that are hidden or
        // semi-transparent.
        if (table_entry<map_polygon>(ctx, polygons, (u32)polygon).flags() & (polygon_never_drawn | polygon_semi_transparent))
            continue;
        float A[3], B[3], C[3];
        for (u32 c = 0; c < 3; ++c) {
            A[c] = d.corner_a(c);
            B[c] = d.corner_b(c);
            C[c] = d.corner_c(c);
        }
        // Two edges from corner A; their cross product below is the decal's normal.
        const float u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, w[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        // Drawn only while the eye is on the side the normal points to; edge-on decals are skipped
        // too.
        if (n[0] * (eye[0] - A[0]) + n[1] * (eye[1] - A[1]) + n[2] * (eye[2] - A[2]) <= 0) continue;
        const s16 texture = d.flags() & wall_decal_bits::second_material ? decal_second_material(ctx) : decal_material(ctx);
        if (texture < 0) continue;
        const u32 material = material_at(ctx, table, (u32)texture);
        if (!material) continue;
        float uv[4][2];
        const native_draw_state state = material_draw_state(ctx, material, true, uv);
        const s16 brightness = d.fade();
        // The last 64 fade steps dim the decal: 20 gives 80, and 64 or more gives 255.
        const u32 g = brightness < 0 ? 0 : brightness < 64 ? (u32)brightness * 4 : 255;
        const u32 colour = g * 0x010101;
        // Only three corners are stored; the fourth completes the parallelogram.
        const float D[3] = {B[0] + C[0] - A[0], B[1] + C[1] - A[1], B[2] + C[2] - A[2]};
        const float* corner[4] = {A, B, C, D};
        native_triangle_vertex tv[4];
        for (int k = 0; k < 4; ++k) tv[k] = {corner[k][0], corner[k][1], corner[k][2], uv[k][0], uv[k][1], colour, part};
        native_draw_ops.quad_add(*b, tv, state);
    }
    native_draw_ops.part_end(*b);
    return true;
}

// False leaves the sky to the game. True means it is finished here, including the case where it is
// hidden.
bool sky_draw_native(guest_context& ctx) {
    if (!native_parts_on(3)) return false;
    const sky_record sky = area_sky(ctx);
    if (!(sky.flags() & sky_bits::shown)) return true;  // hidden: nothing on either path
    const sky_block block(ctx, sky.block());
    if (!native_ram(block.at, sky_block::record_size) || block.tag() != sky_block_tag) return false;
    const s32 rows = block.rows();
    // The loops below read 33 columns and at least two rows, so a grid of another shape is refused
    // before a batch is opened.
    if (rows < 2 || rows > 64 || block.columns() != (s16)sky_columns || !native_ram(block.grid())) return false;
    native_batch* b = native_view_batch(ctx, 0);
    if (!b) return false;
    const float projection = native_batch_camera(*b).projection;
    // Makes up for a sky projection that differs from the camera's: 400 against 200 gives a scale
    // of 2. If either is missing, the scale is 1.
    const float scale = sky.projection() > 0 && projection > 0 ? (float)sky.projection() / projection : 1.0f;
    const s32 part = part_begin(*b, 0, native_identity_xform, 1, 0, scale);
    // Without a colour argument the vertex takes its own grid colour, as the base does; the layers
    // pass a grey instead.
    auto vertex = [&](s32 r, s32 c, float u, float v, const u32* colour) {
        const sky_vertex g = block.vertex((u32)r, (u32)c);
        return native_triangle_vertex{(float)g.x(), (float)g.y(), (float)g.z(), u, v,
                                      colour ? *colour : colour_555(g.colour()), part};
    };
    // All zero: untextured and opaque.
    const native_draw_state flat{};
    for (s32 r = 0; r + 1 < rows; ++r)
        for (s32 c = 0; c < 32; ++c) {
            const native_triangle_vertex q[4] = {vertex(r + 1, c, 0, 0, nullptr), vertex(r + 1, c + 1, 0, 0, nullptr),
                                                 vertex(r, c, 0, 0, nullptr), vertex(r, c + 1, 0, 0, nullptr)};
            native_draw_ops.quad_add(*b, q, flat);
        }
    const u32 layers = sky.layers(), table = texture_slot_table(ctx), count = sky.layer_count();
    if (native_ram(layers) && native_ram(table) && count >= 1 && count <= 31) {
        // Brightness climbs evenly from layer to layer up to 128. Four layers give a step of
        // 0x2000, so their greys run 0 to 32, 32 to 64, 64 to 96 and 96 to 128.
        const u32 step = 0x8000 / count;
        u32 a = 0;
        for (u32 i = 0; i < count; ++i) {
            const u32 next = a + step;
            const sky_layer layer = table_entry<sky_layer>(ctx, layers, i);
            const u16 lower = (u16)layer.first_row(), upper = (u16)layer.second_row();
            // Bit 15 of the first row disables the layer. The second row must lie on the grid and
            // come after the first.
            if (!(lower & 0x8000) && (s32)upper < rows && (s16)lower < (s16)upper) {
                const u32 upper_colour = (next > 0xffff ? 255 : next >> 8) * 0x010101;
                const u32 lower_colour = (a >> 8) * 0x010101;
                for (s32 c = 0; c < 32; ++c) {
                    const s16 texture = layer.texture_slot((u32)c);
                    // A negative slot leaves a gap of one column in the layer.
                    if (texture < 0) continue;
                    const u32 material = material_at(ctx, table, (u32)texture);
                    if (!material) continue;
                    float uv[4][2];
                    const native_draw_state state =
                        material_draw_state(ctx, material, world_material(ctx, material).flags() & 1, uv);
                    // The second row comes first, matching the base grid, where the higher row
                    // also leads.
                    const native_triangle_vertex q[4] = {vertex(upper, c, uv[0][0], uv[0][1], &upper_colour),
                                                         vertex(upper, c + 1, uv[1][0], uv[1][1], &upper_colour),
                                                         vertex(lower, c, uv[2][0], uv[2][1], &lower_colour),
                                                         vertex(lower, c + 1, uv[3][0], uv[3][1], &lower_colour)};
                    native_draw_ops.quad_add(*b, q, state);
                }
            }
            // Skipped layers advance the ramp as well, so the brightness of a layer depends on its
            // position only.
            a = next;
        }
    }
    native_draw_ops.part_end(*b);
    return true;
}

// All the refusals come before body is run. From then on the answer is true even if no shadow
// results, because running the game's routine twice would repeat its other work.
bool object_shadow_draw_native(guest_context& ctx, guest_body body) {
    if (!native_parts_on(4)) return false;
    const game_object obj(ctx, current_object(ctx));
    if (!native_ram(obj.at, 180)) return false;
    const u32 descriptor = obj.class_desc();
    if (!native_ram(descriptor, 28) || (class_descriptor(ctx, descriptor).flags_d() & class_no_native_shadow)) return false;
    const shadow_record shadow(ctx, obj.shadow());
    const u32 model = obj.model_instance();
    if (!native_ram(shadow.at, 16) || !native_ram(model, model_instance::record_size)) return false;
    const u32 skeleton = model_instance(ctx, model).skeleton();
    if (!native_ram(skeleton, 40)) return false;
    const u32 bones = skeleton_record(ctx, skeleton).bones();
    if (!native_ram(bones, bone_record::record_size)) return false;
    native_batch* b = native_view_batch(ctx, 0);
    if (!b) return false;
    // The game's routine does all its work but finds no room for its packet.
    const u32 limit = packet_limit(ctx);
    packet_limit.set(ctx, packet_write_ptr(ctx));
    body(ctx);
    // Put back at once, so that whatever is drawn next finds its packet space again.
    packet_limit.set(ctx, limit);
    const gte_matrix bone = bone_record(ctx, bones).world();
    u32 ground = obj.ground();
    const u32 collision = obj.collision_body();
    if (native_ram(collision, 20) && collision_body(ctx, collision).lag_state() != 0) {
        // The object's record may be stale: look the ground up again under the bone.
        u32 saved[32];
        // The lookup is a guest call and may change registers; the copy gives the caller those
        // that body left.
        std::memcpy(saved, ctx.r, sizeof saved);
        ground = call<ground_info_lookup>(ctx, long_vector(ctx, bone.t_address(0)));
        std::memcpy(ctx.r, saved, sizeof saved);
    }
    const ground_record g(ctx, ground);
    // Without a floor there is nothing to lay the shadow on.
    if (!native_ram(ground, 28) || g.floor_ref() == 0) return true;
    const s32 y = obj.position_y(), h = g.point_y(), scale = obj.scale();
    s32 s;
    if (y < h) {
        // Smaller y is higher up, so the difference is negative. An object 380 above the ground
        // gives 256 - 128 = 128, half size, and greater heights stay there.
        const s32 k = std::max(256 + (s32)(((s64)(y - h) * 256) / 760), 128);
        s = (s32)(((s64)scale * k) >> 12);
    } else {
        // On or below the ground the size is full: scale 4096 gives 256, the same as the formula
        // above at height 0.
        s = scale >> 4;
    }
    // A size factor of 256 keeps the stored half extents as they are.
    const s16 half_width = (s16)((shadow.half_width() * s) >> 8), half_depth = (s16)((shadow.half_length() * s) >> 8);
    if (half_width == 0 || half_depth == 0 || !native_ram(shadow.texture(), 16)) return true;
    // The clamp guards asin, as a fixed-point normal can come out slightly longer than 1. The z
    // part tilts about the x axis and the x part about the z axis.
    const float a = std::asin(std::clamp(-(float)g.normal(2) / 4096.0f, -1.0f, 1.0f));
    const float bb = std::asin(std::clamp((float)g.normal(0) / 4096.0f, -1.0f, 1.0f));
    const u32 motion = obj.motion();
    // A full turn is 4096 units, so 1024 is a quarter turn; without a motion record the shadow is
    // not turned.
    const float yaw = native_ram(motion, 28) ? (float)motion_record(ctx, motion).yaw() * 2.0f * (float)M_PI / 4096.0f : 0.0f;
    const float rx[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
    const float rz[9] = {std::cos(bb), -std::sin(bb), 0, std::sin(bb), std::cos(bb), 0, 0, 0, 1};
    const float ry[9] = {std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)};
    auto mul = [](const float* p, const float* q, float* out) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[3 * i + j] = p[3 * i] * q[j] + p[3 * i + 1] * q[3 + j] + p[3 * i + 2] * q[6 + j];
    };
    native_xform x;
    float rxz[9];
    // Column vectors meet the rightmost factor first: the shadow is turned by its yaw while flat
    // and only then tilted to the slope.
    mul(rx, rz, rxz);
    mul(rxz, ry, x.m);
    // Placed under the bone in x and z, but at the height of the ground.
    x.t[0] = (float)bone.t(0);
    x.t[1] = (float)h;
    x.t[2] = (float)bone.t(2);
    // Bit 62 keeps this key apart from those of mesh instances, which use the bare address.
    const s32 part = part_begin(*b, (u64)obj.at | 1ull << 62, x, 0, 0.004f);
    float uv[4][2];
    const native_draw_state state = material_draw_state(ctx, shadow.texture(), true, uv);
    // The high byte of the intensity becomes the grey: 0x8000 gives 0x80 in each channel.
    const u32 colour = (u32)(shadow.intensity() >> 8) * 0x010101u;
    const float w = half_width, d = half_depth;
    const float corner[4][2] = {{-w, d}, {w, d}, {-w, -d}, {w, -d}};
    native_triangle_vertex tv[4];
    for (int k = 0; k < 4; ++k) tv[k] = {corner[k][0], 0, corner[k][1], uv[k][0], uv[k][1], colour, part};
    native_draw_ops.quad_add(*b, tv, state);
    native_draw_ops.part_end(*b);
    return true;
}

// Clears the polygon stamps along with the counters. Otherwise, if the frame counter started
// again, old stamps could match a new frame and suppress polygons.
void native_mesh_reset() { mesh = mesh_renderer_record{}; }
