// The save point: a lit pair of spinning banded cylinders with a looping
// sound and an interaction point. While it is the player's current point it
// opens up (the cylinders grow, the inner one shown); activated when fully
// open, it opens the game's menu with its location id left for the save.
#include "game/kernel/draw_lists.h"
#include "game/kernel/render_start.h"
#include "game/library/geometry.h"
#include "game/library/vblank.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/save/card_menu_decl.h"
#include "game/declarations/main/save/save_decl.h"
#include "game/declarations/main/scripts/group_classes.h"
#include "game/declarations/main/sound/sound.h"
#include "game/records/colour_keys.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/group_objects.h"
#include "game/records/handle_slot.h"
#include "game/records/mesh_instance.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "game/records/short_vector.h"
#include "runtime/core/events.h"

namespace {
constexpr u32 point_flags = 0x1430;
constexpr s32 point_range = 200;
constexpr s16 point_raise = 200;
constexpr s16 ring_points = 16, ring_radius = 66;
constexpr u32 ring_plane = 1;
// Each band spans one segment and skips the next, so 8 bands use up the 16 points of a ring.
constexpr u32 bands = 8;
constexpr s32 lowered = -200;
constexpr u32 light_radius = 2048;
constexpr s32 light_priority = 2;
// Keeps the angle below 4096, so with a step of 16 per tick the spin repeats after 256 ticks.
constexpr u32 spin_mask = 0xff0;
constexpr s32 spin_step = 16;
// Scales are fixed point with 4096 as 1.0, so the inner cylinder starts at 0.875 of the outer
// one's size.
constexpr s16 outer_base_scale = 4096, inner_base_scale = 3584;
// Widens an 8-bit colour component for the light: 255 becomes 8160.
constexpr u32 colour_bits = 5;

struct ring_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, centre, 16);
    using guest_record::guest_record;
};

// Recolours the first eight faces, so mesh_ring_bands_add must have appended them beforehand.
void faces_colour(guest_context& ctx, const mesh_instance& m, u16 index) {
    for (u32 i = 0; i < bands; ++i) table_entry<mesh_primitive>(ctx, m.primitives(), i).set_colour_key(0, index);
}

// One banded cylinder lowered below the object's matrix, shown in the level view.
u32 cylinder(guest_context& ctx, const game_object& o) {
    const u32 at = call<mesh_instance_create>(ctx, mesh_descriptor(ctx, save_point_mesh), 0u);
    const mesh_instance m(ctx, at);
    // The mesh uses the object's placement directly, so both cylinders follow the save point.
    m.set_placement(o.placement().at);
    guest_frame_of<ring_frame> frame(ctx);
    const short_vector centre = frame->centre();
    // The order fixes the vertex numbers: the ring at +66 takes 0 to 15 and the one at -66 takes
    // 16 to 31, which the band call below relies on.
    for (s16 y : {ring_radius, (s16)-ring_radius}) {
        centre.set_x(0);
        centre.set_y(y);
        centre.set_z(0);
        call<mesh_instance_add_ring>(ctx, m, ring_points, ring_radius, centre.at, ring_plane, 0u);
    }
    call<mesh_ring_bands_add>(ctx, m, (u16)0, (u16)ring_points, bands, (s16)1, 0u);
    faces_colour(ctx, m, 1);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    const gte_matrix matrix(ctx, m.instance_matrix());
    matrix.set_t(0, 0);
    matrix.set_t(1, lowered);
    matrix.set_t(2, 0);
    return at;
}

// The lowest byte goes to component 0 and the top byte is dropped: 0x204080 gives 4096, 2048 and
// 1024.
void set_colour(const short_vector& v, u32 c) {
    for (u32 i = 0; i < 3; ++i) v.set_v(i, (s16)(((c >> (8 * i)) & 0xff) << colour_bits));
}

void spin_and_scale(guest_context& ctx, const mesh_instance& m, u32 angle, s16 scale) {
    const gte_matrix matrix(ctx, m.instance_matrix());
    // The rotation is rebuilt from the angle on each call, so the scale applied below does not
    // build up from frame to frame.
    call<rotation_about_y>(ctx, angle & spin_mask, matrix);
    const gte_matrix s = identity_matrix_a(ctx);
    // Elements 0, 4 and 8 are the diagonal. All three are overwritten, so a scale from an earlier
    // call does not carry over.
    for (u32 i = 0; i < 3; ++i) s.set_m(4 * i, scale);
    call<matrix_premultiply>(ctx, s, matrix);
}
}  // namespace

// Appends quads joining two rings that already exist in the mesh. Each ring needs at least twice
// as many vertices as there are quads, and the mesh needs room for the new primitives, because
// neither is checked here.
GUEST_FUNCTION(0x8009a9d8, mesh_ring_bands_add,
               (mesh_instance mesh, u16 ring_a, u16 ring_b, u32 quads, s16 colour, u32 face_flags) -> void) {
    u32 i1 = ring_a, i2 = ring_b;
    u8 flags = (u8)face_flags, option = 0;
    // A negative colour leaves the face flag and option byte alone; otherwise its low two bits go
    // to bits 5 and 6, so colour 1 gives 0x20.
    if (colour >= 0) {
        flags |= 1;
        option = (u8)((colour & 3) << 5);
    }
    for (u32 q = 0; q < quads; ++q) {
        charge(ctx, 20);
        // The current count is the index of the next free primitive; it is raised only after the
        // face is filled, so repeated calls add to earlier faces.
        const mesh_primitive f = table_entry<mesh_primitive>(ctx, mesh.primitives(), mesh.primitive_count());
        f.set_kind(4);
        f.set_prim_flags(flags);
        f.set_colour_lookup(0);
        f.set_page_byte(option);
        f.set_vertex_index(0, (u16)i1);
        f.set_vertex_index(1, (u16)(i1 + 1));
        f.set_vertex_index(2, (u16)i2);
        f.set_vertex_index(3, (u16)(i2 + 1));
        // Stepping by two leaves a gap after each band: with rings at 0 and 16, the quads use 0,
        // 1, 16, 17, then 2, 3, 18, 19, up to 14, 15, 30, 31.
        i1 += 2;
        i2 += 2;
        mesh.set_primitive_count((u16)(mesh.primitive_count() + 1));
    }
}

