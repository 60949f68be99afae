// The switch panel's handlers.
#include "game/overlays/switch_panel/switch_panel.h"

#include <algorithm>

#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/mesh_faces.h"
#include "game/records/game_object.h"
#include "game/records/switch_panel_block.h"
#include "runtime/core/guest_arith.h"

using namespace switch_panel;

namespace {

// Keeps four things in step with one saved byte of switch bits: the face colours, the bar targets,
// the power sent to three receivers and, through the bars, the pitch of the hum. The update only
// flips bits and moves the bars; the notify routine derives the rest from the byte. Creation calls
// that same routine, so a panel made again shows the saved switches. Base and span must be stored
// before it runs, because the targets are computed from them.
constexpr const char* who = "tovak2b switch panel";
enum axis : u32 { x = 0, y = 1, z = 2 };

u32 at(u32 offset) { return tovak2b_image.address(offset); }
u32 face_of(guest_context& ctx, u32 i) { return guest_read32(ctx, at(switch_faces + 4 * i)); }

switch_panel_block block_of(guest_context& ctx) {
    return switch_panel_block(ctx, game_object(ctx, current_object(ctx)).private_block());
}

// A coordinate of a mesh vertex; 0 for a vertex outside the mesh.
s16 coordinate(guest_context& ctx, u32 mesh, u32 index, axis a) {
    return mesh_vertex_inside(ctx, mesh, index, who) ? mesh_vertex_at(ctx, mesh, index).v(a) : 0;
}
void coordinate_set(guest_context& ctx, u32 mesh, u32 index, axis a, s16 value) {
    // Creation writes vertices without testing the mesh handle, so it relies on this check to drop
    // writes that have no place to go.
    if (mesh_vertex_inside(ctx, mesh, index, who)) mesh_vertex_at(ctx, mesh, index).set_v(a, value);
}

// Returns 0 after logging when no instance could be made; creation stores that 0 as the handle.
u32 mesh_made(guest_context& ctx, u32 asset, const game_object& o, s16 depth) {
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(asset), o.placement().at);
    if (mesh == 0) {
        log_printf("%s: no mesh instance for asset +%x\n", who, asset);
        return 0;
    }
    mesh_instance(ctx, mesh).set_depth_bias(depth);
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    return mesh;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2b, 0x149d4, switch_panel_create, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const switch_panel_block b(ctx, o.private_block());
    const u32 panel = mesh_made(ctx, panel_asset, o, panel_depth);
    b.set_panel_mesh(panel);
    const u32 bars = mesh_made(ctx, bar_asset, o, bar_depth);
    b.set_bar_mesh(bars);
    if (panel != 0)
        for (u32 i = switches; i-- > 0;) call<interact_point_attach>(ctx, b.point(i), panel, face_of(ctx, i));
    // The panel mesh itself supplies the scale: one vertex gives the base line, and the distance
    // to the other gives the span of a full bar.
    const s16 top = coordinate(ctx, panel, base_vertex, y);
    b.set_base(top);
    b.set_span(top - coordinate(ctx, panel, low_vertex, y));
    const s16 depth = coordinate(ctx, panel, low_vertex, z);
    // The bar mesh has 12 vertices in use: 0 to 5 are the movable edge and 6 to 11 the fixed edge
    // on the base line. Bar j owns 2j and 2j + 1 of the movable ones.
    for (u32 k = 0; k < corners; ++k) {
        charge(ctx, 12);
        const u32 u = (u16)guest_read16(ctx, at(bar_corners + 2 * k));
        const s16 across = coordinate(ctx, panel, u, x);
        coordinate_set(ctx, bars, k, x, across);
        coordinate_set(ctx, bars, k, y, 0);
        coordinate_set(ctx, bars, k, z, depth);
        coordinate_set(ctx, bars, corners + k, x, across);
        coordinate_set(ctx, bars, corners + k, y, (s16)b.base());
        coordinate_set(ctx, bars, corners + k, z, depth);
    }
    call<switch_panel_notify>(ctx);
    // Puts the bars on their targets at once; otherwise they would glide there from 0 after each
    // creation.
    for (u32 j = 0; j < switches; ++j) {
        coordinate_set(ctx, bars, 2 * j, y, b.target(j));
        coordinate_set(ctx, bars, 2 * j + 1, y, b.target(j));
    }
    b.set_hum(-1);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x14b84, switch_panel_cleanup, () -> void) {
    charge(ctx, 20);
    const switch_panel_block b = block_of(ctx);
    call<mesh_instance_release_chain>(ctx, b.panel_mesh());
    call<mesh_instance_release_chain>(ctx, b.bar_mesh());
    for (u32 i = switches; i-- > 0;) call<interact_point_unregister>(ctx, b.point(i));
    // The update starts the hum again whenever it finds it silent, so this is the one place here
    // that ends it.
    held_sound_stop(ctx, b.hum());
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x14c08, switch_panel_update, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const switch_panel_block b(ctx, o.private_block());
    for (u32 i = switches; i-- > 0;) {
        if ((b.point(i).flags() & interact_bits::used) == 0) continue;
        // The exclusive or flips just this switch: bits 101 with switch 1 used become 111. Two
        // switches used in one frame each notify, the second time with both changes in the byte.
        level_state_table.set(ctx, switch_byte, (u8)(level_state_table(ctx, switch_byte) ^ (1u << i)));
        call<switch_panel_notify>(ctx);
        call<sound_play>(ctx, toggle_sound, 0u, 0u, 0u, 0);
    }
    const u32 bars = b.bar_mesh();
    s32 lowest = 0;
    for (u32 j = 0; j < switches; ++j) {
        charge(ctx, 12);
        // Testing the higher index of the pair covers the lower one as well.
        if (!mesh_vertex_inside(ctx, bars, 2 * j + 1, who)) continue;
        const mesh_vertex top = mesh_vertex_at(ctx, bars, 2 * j), other = mesh_vertex_at(ctx, bars, 2 * j + 1);
        const s16 t = b.target(j), h = top.v(y);
        // Both vertices of the edge move by the same unit, so it stays level, and nothing moves
        // once the target is reached.
        if (t < h) top.set_v(y, (s16)(h - 1)), other.set_v(y, (s16)(other.v(y) - 1));
        if (t > h) top.set_v(y, (s16)(h + 1)), other.set_v(y, (s16)(other.v(y) + 1));
        lowest = std::min<s32>(lowest, top.v(y));
    }
    // A full bar gives exactly pitch_base. With base 0 and span 96, bars resting at -64 give (64 -
    // 96) * 8 + 7424 = 7168.
    const s32 pitch = (b.base() - lowest - b.span()) * pitch_scale + pitch_base;
    if (b.hum().playing())
        call<sound_pitch_set>(ctx, (u32)b.hum().handle(), 1u, pitch);
    else
        held_sound_start(ctx, b.hum(), hum_sound, o.position_x_address(), pitch);
}

