// The five recorders of the native mesh and effect renderer: world mesh, mesh
// instances (native, mixed or console), wall decals, sky and drop shadows.
#include "runtime/graphics/native_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/graphics/native_batch.h"
#include "runtime/graphics/native_guest.h"

namespace {

using namespace native_globals;

// Reads the game's meshes, decals, sky and shadows from guest memory and records them as triangles
// and quads in the current native batch. Each recorder checks its guest addresses first, begins a
// batch, opens a part, adds geometry and ends the part. A false or console result comes before any
// geometry is recorded; mesh instances can also be split, with the game's routine drawing the
// rest. The shared record holds the polygon stamps, the instance count of the frame and the
// primitives to hide from that routine.
constexpr u32 tag_skyd = 0x44594b53;  // "SKYD"
constexpr u32 ground_info_lookup = 0x8002eb6c;

struct mesh_renderer_record {
    // World mesh: the frame each polygon was last recorded in (+1; 0 never).
    std::vector<s32> polygon_frame = std::vector<s32>(65536, 0);
    // Mesh instances recorded this frame.
    s32 instance_frame = -1;
    s32 instance_count = 0;
    // Handled primitives of the current instance (address, original byte +1).
    std::vector<std::pair<u32, u8>> handled;
};
mesh_renderer_record mesh;

// Each recorder but the world mesh has its bit in the parts option, so it can be turned off alone;
// the world mesh asks for an active renderer and no bit.
bool parts_bit(int bit) { return native_render_active() && (native3d_options.parts >> bit & 1); }

// World to view with the batch camera.
void to_view(const native_camera& c, const float* w, float* out) {
    const float d[3] = {w[0] - c.position[0], w[1] - c.position[1], w[2] - c.position[2]};
    out[0] = c.rotation[0] * d[0] + c.rotation[1] * d[1] + c.rotation[2] * d[2];
    out[1] = c.rotation[3] * d[0] + c.rotation[4] * d[1] + c.rotation[5] * d[2];
    out[2] = c.rotation[6] * d[0] + c.rotation[7] * d[1] + c.rotation[8] * d[2];
}

// out must not be v: the later rows still read v after out[0] is written.
void xform_apply(const native_xform& x, const float* v, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = x.m[3 * i] * v[0] + x.m[3 * i + 1] * v[1] + x.m[3 * i + 2] * v[2] + x.t[i];
}

// det(p0, p1, p2) of three view-space positions: above 0 when the triangle
// faces the eye in the console's winding.
float facing(const float* a, const float* b, const float* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Index into the depth-cue tables for a view depth.
u32 cue_index(float depth, u32 entries) {
    // Depths at or behind the eye use the first entry. Otherwise one entry covers 64 depth units,
    // so 1000 gives 15, and far depths stop at entries + 63.
    if (depth <= 0) return 0;
    const s64 d = (s64)depth;
    return (u32)std::min<s64>(d >> 6, (s64)entries + 63);
}

// Rotation entries are fixed point with 4096 as 1.0, while the translation is in whole units and
// is not scaled.
native_xform gte_xform(u32 matrix) {
    const nv_gte_matrix m{matrix};
    native_xform x;
    for (int i = 0; i < 9; ++i) x.m[i] = (float)m.m(i) / 4096.0f;
    for (int i = 0; i < 3; ++i) x.t[i] = (float)m.t(i);
    return x;
}

constexpr native_xform identity_xform = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

// The low byte is u and the high byte v: 0x2010 gives u = 16, v = 32.
inline void uv_of(u16 word, float* out) {
    out[0] = (float)(word & 0xff);
    out[1] = (float)(word >> 8);
}

}  // namespace

// Each 5-bit channel is multiplied by 8, so 31 becomes 248, not 255; red ends in the low byte and
// blue in the third.
u32 colour_555(u16 c) { return (u32)(c & 31) * 8 | (u32)((c >> 5) & 31) * 8 << 8 | (u32)((c >> 10) & 31) * 8 << 16; }

// Unpacks the console's texture page and palette words into texture memory positions. Page 0x1f
// gives page_x = 15 * 64 = 960 and page_y = 256; clut 0x41 gives clut_x = 16 and clut_y = 1.
native_draw_state native_state_decode(u32 page, u32 clut, bool textured, bool semi_transparent) {
    native_draw_state s{};
    s.textured = textured ? 1 : 0;
    s.semi_transparent = semi_transparent ? 1 : 0;
    s.semi_mode = (page >> 5) & 3;
    // The two-bit field can hold 3, which is treated as 2.
    s.colour_depth = std::min<u32>((page >> 7) & 3, 2);
    s.page_x = (page & 0xf) * 64;
    s.page_y = ((page >> 4) & 1) * 256;
    s.clut_x = (clut & 0x3f) * 16;
    s.clut_y = (clut >> 6) & 0x1ff;
    return s;
}

// Fills all four uv pairs from the material, so callers need no uv data of their own; the state is
// textured in each case.
native_draw_state material_draw_state(u32 material, bool semi_transparent, float uv[4][2]) {
    const nv_world_material m{material};
    for (int k = 0; k < 4; ++k) uv_of(m.uv(k), uv[k]);
    return native_state_decode(m.page(), m.clut(), true, semi_transparent);
}

// Moves each colour channel towards the far colour by k / 4096. far is in sixteenths of a channel
// step, hence the 16 * c. With c = 128, far = 0 and k = 2048, d is -2048 and the result is 64; k =
// 0 leaves the colour as it was.
u32 mesh_colour_fog(u32 colour, s32 k, const s16 far[3]) {
    u32 out = 0;
    for (int i = 0; i < 3; ++i) {
        const s64 c = (colour >> (8 * i)) & 255;
        // far is 16 bits wide and c is not negative, so the difference can leave the 16-bit range
        // at the lower end alone.
        const s64 d = std::max<s64>((s64)far[i] - 16 * c, -32768);
        const s64 v = ((s64)k * d + c * 65536) >> 16;
        out |= (u32)std::clamp<s64>(v, 0, 255) << (8 * i);
    }
    return out;
}

// Walks the visible cells, culls and shades each listed polygon and records it in world space.
// False means nothing was recorded; with the renderer inactive the batches are invalidated as
// well.
bool world_mesh_draw_native(guest_context& ctx) {
    if (!native_render_active()) {
        native_batches_invalidate();
        return false;
    }
    const u32 view = native_word(level_view), table = native_word(material_table);
    const nv_world_mesh world{ctx.a0()};
    if (!native_ram(view, 444) || !native_ram(world.at, 28) || !native_ram(world.polygons()) ||
        !native_ram(world.vertices()) || !native_ram(table))
        return false;
    native_batch* b = native_batch_begin(0);
    if (!b) return false;
    native_part_begin(*b, 0, identity_xform, 0, 0);
    const nv_render_view v{view};
    const nv_world_render_params params{world_render_params};
    const nv_depth_cue_tables cue{depth_cue_tables};
    const u32 fog_table = cue.fog_table(), steps = cue.clut_steps(), entries = cue.entries();
    // Missing fog or palette-step tables do not stop the drawing: the fog factor becomes 0 and the
    // palette stays unshifted.
    const bool fog_ok = native_ram(fog_table, 2), steps_ok = native_ram(steps, 1);
    const s16 far[3] = {v.far_colour(0), v.far_colour(1), v.far_colour(2)};
    // The + 1 keeps frame 0 apart from the 0 that means never recorded.
    const s32 stamp = frame_counter + 1;
    const u32 vertex_count = world.vertex_count();
    s32 cells = params.visible_count();
    // A count outside 0 to 150 is taken as garbage and draws no cells, yet the call still returns
    // true.
    if (cells < 0 || cells > 150) cells = 0;
    for (s32 i = 0; i < cells; ++i) {
        const nv_visible_cell cell{params.cell(i)};
        const u32 n = cell.polygon_count(), list = cell.indices();
        if (!native_ram(list, 2 * n)) continue;
        for (u32 j = 0; j < n; ++j) {
            const u16 index = (u16)guest_read16(ctx, list + 2 * j);
            // index has 16 bits, so it cannot run past the 65536 entries of polygon_frame.
            const nv_map_polygon poly{world.polygons() + nv_map_polygon::size * index};
            const u32 flags = poly.flags();
            if (flags & 0xc00) continue;
            if (mesh.polygon_frame[index] == stamp) continue;
            // A polygon can be listed by several cells. It is stamped before the tests below, so
            // one that fails them is not tested again this frame either.
            mesh.polygon_frame[index] = stamp;
            const int count = flags & 1 ? 4 : 3;
            float world_pos[4][3], view_pos[4][3];
            u16 colours[4];
            bool ok = true;
            for (int k = 0; k < count && ok; ++k) {
                const u32 vi = poly.vertex(k);
                // A bad vertex index drops the whole polygon, before its unset positions could be
                // used.
                if (vi >= vertex_count) {
                    ok = false;
                    break;
                }
                const nv_map_vertex mv{world.vertices() + nv_map_vertex::size * vi};
                world_pos[k][0] = mv.x();
                world_pos[k][1] = mv.y();
                world_pos[k][2] = mv.z();
                colours[k] = mv.colour();
                to_view(b->camera, world_pos[k], view_pos[k]);
            }
            if (!ok) continue;
            float nearest = view_pos[0][2], farthest = view_pos[0][2], sum = 0;
            for (int k = 0; k < count; ++k) {
                nearest = std::min(nearest, view_pos[k][2]);
                farthest = std::max(farthest, view_pos[k][2]);
                sum += view_pos[k][2];
            }
            // Dropped when no corner lies in front of the eye; a polygon that crosses the eye
            // plane is kept.
            if (farthest <= 0) continue;
            // A max_depth of 0 or less means no far limit; otherwise the nearest corner decides,
            // so a polygon that straddles the limit stays.
            if (params.max_depth() > 0 && nearest > params.max_depth()) continue;
            bool front = facing(view_pos[0], view_pos[1], view_pos[2]) > 0;
            // Corners are in strip order, so the second half is 1, 3, 2 in the same winding as 0,
            // 1, 2. A bent quad stays if either half faces the eye.
            if (count == 4) front = front || facing(view_pos[1], view_pos[3], view_pos[2]) > 0;
            if (!front) continue;
            const u32 material = native_word(table + 4u * poly.material());
            if (!native_ram(material, 16)) continue;
            const nv_world_material mat{material};
            const u32 mode = (flags >> 2) & 3;
            // The polygon chooses which depth picks its palette: nearest corner for mode 1,
            // farthest for mode 2, the average for 0 and 3.
            const float depth = mode == 1 ? nearest : mode == 2 ? farthest : sum / (float)count;
            u32 clut = mat.clut();
            // The palette row starts at bit 6 of clut, so adding 64 moves one row down; a step of
            // 3 at this depth picks the palette three rows below.
            if (params.depth_cue() && steps_ok) clut += (u32)guest_read8(ctx, steps + cue_index(depth, entries)) * 64;
            float uv[4][2];
            const u16 selector = poly.uv_selector();
            for (int k = 0; k < 4; ++k) {
                // With the top bit set, the rest selects a group of four words in the mesh's uv
                // table: 0x8002 reads words 8 to 11. Otherwise each corner takes three bits as an
                // entry of the material: 0x688 gives entries 0, 1, 2, 3.
                const u16 word = selector & 0x8000
                                     ? (u16)guest_read16(ctx, world.uv_table() + 2u * ((selector & 0x7fffu) * 4 + k))
                                     : mat.entry((selector >> (3 * k)) & 7);
                uv_of(word, uv[k]);
            }
            const native_draw_state state = native_state_decode(mat.page(), clut & 0xffff, true, flags & 0x10);
            native_triangle_vertex tv[4];
            for (int k = 0; k < count; ++k) {
                // Fog is looked up for each corner by its own depth, unlike the palette step,
                // which is one for the polygon. 4096 in the table means full far colour.
                const float f = fog_ok ? (float)(u16)guest_read16(ctx, fog_table + 2 * cue_index(view_pos[k][2], entries)) / 4096.0f : 0.0f;
                u32 colour = 0;
                for (int c = 0; c < 3; ++c) {
                    // 31 becomes 240.25 here, so full brightness is a little below the 248 that
                    // colour_555 gives; far is shifted by 4 to reach the same 8-bit scale.
                    const float base = (float)((colours[k] >> (5 * c)) & 31) * 7.75f;
                    const float fog = (float)(far[c] >> 4);
                    colour |= (u32)std::clamp((int)((fog - base) * f + base + 0.5f), 0, 255) << (8 * c);
                }
                // Positions are already in world space, and the part index is -1, where the other
                // recorders store the index of their part.
                tv[k] = {world_pos[k][0], world_pos[k][1], world_pos[k][2], uv[k][0], uv[k][1], colour, -1};
            }
            if (count == 4)
                native_quad_add(*b, tv, state);
            else
                b->triangles.push_back(native_triangle{{tv[0], tv[1], tv[2]}, state});
        }
    }
    native_part_end(*b);
    return true;
}

// Records one mesh instance. console means nothing was recorded and the game's routine has not
// run; native means nothing is left to draw; mixed means body has already been run here for the
// rest, so the caller must not run it again.
mesh_path mesh_instance_draw_native(guest_context& ctx, guest_body body) {
    if (!parts_bit(1)) return mesh_path::console;
    const nv_mesh_instance inst{ctx.a0()};
    const u32 view = native_word(level_view);
    if (!native_ram(inst.at, 76) || ctx.a1() != view || !native_ram(view, 444)) return mesh_path::console;
    const u32 flags = inst.flags();
    // Instances with these flags or field values are left whole to the game's routine.
    if ((flags & 0x82000e) || inst.word_56() != 0 || inst.byte_74() != 3) return mesh_path::console;
    const u32 prim_count = inst.primitive_count(), vertex_count = inst.vertex_count();
    // The count limits bound the loops and the index test below before guest data is trusted as an
    // array.
    if (!native_ram(inst.matrix(), 32) || !native_ram(inst.vertices()) || !native_ram(inst.primitives()) ||
        !native_ram(inst.colours()) || prim_count < 1 || prim_count > 2000 || vertex_count < 1 || vertex_count > 4000)
        return mesh_path::console;
    native_xform world = gte_xform(inst.matrix());
    // An optional second transform is applied after the first: rotation second.m x world.m,
    // translation second.m x world.t + second.t.
    if (native_ram(inst.second_matrix(), 32)) {
        const native_xform second = gte_xform(inst.second_matrix());
        native_xform r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[3 * i + j] = second.m[3 * i] * world.m[j] + second.m[3 * i + 1] * world.m[3 + j] +
                                 second.m[3 * i + 2] * world.m[6 + j];
        float t[3];
        for (int i = 0; i < 3; ++i)
            t[i] = second.m[3 * i] * world.t[0] + second.m[3 * i + 1] * world.t[1] + second.m[3 * i + 2] * world.t[2] +
                   second.t[i];
        std::memcpy(r.t, t, sizeof t);
        world = r;
    }
    native_batch* b = native_batch_begin(0);
    if (!b) return mesh_path::console;
    const nv_render_view v{view};
    float origin[3];
    to_view(b->camera, world.t, origin);
    const float limit = (float)v.depth_limit();
    // Too far away: nothing is recorded, but the result is native because the instance is meant to
    // stay unseen.
    if ((flags & 0x10) && origin[2] > limit) return mesh_path::native;
    s32 k = inst.fog_factor();
    // Instances with bit 21 lose their fog while the player's character has bit 27 set in its word
    // at offset 16; k = 0 makes mesh_colour_fog return the plain colour.
    if (flags & (1u << 21)) {
        const u32 player = native_word(player_object);
        if (native_ram(player, 180)) {
            const u32 character = native_word(player + 176);
            if (native_ram(character, 20) && (native_word(character + 16) >> 27 & 1)) k = 0;
        }
    }
    const s16 far[3] = {v.far_colour(0), v.far_colour(1), v.far_colour(2)};
    // The count starts again with the first instance of a new frame.
    if (mesh.instance_frame != frame_counter) {
        mesh.instance_frame = frame_counter;
        mesh.instance_count = 0;
    }
    const s32 count = ++mesh.instance_count;
    float pull = 0;
    if (origin[2] > 1) {
        // Earlier instances get a slightly larger pull, falling by 0.01 each, so that overlapping
        // ones differ in depth in a fixed order; from the 400th on it is 0.
        const float extra = count > 399 ? 0.0f : (float)(400 - count) * 0.01f;
        // Dividing by depth makes the pull relative. The first instance with bias 0 at depth 100
        // gets (12 + 3.99) / 100 = 0.16; at depth 10 it would be 1.6 and is held at 0.3.
        pull = std::clamp((12.0f - 8.0f * (float)inst.depth_bias() + extra) / origin[2], -0.05f, 0.3f);
    }
    native_part_begin(*b, inst.at, world, 0, pull);
    const s32 part = (s32)b->parts.size() - 1;
    mesh.handled.clear();
    u32 left = 0, base = 0;
    const u32 colours = inst.colours();
    const s32 colour_base = inst.colour_base();
    for (u32 p = 0; p < prim_count; ++p) {
        const nv_mesh_primitive prim{inst.primitives() + nv_mesh_primitive::size * p};
        const u8 control = prim.control();
        // This sets the vertex base for this primitive and those after it. It must come before the
        // skip test, because a skipped primitive can still move the base.
        if (control & 0x20) base = prim.uv(0);
        if (control & 0x40) continue;
        const u8 shape = prim.shape();
        const int n = shape & 7;
        if ((n != 3 && n != 4) || (shape & 0x50)) {
            // Shapes not handled here are counted and left unmarked, so the game's routine draws
            // them at the end.
            ++left;
            continue;
        }
        float local[4][3], view_pos[4][3];
        u32 vertex_colour[4];
        bool ok = true;
        for (int j = 0; j < n; ++j) {
            const u32 index = base + prim.vertex(j);
            if (index >= vertex_count) {
                ok = false;
                break;
            }
            const nv_mesh_vertex mv{inst.vertices() + nv_mesh_vertex::size * index};
            local[j][0] = mv.x();
            local[j][1] = mv.y();
            local[j][2] = mv.z();
            // The colour index comes from the vertex or from the primitive, and there from one per
            // corner with shape bit 8 or from the first for all corners.
            const s32 o = (flags & 0x40) ? mv.colour_index() : prim.colour((shape & 8) ? j : 0);
            // Zero and negative indices are absolute, positive ones relative to the instance: -5
            // reads entry 5, while 5 with a base of 100 reads entry 105.
            const s32 entry = o <= 0 ? -o : o + colour_base;
            vertex_colour[j] = mesh_colour_fog(native_word(colours + 4u * (u32)entry), k, far);
            float w[3];
            xform_apply(world, local[j], w);
            to_view(b->camera, w, view_pos[j]);
        }
        if (!ok) {
            ++left;
            continue;
        }
        // Marked before the culling tests, so that a primitive culled here is not drawn by the
        // game's routine after all.
        mesh.handled.emplace_back(prim.at + 1, control);
        float nearest = view_pos[0][2], farthest = view_pos[0][2], sum = 0;
        for (int j = 0; j < n; ++j) {
            nearest = std::min(nearest, view_pos[j][2]);
            farthest = std::max(farthest, view_pos[j][2]);
            sum += view_pos[j][2];
        }
        const float depth = (control & 2) ? nearest : (control & 4) ? farthest : sum / (float)n;
        if ((flags & 0x10) && depth > limit) continue;
        if (farthest <= 0) continue;
        // Without flag 0x80 the instance is two-sided. A quad is judged by its first three
        // corners.
        if ((flags & 0x80) && facing(view_pos[0], view_pos[1], view_pos[2]) <= 0) continue;
        const u8 page = prim.page();
        native_draw_state state = native_state_decode(page, prim.clut(), shape & 0x20, prim.blend() & 2);
        // Overrides the depth decoded from the page byte: these primitives use colour depth 0
        // whatever their page says.
        state.colour_depth = 0;
        native_triangle_vertex tv[4];
        for (int j = 0; j < n; ++j) {
            float uv[2];
            uv_of(prim.uv(j), uv);
            // Positions stay in the instance's own space; the part index ties them to the world
            // transform given to native_part_begin.
            tv[j] = {local[j][0], local[j][1], local[j][2], uv[0], uv[1], vertex_colour[j], part};
        }
        if (n == 4)
            native_quad_add(*b, tv, state);
        else
            b->triangles.push_back(native_triangle{{tv[0], tv[1], tv[2]}, state});
    }
    native_part_end(*b);
    if (left == 0) return mesh_path::native;
    // The game draws the rest: what was recorded carries the skip bit while
    // its routine runs, and guest memory is as before afterwards.
    for (const auto& h : mesh.handled) guest_write8(ctx, h.first, h.second | 0x40);
    body(ctx);
    // The saved byte goes back whole, so the next frame reads the original control bits and not
    // the skip bit.
    for (const auto& h : mesh.handled) guest_write8(ctx, h.first, h.second);
    return mesh_path::mixed;
}

// Wraps the recorder to count its result, which is left uncounted while the native renderer is
// inactive.
mesh_path mesh_instances_draw_native(guest_context& ctx, guest_body body) {
    const mesh_path r = mesh_instance_draw_native(ctx, body);
    if (native_render_active())
        meshfx_stats_count(r == mesh_path::native ? meshfx_result::native
                           : r == mesh_path::mixed ? meshfx_result::mixed
                                                   : meshfx_result::console);
    return r;
}

bool decals_draw_native(guest_context& ctx) {
    if (!parts_bit(4)) return false;
    const u32 map = native_word(map_data), table = native_word(material_table);
    if (!native_ram(map, 28) || !native_ram(table)) return false;
    const nv_world_mesh world{nv_map_data{map}.world_mesh()};
    if (!native_ram(world.at, 28)) return false;
    native_batch* b = native_batch_begin(0);
    if (!b) return false;
    // Decals lie in the plane of their wall, so the part is given a small pull of 0.006 to
    // separate the two in depth.
    native_part_begin(*b, 0, identity_xform, 0, 0.006f);
    const s32 part = (s32)b->parts.size() - 1;
    const u32 polygons = world.polygons();
    const bool polygons_ok = native_ram(polygons);
    const u32 head = guest_read16(ctx, decal_ring) & 0x3f, tail = guest_read16(ctx, decal_ring + 2) & 0x3f;
    const float* eye = b->camera.position;
    // The ring has 64 slots and is empty when head equals tail. With head 62 and tail 1 it visits
    // 62, 63 and 0.
    for (u32 i = head; i != tail; i = (i + 1) & 63) {
        const nv_decal d{decal_ring + 4 + nv_decal::size * i};
        const s16 polygon = d.polygon();
        if (polygon < 0 || !polygons_ok) continue;
        // 0xc10 joins the 0xc00 bits that the world mesh skips with 0x10, its semi-transparent
        // bit, so decals on such walls are left out.
        if (nv_map_polygon{polygons + nv_map_polygon::size * (u32)polygon}.flags() & 0xc10) continue;
        const float A[3] = {(float)d.a(0), (float)d.a(1), (float)d.a(2)};
        const float B[3] = {(float)d.b(0), (float)d.b(1), (float)d.b(2)};
        const float C[3] = {(float)d.c(0), (float)d.c(1), (float)d.c(2)};
        const float u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, w[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        // n is the cross product of the two edges; the decal shows when the eye is on its side of
        // the plane. A decal without area has n = 0 and is dropped too.
        if (n[0] * (eye[0] - A[0]) + n[1] * (eye[1] - A[1]) + n[2] * (eye[2] - A[2]) <= 0) continue;
        const s16 texture = (s16)guest_read16(ctx, decal_texture_pair + 2u * (u32)(d.texture_choice() & 1));
        if (texture < 0) continue;
        const u32 material = native_word(table + 4u * (u32)texture);
        if (!native_ram(material, 16)) continue;
        float uv[4][2];
        const native_draw_state state = material_draw_state(material, true, uv);
        const s16 brightness = d.brightness();
        // Brightness 0 to 63 is multiplied by 4, giving up to 252; 64 and above give 255 and
        // negative values black.
        const u32 g = brightness < 0 ? 0 : brightness < 64 ? (u32)brightness * 4 : 255;
        const u32 colour = g * 0x010101;
        // The ring stores three corners; B + C - A completes the parallelogram. A, B, C, D is the
        // strip order of the uv pairs.
        const float D[3] = {B[0] + C[0] - A[0], B[1] + C[1] - A[1], B[2] + C[2] - A[2]};
        const float* corner[4] = {A, B, C, D};
        native_triangle_vertex tv[4];
        for (int k = 0; k < 4; ++k)
            tv[k] = {corner[k][0], corner[k][1], corner[k][2], uv[k][0], uv[k][1], colour, part};
        native_quad_add(*b, tv, state);
    }
    native_part_end(*b);
    return true;
}

// Draws the sky as a grid of vertex-coloured quads, then textured layers over it. True also covers
// a hidden sky; false means the sky data or the batch was unusable.
bool sky_draw_native(guest_context&) {
    if (!parts_bit(3)) return false;
    const nv_sky_record sky{sky_record};
    if (!(sky.flags() & 2)) return true;  // hidden: nothing on either path
    const nv_sky_block block{sky.block()};
    if (!native_ram(block.at, 16) || block.tag() != tag_skyd) return false;
    const s32 rows = block.rows();
    // Two rows are the least that make a band of quads, and the column wrap below relies on
    // exactly 32 columns.
    if (rows < 2 || rows > 64 || block.columns() != 32 || !native_ram(block.grid())) return false;
    native_batch* b = native_batch_begin(0);
    if (!b) return false;
    native_part& p = native_part_begin(*b, 0, identity_xform, 1, 0);
    // The sky's own projection distance against the camera's: 512 against 256 gives a scale of 2.
    // The guards keep the part's scale as begun and avoid a division by zero.
    if (sky.scale() > 0 && b->camera.projection > 0) p.scale = (float)sky.scale() / b->camera.projection;
    const s32 part = (s32)b->parts.size() - 1;
    const u32 grid = block.grid();
    auto vertex = [&](s32 r, s32 c, float u, float v, const u32* colour) {
        // c & 31 wraps column 32 to column 0, so the last quad of a row closes the ring without a
        // seam. Grid vertices are 8 bytes each.
        const nv_map_vertex g{grid + (u32)(r * 32 + (c & 31)) * 8};
        return native_triangle_vertex{(float)g.x(), (float)g.y(), (float)g.z(), u, v,
                                      colour ? *colour : colour_555(g.colour()), part};
    };
    const native_draw_state flat{};
    for (s32 r = 0; r + 1 < rows; ++r)
        for (s32 c = 0; c < 32; ++c) {
            const native_triangle_vertex q[4] = {vertex(r + 1, c, 0, 0, nullptr), vertex(r + 1, c + 1, 0, 0, nullptr),
                                                 vertex(r, c, 0, 0, nullptr), vertex(r, c + 1, 0, 0, nullptr)};
            native_quad_add(*b, q, flat);
        }
    const u32 layers = sky.layers(), table = native_word(material_table), count = sky.layer_count();
    // Layers are optional: with bad tables or a bad count the base grid remains and the call still
    // succeeds. The lower bound also guards the division below.
    if (native_ram(layers) && native_ram(table) && count >= 1 && count <= 31) {
        // Brightness climbs from layer to layer, each starting where the last ended. With 4 layers
        // the step is 0x2000, so the first runs from 0 to 32 and the fourth from 96 to 128.
        const u32 step = 0x8000 / count;
        u32 a = 0;
        for (u32 i = 0; i < count; ++i) {
            const u32 next = a + step;
            const nv_sky_layer layer{layers + nv_sky_layer::size * i};
            const u16 lower = layer.lower(), upper = layer.upper();
            // A layer needs a lower row that is not negative and lies below its upper row, and an
            // upper row inside the grid.
            if (!(lower & 0x8000) && (s32)upper < rows && (s16)lower < (s16)upper) {
                const u32 upper_colour = (next > 0xffff ? 255 : next >> 8) * 0x010101;
                const u32 lower_colour = (a >> 8) * 0x010101;
                for (s32 c = 0; c < 32; ++c) {
                    const s16 texture = layer.texture(c);
                    // A negative texture leaves a gap in the layer for this column.
                    if (texture < 0) continue;
                    const u32 material = native_word(table + 4u * (u32)texture);
                    if (!native_ram(material, 16)) continue;
                    float uv[4][2];
                    const native_draw_state state =
                        material_draw_state(material, nv_world_material{material}.first_byte() & 1, uv);
                    const native_triangle_vertex q[4] = {vertex(upper, c, uv[0][0], uv[0][1], &upper_colour),
                                                         vertex(upper, c + 1, uv[1][0], uv[1][1], &upper_colour),
                                                         vertex(lower, c, uv[2][0], uv[2][1], &lower_colour),
                                                         vertex(lower, c + 1, uv[3][0], uv[3][1], &lower_colour)};
                    native_quad_add(*b, q, state);
                }
            }
            // Advances for skipped layers as well, so a layer's brightness depends on its place in
            // the list and not on how many were drawn.
            a = next;
        }
    }
    native_part_end(*b);
    return true;
}

// Draws an object's shadow as a quad laid on the ground below it. After body has run the result is
// true even when no shadow is recorded, because false would send the caller to the game's routine
// a second time.
bool object_shadow_draw_native(guest_context& ctx, guest_body body) {
    if (!parts_bit(4)) return false;
    const nv_object obj{native_word(current_object)};
    if (!native_ram(obj.at, 180)) return false;
    const u32 descriptor = obj.class_descriptor();
    if (!native_ram(descriptor, 28) || (native_word(descriptor + 24) & 0x100)) return false;
    const nv_shadow shadow{obj.shadow()};
    const u32 model = obj.model();
    if (!native_ram(shadow.at, 16) || !native_ram(model, 8)) return false;
    const u32 skeleton = native_word(model);
    if (!native_ram(skeleton, 40)) return false;
    const u32 bones = native_word(skeleton + 36);
    if (!native_ram(bones, bone_record_size)) return false;
    // The batch is obtained before body runs, while returning false is still possible without side
    // effects.
    native_batch* b = native_batch_begin(0);
    if (!b) return false;
    // The game's routine does all its work but finds no room for its packet.
    const u32 limit = guest_read32(ctx, packet_limit);
    // With the limit moved to the write position there is no space left; the real limit is put
    // back right after the call.
    guest_write32(ctx, packet_limit, guest_read32(ctx, packet_write));
    body(ctx);
    guest_write32(ctx, packet_limit, limit);
    u32 ground = obj.ground();
    const u32 collision = obj.collision();
    // Objects with collision data get their ground looked up again at the root bone's position,
    // instead of using the stored one.
    if (native_ram(collision, 20) && native_word(collision + 16) != 0) {
        u32 saved[32];
        // The lookup is guest code and may change registers. They are restored afterwards, with v0
        // read first, so the caller sees the state that body left.
        std::memcpy(saved, ctx.r, sizeof saved);
        ctx.a0() = bones + 68;
        call_guest_native(ctx, ground_info_lookup);
        ground = ctx.v0();
        std::memcpy(ctx.r, saved, sizeof saved);
    }
    const nv_ground g{ground};
    if (!native_ram(ground, 28) || g.valid() == 0) return true;
    const s32 y = obj.position_y(), h = g.height(), scale = obj.shadow_scale();
    s32 s;
    if (y < h) {
        // The shadow shrinks with height, down to half size. At y - h = -190, k is 256 - 64 = 192,
        // three quarters; from 380 units up it stays at 128. At k = 256 the result equals scale >>
        // 4, so there is no jump on touching the ground.
        const s32 k = std::max(256 + (s32)(((s64)(y - h) * 256) / 760), 128);
        s = (s32)(((s64)scale * k) >> 12);
    } else {
        s = scale >> 4;
    }
    // s counts in 256ths, so 256 keeps the full size. A shadow that rounds to zero in either
    // direction is not drawn.
    const s16 half_width = (s16)((shadow.half_width() * s) >> 8), half_depth = (s16)((shadow.half_depth() * s) >> 8);
    if (half_width == 0 || half_depth == 0 || !native_ram(shadow.texture(), 16)) return true;
    // Slopes are fixed point with 4096 as 1.0; the clamp keeps rounding excess from giving asin a
    // value outside its domain.
    const float a = std::asin(std::clamp(-(float)g.slope_b() / 4096.0f, -1.0f, 1.0f));
    const float bb = std::asin(std::clamp((float)g.slope_a() / 4096.0f, -1.0f, 1.0f));
    const u32 motion = obj.motion();
    // 4096 units make a full turn, so 1024 is a quarter; without motion data the shadow is not
    // turned.
    const float yaw = native_ram(motion, 28) ? (float)(s16)guest_read16(ctx, motion + 26) * 2.0f * (float)M_PI / 4096.0f : 0.0f;
    const float rx[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
    const float rz[9] = {std::cos(bb), -std::sin(bb), 0, std::sin(bb), std::cos(bb), 0, 0, 0, 1};
    const float ry[9] = {std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)};
    // Writes straight into out, so out must not be p or q; hence the separate rxz.
    auto mul = [](const float* p, const float* q, float* out) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[3 * i + j] = p[3 * i] * q[j] + p[3 * i + 1] * q[3 + j] + p[3 * i + 2] * q[6 + j];
    };
    native_xform x;
    float rxz[9];
    mul(rx, rz, rxz);
    // The yaw is applied first, in the flat plane, and the tilt to the slope after it; the other
    // order would turn the tilt with the object.
    mul(rxz, ry, x.m);
    x.t[0] = (float)(s32)guest_read32(ctx, bones + 68);
    // The height comes from the ground and not from the bone, so the shadow stays down when the
    // object jumps.
    x.t[1] = (float)h;
    x.t[2] = (float)(s32)guest_read32(ctx, bones + 76);
    // Bit 62 keeps this key apart from the plain 32-bit address that a mesh instance uses for its
    // part.
    native_part_begin(*b, (u64)obj.at | 1ull << 62, x, 0, 0.004f);
    const s32 part = (s32)b->parts.size() - 1;
    float uv[4][2];
    const native_draw_state state = material_draw_state(shadow.texture(), true, uv);
    const u32 colour = shadow.grey() * 0x010101u;
    const float w = half_width, d = half_depth;
    const float corner[4][2] = {{-w, d}, {w, d}, {-w, -d}, {w, -d}};
    native_triangle_vertex tv[4];
    // Corners lie in the plane y = 0 of the part, and x.m tilts them onto the slope.
    for (int k = 0; k < 4; ++k) tv[k] = {corner[k][0], 0, corner[k][1], uv[k][0], uv[k][1], colour, part};
    native_quad_add(*b, tv, state);
    native_part_end(*b);
    return true;
}

// The stamps must go too: if the frame counter starts again, an old stamp could match a new frame
// and hide its polygon.
void native_mesh_reset() {
    std::fill(mesh.polygon_frame.begin(), mesh.polygon_frame.end(), 0);
    mesh.instance_frame = -1;
    mesh.instance_count = 0;
    mesh.handled.clear();
}
