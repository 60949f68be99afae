// Level 5a's item receptacle, two-state panel, sum display and single
// handlers. Every mesh they make may come back 0; nothing is written through
// a missing mesh, and the panel's faces and vertex indices are checked
// against the mesh's own counts before they are written.
#include "game/overlays/level_4d_5a/tovak5a_objects.h"

#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/tasks/tasks_decl.h"
#include "game/declarations/main/text/text.h"
#include "game/declarations/overlays/mesh_faces.h"
#include "game/records/collision_body.h"
#include "game/records/colour_keys.h"
#include "game/records/game_object.h"
#include "game/records/item_receptacle.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/render_view.h"
#include "game/records/skeleton_record.h"
#include "game/records/sum_display_block.h"
#include "game/records/texture_frame.h"
#include "game/records/two_state_panel_block.h"
#include "game/records/view_item.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak5a_objects;

namespace {

// Entries of the executable's texture frame table the panel shows.
constexpr u32 frame_inactive = 2335, frame_off = 2336, frame_on = 2337, frame_back = 590;
// Shades matching the front frames: 23 for a panel created inactive, 24 for on, and 28 for one
// switched off later by panel_state_set.
constexpr u16 shade_inactive = 23, shade_on = 24, shade_off = 28;
constexpr u32 panel_mark_value = 0x206;
constexpr s16 receptacle_depth_bias = -1;
// The sum display: the three objects asked and their weights, the hum.
constexpr s32 counted[3] = {4568, 4569, 4570};
constexpr u32 hum_sound = 288;
// The hum's pitch at sum 0; each point of the sum adds 32, so a sum of 4 gives 0x1e80.
constexpr s32 hum_pitch_base = 0x1e00;
constexpr u32 surface_value = 0x4000c000;
constexpr u32 view_item_flag = 0x20;

u32 at(u32 offset) { return tovak5a_image.address(offset); }
game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
u32 ramp_table(guest_context& ctx, u32 ramp) { return colour_keys(ctx, at(ramp)).table(); }

// A new mesh from an asset of the image, on the object's transform and in the
// world view; 0 when none could be made.
u32 mesh_make(guest_context& ctx, const game_object& o, u32 asset, const char* what) {
    // The mesh is given the address of the object's placement, not a copy made here.
    const u32 mesh = call<mesh_instance_from_asset>(ctx, at(asset), o.placement().at);
    if (mesh == 0) {
        log_printf("tovak5a %s: no mesh instance; the object stays without one\n", what);
        return 0;
    }
    // Comes after the test for 0, since attaching needs a real instance; callers get back a mesh
    // that is already in the world view.
    call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    return mesh;
}


// ---- the item receptacle ----------------------------------------------------

// The look of each state: idle, armed (also any unknown state), done.
u32 receptacle_ramp(s32 state) {
    if (state == item_receptacle_state::idle) return receptacle_ramps[0];
    if (state == item_receptacle_state::done) return receptacle_ramps[2];
    return receptacle_ramps[1];
}

void receptacle_colour(guest_context& ctx, const game_object& o, u32 ramp) {
    const mesh_instance m(ctx, item_receptacle_block(ctx, o.private_block()).mesh());
    // The object may have no mesh, in which case the state still changes and just the colour is
    // skipped.
    if (m.at != 0) m.set_colour_table(ramp_table(ctx, ramp));
}

// The player carries the item and stands within the radius.
bool receptacle_reached(guest_context& ctx) {
    const game_object o = current(ctx);
    const item_receptacle_entity e(ctx, o.entity());
    // Possession is tested first, so without the item neither the player nor the distance is
    // looked at.
    if (call<item_query>(ctx, (u32)e.item()) != 1) return false;
    if (player_object(ctx) == 0) return false;
    const game_object p(ctx, player_object(ctx));
    s32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        const s32 d = o.centre(i) - p.centre(i);
        sum += d * d;
    }
    // Compares squares and so needs no root. Offsets of 300, 0 and 400 add up to 250000, which a
    // radius of 500 just reaches, since the edge counts as inside.
    return sum <= e.radius() * e.radius();
}

// ---- the two-state panel ----------------------------------------------------


