// Level 4a's charge gauge: a mesh with four interaction points and a bar of
// four segments that shows a value 0..4096 by moving the bar's end vertices
// (the image's vertex records) and showing the faces of the upper segments;
// while the value is not 0 a hum plays at the object, its pitch rising with
// the value.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/area4/area4.h"
#include "game/overlays/area4/tovak4a/tovak4a.h"
#include "game/records/charge_gauge_record.h"
#include "game/records/entity_record.h"
#include "game/records/mesh_primitive.h"
#include "runtime/core/log.h"

namespace {

constexpr s32 enabled_value = 3600, enabled_level = 15;
constexpr s32 segment = 1024;        // value of one bar segment
constexpr u32 upper_faces[3] = {5, 6, 7};  // the second to fourth segments' faces
constexpr s32 hum_base_pitch = 7680;
constexpr s16 depth_bias = -1;
constexpr u32 answer_message = 1;

u32 at(u32 offset) { return tovak4a_image.address(offset); }
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
charge_gauge_record gauge_of(guest_context& ctx) { return charge_gauge_record(ctx, current(ctx).private_block()); }

// Face k of the gauge's mesh hidden or shown; a face the mesh does not have
// is left alone (logged).
void face_show(guest_context& ctx, u32 mesh, u32 k, bool shown) {
    if (mesh == 0 || k >= mesh_instance(ctx, mesh).primitive_count()) {
        log_printf("charge gauge: mesh %08x has no face %u; left alone\n", mesh, k);
        return;
    }
    const mesh_primitive f = table_entry<mesh_primitive>(ctx, mesh_instance(ctx, mesh).primitives(), k);
    const u8 flags = f.prim_flags();
    f.set_prim_flags(shown ? (u8)(flags & ~mesh_primitive_flag::skip) : (u8)(flags | mesh_primitive_flag::skip));
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4a, 0x21a8, charge_gauge_create, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const charge_gauge_record p(ctx, o.private_block());
    const u32 mesh = area4_object_mesh(ctx, tovak4a_image, o, tovak4a_data::gauge_mesh, "charge gauge");
    p.set_mesh(mesh);
    if (mesh != 0) mesh_instance(ctx, mesh).set_depth_bias(depth_bias);
    for (u32 i = 0; i < charge_gauge_record::point_count; ++i) call<interact_point_attach>(ctx, p.point(i), mesh, i);
    if (tovak4a_state::byte(ctx) & tovak4a_state::enabled) {
        p.set_value(enabled_value);
        p.set_level(enabled_level);
        p.set_driving(enabled_value);
        call<charge_gauge_show>(ctx, enabled_value);
    } else {
        p.set_value(0);
        p.set_level(0);
        call<charge_gauge_show>(ctx, 0);
    }
    p.set_hum(-1);
    p.set_driving(0);
}

// Each segment fills in turn: the bar's ends (vertex pairs 6-7, 4-5, 0-3,
// 1-2) move along their axes, and faces 5, 6 and 7 appear as the value
// passes 1024, 2048 and 3072.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x26ec, charge_gauge_show, (s32 value) -> void) {
    charge(ctx, 40);
    const u32 mesh = gauge_of(ctx).mesh();
    for (u32 k : upper_faces) face_show(ctx, mesh, k, false);
    constexpr u32 ends[4][2] = {{6, 7}, {4, 5}, {0, 3}, {1, 2}};
    for (u32 s = 0; s < 4; ++s) {
        const s32 full = segment * (s32)(s + 1);
        if (s == 3 || value <= full) {
            call<charge_gauge_bar_set>(ctx, ends[s][0], ends[s][1], value);
            return;
        }
        call<charge_gauge_bar_set>(ctx, ends[s][0], ends[s][1], full);
        face_show(ctx, mesh, upper_faces[s], true);
    }
}

// Vertex i = base A + axis A x value / 4096, vertex j the same on base B and
// axis B, component by component, kept as 16 bits in the image's vertex
// records. Indexes past the bar's eight vertices are not written.
GUEST_OVERLAY_FUNCTION(tovak4a, 0x2850, charge_gauge_bar_set, (u32 first, u32 second, s32 value) -> void) {
    charge(ctx, 40);
    if (first >= tovak4a_data::bar_vertex_count || second >= tovak4a_data::bar_vertex_count) {
        log_printf("charge gauge: bar vertices %u, %u outside the bar's %u; left alone\n", first, second,
                   tovak4a_data::bar_vertex_count);
        return;
    }
    const u32 vertex[2] = {first, second};
    const u32 base[2] = {tovak4a_data::bar_base_a, tovak4a_data::bar_base_b};
    const u32 axis[2] = {tovak4a_data::bar_axis_a, tovak4a_data::bar_axis_b};
    for (u32 e = 0; e < 2; ++e)
        for (u32 c = 0; c < 3; ++c) {
            const s32 d = (s16)guest_read16(ctx, at(axis[e] + 2 * c));
            const s32 moved = (s32)guest_read16(ctx, at(base[e] + 2 * c)) + ((d * value) >> 12);
            guest_write16(ctx, at(tovak4a_data::bar_vertices + 8 * vertex[e] + 2 * c), (u16)moved);
        }
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x2298, charge_gauge_hum, () -> void) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const charge_gauge_record p(ctx, o.private_block());
    const s32 h = (p.driving() != 0 ? p.driving() : p.value()) >> 2;
    if (h != 0) {
        if (p.hum().playing())
            call<sound_pitch_set>(ctx, (u32)p.hum().handle(), 1u, hum_base_pitch + h);
        else
            held_sound_start(ctx, p.hum(), at(tovak4a_data::gauge_hum), o.position_address(0));
    } else {
        held_sound_stop(ctx, p.hum());
    }
}

GUEST_OVERLAY_FUNCTION(tovak4a, 0x2958, charge_gauge_release, () -> void) {
    charge(ctx, 30);
    const charge_gauge_record p = gauge_of(ctx);
    call<mesh_instance_release_chain>(ctx, p.mesh());
    held_sound_stop(ctx, p.hum());
    for (u32 i = 0; i < charge_gauge_record::point_count; ++i) call<interact_point_unregister>(ctx, p.point(i));
}

// Message 0 activates the gauge (entity and object); message 1 answers the
// state byte's enable bit as it stands (16, not 1).
GUEST_OVERLAY_FUNCTION(tovak4a, 0x29d0, charge_gauge_message, (u32 entity, u32 object, u32 message) -> u32) {
    charge(ctx, 12);
    if (message == 0) {
        const entity_record e(ctx, entity);
        e.set_flags(e.flags() | entity_bits::activated);
        if (object != 0) {
            const game_object o(ctx, object);
            o.set_flags_a(o.flags_a() | flags_a_bits::activated);
        }
        return 1;
    }
    if (message == answer_message) return tovak4a_state::byte(ctx) & tovak4a_state::enabled;
    return 0;
}