GUEST_OVERLAY_FUNCTION(tovak2b, 0x14d9c, switch_panel_notify, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const switch_panel_block b(ctx, o.private_block());
    const switch_panel_entity e(ctx, o.entity());
    const u32 bits = level_state_table(ctx, switch_byte);
    const u32 on = (bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1);
    // Reading the base as unsigned does no harm, because the targets are cut back to 16 bits: -20
    // is read as 65516, and 65516 - 48 becomes -68.
    const s32 base = (u16)b.base(), span = b.span();
    for (u32 i = switches; i-- > 0;) {
        charge(ctx, 16);
        if ((bits & (1u << i)) != 0) {
            mesh_face_colour_set(ctx, b.panel_mesh(), face_of(ctx, i), colour_on, who);
            // With base 0 and span 96, one switch on puts its target at -1, two at -48 and three
            // at -64, while a switch that is off gets the full -96.
            const s32 rise = on == 1 ? 1 : on == 2 ? span >> 1 : guest_sdiv(2 * span, 3).quot;
            b.set_target(i, (s16)(base - rise));
            // This switch is itself counted, so the power is 3, 2 or 1 and does not collide with
            // the 0 sent for off.
            call<object_send_message>(ctx, e.receiver(i), 0u, 4u - on);
        } else {
            call<object_send_message>(ctx, e.receiver(i), 0u, 0u);
            b.set_target(i, (s16)(base - (u16)span));
            mesh_face_colour_set(ctx, b.panel_mesh(), face_of(ctx, i), colour_off, who);
        }
    }
}