// The four corners of the back face take the shade; an index beyond the
// mesh's vertices is left alone.
void back_face_shade(guest_context& ctx, const mesh_instance& m, u16 shade) {
    // Face 1 is the back; a result of 0 means the mesh has no such face and no shade is written.
    const u32 face = mesh_face_at(m, 1);
    if (face == 0) return;
    const mesh_primitive f(ctx, face);
    for (u32 k = 0; k < 4; ++k) {
        const u16 v = f.vertex_index(k);
        if (v >= m.vertex_count()) {
            log_printf("tovak5a panel: vertex %u beyond the mesh's %u; left alone\n", v, m.vertex_count());
            continue;
        }
        mesh_vertex(ctx, m.vertices() + mesh_vertex::record_size * v).set_colour_index(shade);
    }
}

void edge_ramp(guest_context& ctx, const two_state_panel_block& p, u32 ramp) {
    // The ramp is built before the shard is pointed at its table. The build happens even when
    // shard 1 is missing.
    call<colour_ramp_build>(ctx, colour_keys(ctx, at(ramp)));
    const mesh_instance shard(ctx, p.shard(1));
    if (shard.at != 0) shard.set_colour_table(ramp_table(ctx, ramp));
}

// ---- the sum display --------------------------------------------------------

u32 small_handler(const entity_record& entity, u32 message) {
    // Reads the entity as a receptacle's. Message 0 arms it, which is what lets receptacle_run
    // leave its idle wait; message 1 answers 1 once the state is done and 0 before that; other
    // messages answer 0.
    const item_receptacle_entity e(*entity.ctx, entity.at);
    if (message == 0) {
        e.set_state(item_receptacle_state::armed);
        return 1;
    }
    if (message == 1) return e.state() == item_receptacle_state::done ? 1 : 0;
    return 0;
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak5a, 0x10e10, receptacle_create, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const item_receptacle_block p(ctx, o.private_block());
    const u32 mesh = mesh_make(ctx, o, receptacle_asset, "receptacle");
    // Stored even when it is 0, so that later code can tell from the block that there is no mesh.
    p.set_mesh(mesh);
    if (mesh == 0) return;
    mesh_instance(ctx, mesh).set_depth_bias(receptacle_depth_bias);
    // The colour follows the entity's state, so a receptacle created when already done shows the
    // done look straight away.
    receptacle_colour(ctx, o, receptacle_ramp(item_receptacle_entity(ctx, o.entity()).state()));
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x10ec8, receptacle_run, () -> void) {
    charge(ctx, 20);
    // Fetches the state afresh through the current object on each call, because a message can
    // change it while this task is yielding.
    auto state = [&ctx] { return item_receptacle_entity(ctx, current(ctx).entity()).state(); };
    // A finished receptacle ends its run here, so the item is not used and the event not sent a
    // second time.
    if (state() == item_receptacle_state::done) return;
    while (state() == item_receptacle_state::idle) call<task_yield>(ctx);
    // The armed look is set once, between the two waits: the first ends when the state leaves
    // idle, the second when the player is close enough with the item.
    receptacle_colour(ctx, current(ctx), receptacle_ramps[1]);
    while (!receptacle_reached(ctx)) call<task_yield>(ctx);
    const game_object o = current(ctx);
    const item_receptacle_entity e(ctx, o.entity());
    // Marked done before the item is used and the event goes out, so whoever asks in response to
    // the broadcast already gets the finished state.
    e.set_state(item_receptacle_state::done);
    receptacle_colour(ctx, o, receptacle_ramps[2]);
    call<item_use>(ctx, (u32)e.item(), 1, 0u, 0u);
    call<event_broadcast>(ctx, 0u, 0u);
}

// The mesh in private word 0 goes (the release step level 2c's classes share).
GUEST_OVERLAY_FUNCTION(tovak5a, 0x11028, model_release_c_tovak5a, () -> void) {
    charge(ctx, 8);
    call<mesh_instance_release_chain>(ctx, guest_read32(ctx, current(ctx).private_block()));
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x1105c, area5_small_handler, (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 10);
    (void)object;
    return small_handler(entity, message);
}

