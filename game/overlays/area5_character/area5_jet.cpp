// The character's jet: a fan-shaped sheet of eleven rings of seven vertices
// built once into a mesh instance, grown and retracted by its state, rippled
// ring by ring, sounding while it runs, and hurting the player inside it.
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area5_character/area5_internal.h"
#include "game/records/damage_message.h"
#include "game/records/render_view.h"
#include "runtime/core/log.h"

using namespace area5;
namespace bits = area5_jet_bits;

namespace {

// Builds, aims and animates the jet as one mesh whose own block holds its matrix, direction,
// length, state and ring phases. Creation appends the vertices and quads and leaves the mesh
// hidden; switching on or off only changes state bits, and the update does the growing or
// retracting. While not retracting, the sheet follows a bone of the character; while retracting it
// keeps its last direction and slides away. The update ends by rippling the rings and testing the
// player against the matrix it has just written, so that order matters.
constexpr u32 up_vector = 0x800cbe28;  // the main executable's up direction (long_vector)
// Seven spokes spread evenly about straight ahead, from -170.5 to about +170.5 in units of 4096 to
// a turn, roughly 15 degrees to either side.
constexpr s32 spoke_first = -0xaa800, spoke_step = 232789;  // 20.12 angles
constexpr s32 ring_growth = 1638390, ring_base = 100;
constexpr s32 phase_first = 6144, phase_step = 558;
constexpr u8 prim_kind = 12, prim_flags = 1, prim_page = 32;
constexpr s32 edge_rise = 3;

// Ring 0 lies at radius 100, ring 1 at 100 + 399 = 499 and ring 10 at 100 + 3999 = 4099.
s32 ring_radius(u32 k) { return ring_base + ((ring_growth * (s32)k) >> 12); }
// The mask wraps negative angles into one turn: spoke 0 is -170.5, which rounds down to -171 and
// becomes 3925, while spoke 6 gives 170.
u32 spoke_angle(u32 j) { return (u32)((spoke_first + spoke_step * (s32)j) >> 12) & 0xfff; }

// The jet's block, or none when the instance has no own block.
bool jet_block_of(guest_context& ctx, u32 instance, area5_jet_block& out) {
    if (instance == 0) return false;
    const u32 at = mesh_instance(ctx, instance).extra_area();
    if (at == 0) return false;
    out = area5_jet_block(ctx, at);
    return true;
}

// Vertices are appended ring by ring, so vertex n of ring k has index jet_spokes * k + n.
// primitives_build and ripple both rely on that numbering, which needs the mesh to start with a
// vertex count of 0.
void vertices_build(guest_context& ctx, const mesh_instance& m, const area5_jet_block& j) {
    bool full = false;
    for (u32 k = 0; k < jet_rings; ++k) {
        charge(ctx, 40);
        for (u32 s = 0; s < jet_spokes; ++s) {
            if (m.vertex_count() >= m.vertex_capacity()) {
                full = true;
                // This leaves only the spoke loop. The ring loop goes on, so all ring phases are
                // set even when the mesh is full.
                break;
            }
            const u32 i = spoke_angle(s);
            const s32 r = ring_radius(k);
            const mesh_vertex v(ctx, m.vertices() + mesh_vertex::record_size * m.vertex_count());
            v.set_v(0, (s16)((table_sine(ctx, i) * r) >> 12));
            v.set_v(1, 0);
            v.set_v(2, (s16)((table_cosine(ctx, i) * r) >> 12));
            m.set_vertex_count((u16)(m.vertex_count() + 1));
        }
        j.set_phase(k, phase_first - phase_step * (s32)k);
    }
    if (full) log_printf("area5 jet: the mesh holds %u vertices; the sheet is cut there\n", m.vertex_capacity());
}

void primitives_build(guest_context& ctx, const mesh_instance& m) {
    for (u32 c = 0; c < jet_bands; ++c) {
        charge(ctx, 40);
        for (u32 q = 0; q < jet_quads; ++q) {
            if (m.primitive_count() >= m.primitive_capacity()) {
                log_printf("area5 jet: the mesh holds %u primitives; the sheet is cut there\n",
                           m.primitive_capacity());
                return;
            }
            const mesh_primitive p(ctx, m.primitives() + mesh_primitive::record_size * m.primitive_count());
            // A quad joins two neighbouring spokes on two neighbouring rings. With seven spokes,
            // band 1 and quad 2 give vertices 9, 10, 16 and 17.
            const u16 first = (u16)(jet_spokes * c + q);
            p.set_kind(prim_kind);
            p.set_prim_flags(prim_flags);
            p.set_colour_lookup(0);
            p.set_page_byte(prim_page);
            p.set_vertex_index(0, first);
            p.set_vertex_index(1, (u16)(first + 1));
            p.set_vertex_index(2, (u16)(first + jet_spokes));
            p.set_vertex_index(3, (u16)(first + jet_spokes + 1));
            for (u32 n = 0; n < 4; ++n) p.set_colour_key(n, 0);
            p.set_texture_word_a(default_texture_word_a(ctx));
            p.set_texture_word_b(default_texture_word_b(ctx));
            m.set_primitive_count((u16)(m.primitive_count() + 1));
        }
    }
}

// Moves a sine wave along the sheet by giving each ring its own phase and stepping the phases down
// once per call. Height and colour both come from the same sine value, so they stay in step.
void ripple(guest_context& ctx, const mesh_instance& m, const area5_jet_block& j) {
    for (u32 k = 0; k < jet_rings; ++k) {
        charge(ctx, 30);
        const s32 g = table_sine(ctx, (u32)j.phase(k));
        // The swing grows with the ring number: ring 0 stays flat at 0, while ring 10 moves
        // between 50 - 100 = -50 and 50 + 100 = 150 for a sine of -4096 to 4096.
        const s16 h = (s16)(5 * (s32)k + ((10 * (s32)k * g) >> 12));
        // The shift rounds down before the sign is removed, so the level runs from 0 to 2 but is
        // not symmetric: a sine of 1 gives 0, a sine of -1 gives 1.
        const s32 s = (s16)g >> 11;
        const u16 level = (u16)(s < 0 ? -s : s);
        for (u32 n = 0; n < jet_spokes; ++n) {
            const u32 index = jet_spokes * k + n;
            if (index >= m.vertex_count()) break;  // only the vertices the mesh holds
            // Vertices on the outermost ring and on the two side spokes keep the plain level; the
            // others, ring 0 included, get edge_rise on top.
            const bool inner = k + 1 < jet_rings && n >= 1 && n + 1 < jet_spokes;
            const mesh_vertex v(ctx, m.vertices() + mesh_vertex::record_size * index);
            v.set_v(1, h);
            v.set_colour_index((u16)(level + (inner ? edge_rise : 0)));
        }
        s32 phase = j.phase(k) - jet_phase_step;
        // Phases start as high as 6144 and count down; once one falls below 0 it wraps and from
        // then on stays within a single turn.
        if (phase < 0) phase += 4096;
        j.set_phase(k, phase);
    }
}

// Tests the player in three steps, cheapest first: flat distance, height, then angle from the
// sheet's axis. A player who passes all three is sent a hit on every call, with the jet's owner as
// the source.
void player_hit_test(guest_context& ctx, const area5_jet_block& j) {
    const u32 p = player_object(ctx);
    if (p == 0) return;
    const game_object player(ctx, p);
    const gte_matrix sheet = j.sheet();
    const s32 dx = player.position_x() - sheet.t(0), dz = player.position_z() - sheet.t(2);
    // The reach scales with the current length and stops just short of the drawn edge: a length of
    // 4096 gives 4000, while the outer ring lies at 4099.
    const s32 reach = (125 * (s32)j.length()) >> 7;
    if (!(dx * dx + dz * dz < reach * reach)) return;
    const s32 dy = player.position_y() - sheet.t(1);
    if (!(dy < jet_level && dy > -jet_level)) return;
    guest_frame_of<yaw_frame> frame(ctx);
    const s32 a = yaw_toward(ctx, sheet.t_address(0), player.position_address(0), frame->angles());
    // The sheet's third column is its facing direction. Taking its yaw from the zero vector puts
    // it on the same scale as the yaw to the player; `a` is already copied out, so the angles
    // record can be reused.
    const long_vector ahead = frame->point();
    ahead.set_x(sheet.m(2));
    ahead.set_y(0);
    ahead.set_z(sheet.m(8));
    const s32 c = yaw_toward(ctx, zero_vector, ahead.at, frame->angles());
    // The masked difference wraps, so angles slightly to one side come out near 0 and those to the
    // other side near 4095, hence two limits. For example a = 10 and c = 4090 give 16.
    const u32 d = (u32)(a - c) & 0xfff;
    if (!(d < (u32)jet_inside_below || d > (u32)jet_inside_above)) return;
    const damage_message hit = hit_damage_message(ctx);
    hit.set_flags(0);
    hit.set_impact_xy(0);
    hit.set_impact_z(0);
    hit.set_info(jet_hit_info);
    hit.set_damage(jet_damage);
    hit.set_damage_class(0);
    call<object_post_hit>(ctx, j.owner(), player, hit);
}

}  // namespace