// Builds both cylinders, the light and the interaction point in the closed state, with level 0 and
// the inner mesh hidden. save_point_release gives these resources back.
GUEST_FUNCTION(0x8009a378, save_point_create, () -> void) {
    const game_object o(ctx, current_object(ctx));
    const save_point_private p(ctx, o.private_block());
    const u32 a = cylinder(ctx, o);
    const u32 b = cylinder(ctx, o);
    p.set_inner_mesh(b);
    const mesh_instance inner(ctx, b);
    inner.set_flags(inner.flags() | mesh_instance_bits::hidden);
    p.set_level(0);

    const short_vector colour(ctx, save_point_light_colour);
    // Entry 1 is the one the update also selects at level 0, so the light does not jump on the
    // first update.
    set_colour(colour, table_entry<colour_entry>(ctx, mesh_instance(ctx, a).colour_table(), 1).word());
    p.set_light(call<light_point_create>(ctx, o.placement().at, light_colour(ctx, colour.at), light_radius, light_priority));

    const interact_point point = p.point();
    call<interact_point_register>(ctx, point, point_flags, o.placement().at, 0u, point_range);
    p.set_outer_mesh(a);
    point.set_prompt((s16)save_point_text);
    p.set_sound(-1);
    p.set_menu_request(0);
    // Adjusts the height the point holds after registration, so it has to come after that call.
    point.set_position(1, (s16)(point.position(1) - point_raise));
}

// Raises or lowers the opening level by 2 per update, depending on whether the point is current,
// then derives the cylinders' colour, size and spin and the light colour from that level.
GUEST_FUNCTION(0x8009a684, save_point_update, () -> void) {
    const game_object o(ctx, current_object(ctx));
    const save_point_private p(ctx, o.private_block());
    const interact_point point = p.point();
    held_sound_start(ctx, p.sound(), save_point_sound, o.position_address(0));
    // A request made at the end of one update is served at the start of the next. The location id
    // must be stored before the menu opens, and the used bit is cleared so the same activation
    // does not ask again.
    if (p.menu_request() != 0) {
        save_title_id.set(ctx, entity_record(ctx, o.entity()).state_a());
        call<menu_open>(ctx, 0u);
        p.set_menu_request(0);
        point.set_flags(point.flags() & ~interact_bits::used);
    }
    const s32 level = p.level();
    if (point.flags() & interact_bits::current) {
        // Activation counts only once the level has reached the open value; until then the point
        // just keeps opening.
        if (level < save_point_open_level) p.set_level(level + 2);
        else if (point.flags() & interact_bits::used) p.set_menu_request(1);
    } else if (level > 0) {
        p.set_level(level - 2);
    }

    const s32 l = p.level();
    const mesh_instance outer(ctx, p.outer_mesh()), inner(ctx, p.inner_mesh());
    const u32 counter = (u32)frame_tick_count(ctx);
    // Offset into the colour table for the outer cylinder: 18 while the inner one shows, 1 when it
    // is hidden.
    s32 k = 18;
    if (l >= 1 && l <= 15) {
        faces_colour(ctx, inner, (u16)(l + 17));
        // The inner cylinder trails the outer one by one spin step. At level 4 its scale is 4 *
        // 256 + 3584 = 4608, against 5120 for the outer.
        spin_and_scale(ctx, inner, counter * spin_step - spin_step, (s16)((l & 0xff) * 256 + inner_base_scale));
        inner.set_flags(inner.flags() & ~mesh_instance_bits::hidden);
    } else {
        inner.set_flags(inner.flags() | mesh_instance_bits::hidden);
        k = 1;
    }
    // At level 4 the outer faces use entry 22 and the inner ones 21; at level 0 the outer faces
    // return to entry 1, as set at creation.
    faces_colour(ctx, outer, (u16)(l + k));
    spin_and_scale(ctx, outer, counter * spin_step, (s16)((l & 0xff) * 256 + outer_base_scale));
    // The light follows its own run of entries, level + 1, whichever offset the faces use.
    const u32 c = table_entry<colour_entry>(ctx, outer.colour_table(), (u32)l + 1).word();
    const point_light light(ctx, p.light());
    for (u32 i = 0; i < 3; ++i) light.set_colour(i, (s16)(((c >> (8 * i)) & 0xff) << colour_bits));
}

// The handles are tested for zero, so a resource that is not held is skipped, and the mesh handles
// are cleared so that a second call does not release them twice.
GUEST_FUNCTION(0x8009a934, save_point_release, () -> void) {
    const save_point_private p(ctx, game_object(ctx, current_object(ctx)).private_block());
    held_sound_stop(ctx, p.sound());
    if (p.outer_mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, p.outer_mesh());
        p.set_outer_mesh(0);
    }
    if (p.inner_mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, p.inner_mesh());
        p.set_inner_mesh(0);
    }
    // The light is freed through the address of its slot in the private block, not by its value.
    if (p.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, p.light_address()), 1u);
    call<interact_point_unregister>(ctx, p.point());
}