// The same handler at tovak6b's own address; a change to small_handler therefore affects both
// overlays.
GUEST_OVERLAY_FUNCTION(tovak6b, 0x10b2c, area5_small_handler_tovak6b,
                       (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 10);
    (void)object;
    return small_handler(entity, message);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x11090, panel_create, () -> void) {
    charge(ctx, 120);
    const game_object o = current(ctx);
    const two_state_panel_block p(ctx, o.private_block());
    const u32 mesh = mesh_make(ctx, o, panel_asset, "panel");
    p.set_mesh(mesh);
    const bool active = o.has_flags_a(flags_a_bits::activated);
    // Written for an active panel even when its mesh could not be made.
    if (active) guest_write32(ctx, at(panel_mark), panel_mark_value);
    const mesh_instance m(ctx, mesh);
    if (mesh != 0) {
        // Face 0 is the front and shows the state; face 1 keeps the same frame in every state and
        // shows the change through its corner shade.
        mesh_face_texture(ctx, mesh_face_at(m, 0), active ? frame_on : frame_inactive, false);
        mesh_face_texture(ctx, mesh_face_at(m, 1), frame_back, true);
        back_face_shade(ctx, m, active ? shade_on : shade_inactive);
        p.set_shard(0, call<mesh_instance_spawn_shard>(ctx, m, 0u, at(panel_shards[0]), 0u));
        p.set_shard(1, call<mesh_instance_spawn_shard>(ctx, m, 1u, at(panel_shards[1]), 1u));
    } else {
        // Zero marks a missing shard, which edge_ramp and panel_release both test for.
        p.set_shard(0, 0);
        p.set_shard(1, 0);
    }
    // Has to follow the shard assignments, because edge_ramp reads shard 1 back out of the block.
    if (active) edge_ramp(ctx, p, panel_ramp_active);
    // -1 means no sound is held; panel_sound_start starts one only while it finds this value.
    p.set_sound(-1);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x112a4, panel_sound_start, () -> void) {
    charge(ctx, 16);
    const game_object o = current(ctx);
    const two_state_panel_block p(ctx, o.private_block());
    // A sound is already held, so repeated calls do not start a second one over it.
    if (p.sound() != -1) return;
    held_sound_start(ctx, p.sound(), at(panel_sound), o.position_x_address());
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x112fc, panel_release, () -> void) {
    charge(ctx, 30);
    const two_state_panel_block p(ctx, current(ctx).private_block());
    if (p.mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, p.mesh());
        // Cleared after the release so that a second call does not release the same mesh again;
        // the shards below are treated alike.
        p.set_mesh(0);
    }
    for (u32 i = 0; i < 2; ++i) {
        if (p.shard(i) == 0) continue;
        call<mesh_instance_release_chain>(ctx, p.shard(i));
        p.set_shard(i, 0);
    }
    held_sound_stop(ctx, p.sound());
}