// A mesh the service could not make, or one without its own block, leaves
// the character without a jet (block +8 stays 0); the users skip it.
void area5_jet_create(guest_context& ctx, const area5_char_layout& l) {
    charge(ctx, 60);
    const character c = current_character(ctx);
    // Cleared first so that both early returns below leave a valid "no jet" value behind.
    c.b.set_jet(0);
    const u32 instance = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, l.image.address(l.jet_mesh)), 0u);
    if (instance == 0) {
        log_printf("area5 jet: no mesh instance; the character goes without its jet\n");
        return;
    }
    const mesh_instance m(ctx, instance);
    if (m.extra_area() == 0) {
        log_printf("area5 jet: mesh instance %08x has no block of its own; released\n", instance);
        call<mesh_instance_release_chain>(ctx, instance);
        return;
    }
    c.b.set_jet(instance);
    const area5_jet_block j(ctx, m.extra_area());
    j.set_owner(c.o.at);
    // Stores the address of the bone's world matrix rather than a copy, so each update reads where
    // the bone is now.
    j.set_source(bone_of(ctx, c.o, jet_bone).world().at);
    // The mesh is drawn with the matrix inside its own block, so writing to the sheet moves the
    // jet directly.
    m.set_instance_matrix(j.sheet().at);
    j.set_sound(-1);
    vertices_build(ctx, m, j);
    primitives_build(ctx, m);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    m.set_flags(m.flags() | mesh_instance_bits::hidden);
    j.set_state(0);
    j.set_length(0);
}

// Replaces whatever movement was under way by growing. The length is not reset, so a jet caught
// while retracting grows again from where it had got to.
void area5_jet_on(guest_context& ctx) {
    charge(ctx, 10);
    const u32 instance = current_character(ctx).b.jet();
    area5_jet_block j(ctx, 0);
    if (!jet_block_of(ctx, instance, j)) return;
    const mesh_instance m(ctx, instance);
    m.set_flags(m.flags() & ~mesh_instance_bits::hidden);
    j.set_state((u16)((j.state() & ~bits::moving) | bits::growing));
}

// Only starts the retraction and stops the sound. The mesh stays visible until the update has
// brought the length down to jet_step.
void area5_jet_off(guest_context& ctx) {
    charge(ctx, 12);
    area5_jet_block j(ctx, 0);
    if (!jet_block_of(ctx, current_character(ctx).b.jet(), j)) return;
    j.set_state((u16)((j.state() & ~bits::moving) | bits::retracting));
    held_sound_stop(ctx, j.sound());
}

// Retracting and following the bone are exclusive branches; both leave a direction and a length,
// from which the shared tail sets the sheet's depth.
void area5_jet_update(guest_context& ctx, const mesh_instance& m) {
    charge(ctx, 60);
    area5_jet_block j(ctx, 0);
    if (!jet_block_of(ctx, m.at, j)) return;
    const gte_matrix sheet = j.sheet();
    if (j.state() & bits::retracting) {
        // The equality test works because the length is clamped to jet_step below. From 3 steps
        // the length goes to 2, then 1, and the next update hides the mesh and ends the
        // retraction.
        if (j.length() == jet_step) {
            m.set_flags(m.flags() | mesh_instance_bits::hidden);
            j.set_state((u16)(j.state() & ~bits::retracting));
        } else {
            // The origin advances by the same step that the length loses, so the far end stays
            // about where it was and the near end catches up with it.
            for (u32 i = 0; i < 3; ++i) sheet.set_t(i, sheet.t(i) + ((j.direction(i) * jet_step) >> 12));
        }
        s16 length = (s16)(j.length() - jet_step);
        if (length < jet_step + 1) length = jet_step;
        j.set_length(length);
    } else {
        const gte_matrix source(ctx, j.source());
        // `ahead` is a direction from the origin, not a world position, so the translation is
        // zeroed for the look-at call and the real position written after it.
        for (u32 i = 0; i < 3; ++i) sheet.set_t(i, 0);
        {
            guest_frame_of<point_frame> frame(ctx);
            const long_vector ahead = frame->point();
            ahead.set_x(source.m(2));
            ahead.set_y(0);
            ahead.set_z(source.m(8));
            call<matrix_look_at>(ctx, sheet, ahead, long_vector(ctx, up_vector));
        }
        sheet.set_t(0, source.t(0));
        sheet.set_t(1, source.t(1) + jet_rise);
        sheet.set_t(2, source.t(2));
        j.set_direction(0, source.m(2));
        j.set_direction(1, 0);
        j.set_direction(2, source.m(8));
        const short_vector direction(ctx, j.direction_address(0));
        // Dropping the y component shortens the vector whenever the bone is tilted, so it is
        // brought back to unit length before it is used for scaling.
        call<vector_normalize_short>(ctx, direction, direction);
        if (j.state() & bits::growing) {
            s32 length = j.length() + jet_step;
            if (length >= jet_full) {
                length = jet_full;
                j.set_state((u16)(j.state() & ~bits::growing));
            }
            j.set_length((s16)length);
        }
        held_sound_start(ctx, j.sound(), sound_jet, sheet.t_address(0));
    }
    // Only the depth column is scaled, so the fan stretches forward without getting wider. A
    // direction component of 4096 with a length of 2048 gives 2048, half the built depth.
    sheet.set_m(2, (s16)((j.direction(0) * j.length()) >> 12));
    sheet.set_m(5, 0);
    sheet.set_m(8, (s16)((j.direction(2) * j.length()) >> 12));
    ripple(ctx, m, j);
    player_hit_test(ctx, j);
}