// A panel handed over without its object has nothing to change.
GUEST_OVERLAY_FUNCTION(tovak5a, 0x113a0, panel_state_set, (entity_record entity, u32 object, u32 state) -> u32) {
    charge(ctx, 60);
    (void)entity;
    // Only 0 and 1 are states. The result is 0 on every path, so it does not tell the caller
    // whether anything changed.
    if (state > 1) return 0;
    if (object == 0) {
        log_printf("tovak5a panel: state %u asked without an object\n", state);
        return 0;
    }
    const game_object o(ctx, object);
    const two_state_panel_block p(ctx, o.private_block());
    const mesh_instance m(ctx, p.mesh());
    const bool on = state == 1;
    mesh_face_texture(ctx, mesh_face_at(m, 0), on ? frame_on : frame_off, false);
    back_face_shade(ctx, m, on ? shade_on : shade_off);
    edge_ramp(ctx, p, on ? panel_ramp_active : panel_ramp_inactive);
    // Switching on also records the activated flag, which panel_create reads to choose its look,
    // and the mark word. State 0 changes the look and leaves both as they are.
    if (on) {
        o.set_flags_a(o.flags_a() | flags_a_bits::activated);
        guest_write32(ctx, at(panel_mark), panel_mark_value);
    }
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x115c0, flags_b_collision_set, () -> void) {
    charge(ctx, 10);
    const game_object o = current(ctx);
    // Set before the collision test, so it takes effect even on an object with no collision
    // primitive.
    o.set_flags_b(o.flags_b() | flags_b_bits::never_culled);
    const collision_body body(ctx, o.collision_body());
    if (body.at == 0 || body.prims() == 0) {
        log_printf("tovak5a flag setter: the object has no collision primitive\n");
        return;
    }
    // Replaces the whole flags value, and just on the first primitive of the body.
    collision_prim(ctx, body.prims()).set_surface_flags(surface_value);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x115fc, activation_toggle_message,
                       (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 12);
    if (message != 0) return 0;
    // The entity's bit flips even when no object is given. Entity and object are toggled
    // separately, each from its own value, so they agree afterwards only if they agreed before.
    entity.set_flags(entity.flags() ^ entity_bits::activated);
    if (object != 0) {
        const game_object o(ctx, object);
        o.set_flags_e(o.flags_e() | flags_e_bits::message_0);
        o.set_flags_a(o.flags_a() ^ flags_a_bits::activated);
    }
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x11644, sum_display_create, () -> void) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const sum_display_block p(ctx, o.private_block());
    p.set_mesh(mesh_make(ctx, o, sum_display_asset, "sum display"));
    // Forces a count on the first update, which is also what first writes the digits.
    p.set_recount(1);
    p.set_hum(-1);
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x11710, sum_display_update, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const sum_display_block p(ctx, o.private_block());
    if (p.recount() != 0) {
        // Cleared before the objects are asked, so a recount requested while they answer is kept
        // for the next update.
        p.set_recount(0);
        p.set_sum(0);
        for (u32 k = 0; k < 3; ++k) {
            const u32 answer = call<object_send_message>(ctx, counted[k], 1u, 0u);
            // Weights are 1, 2 and 3 in the order of counted. Answers of 1, 0 and 1 give 1 + 3 =
            // 4; three answers of 1 give 6.
            p.set_sum((s16)(p.sum() + (k + 1) * answer));
        }
        const s16 sum = p.sum();
        // Splits the sum into tens and units for faces 0 and 1: 4 becomes '0' and '4', 12 becomes
        // '1' and '2'. Two faces can show sums from 0 to 99.
        const guest_quotient d = guest_sdiv(sum, 10);
        const mesh_instance m(ctx, p.mesh());
        const u32 digits[2] = {(u32)(u8)('0' + d.quot), (u32)(u8)('0' + d.rem)};
        for (u32 k = 0; k < 2; ++k) {
            const u32 face = mesh_face_at(m, k);
            if (face != 0) call<face_set_glyph>(ctx, face, digits[k]);
        }
    }
    // Runs on every update, recount or not. A sum of 0 silences the hum, the first update with
    // another sum starts it, and later ones set its pitch.
    if (p.sum() == 0) {
        held_sound_stop(ctx, p.hum());
    } else if (p.hum() == -1) {
        held_sound_start(ctx, p.hum(), hum_sound, o.position_x_address());
    } else {
        call<sound_pitch_set>(ctx, (u32)p.hum(), 1u, p.sum() * 32 + hum_pitch_base);
    }
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x118bc, sum_display_message,
                       (entity_record entity, u32 object, u32 message, s32 argument) -> u32) {
    charge(ctx, 14);
    (void)entity;
    if (object == 0) return 0;
    const sum_display_block p(ctx, game_object(ctx, object).private_block());
    // Compares with the sum of the last count; a recount that has been requested but not yet run
    // is not included.
    if (message == 0) return argument == p.sum() ? 1 : 0;
    // Just raises the flag; the asking and drawing are left to the next sum_display_update.
    if (message == 1) p.set_recount(1);
    return 0;
}

// Turns the asset's first source face round: corners 0 and 3, 1 and 2 trade
// places.
GUEST_OVERLAY_FUNCTION(tovak5a, 0x11918, halfword_pairs_swap, (mesh_asset asset) -> void) {
    charge(ctx, 12);
    const mesh_source_face f(ctx, mesh_geometry(ctx, asset.geometry()).faces());
    // Two exchanges reverse all four corners: indices 10, 11, 12, 13 become 13, 12, 11, 10. The
    // asset itself is edited, so a second call on it restores the first order.
    for (u32 k = 0; k < 2; ++k) {
        const u16 a = f.vertex_index(k), b = f.vertex_index(3 - k);
        f.set_vertex_index(k, b);
        f.set_vertex_index(3 - k, a);
    }
}

GUEST_OVERLAY_FUNCTION(tovak5a, 0x11978, model_flags_set, () -> void) {
    charge(ctx, 12);
    const model_instance model(ctx, current(ctx).model_instance());
    // Tested before use because both the view item and the skeleton are reached through the model.
    if (model.at == 0) {
        log_printf("tovak5a model flags: the object has no model\n");
        return;
    }
    const view_item item(ctx, model.view_item());
    // The new bit is added with OR so that the item's other flags survive; the skeleton's flags
    // below are handled the same way.
    item.set_flags(item.flags() | view_item_flag);
    const skeleton_record s(ctx, model.skeleton());
    s.set_flags(s.flags() | skeleton_full_bright);
}
