// The extra overlay's health station and attached hit target, and the release
// of private word 0 that its classes share. The station's arithmetic is the
// game's own: the amount given or taken is a 16-bit value, and the player is
// killed only when a draining step leaves the health at exactly 0.
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_4d_5a/ti_objects.h"
#include "game/records/attached_target_block.h"
#include "game/records/class_descriptor.h"
#include "game/records/game_object.h"
#include "game/records/health_station.h"
#include "game/records/mesh_anim_block.h"
#include "game/records/mesh_instance.h"
#include "game/records/render_view.h"
#include "game/records/weapon_inventory_record.h"
#include "runtime/core/log.h"

using namespace ti_objects;

namespace {

constexpr s32 health_full = 1000;
constexpr s32 reach_height = 300;
// Compared with a squared distance, which spares a square root.
constexpr u32 reach_squared = 300 * 300;
constexpr s16 empty_fade = 0xc00;
constexpr s16 drain_colours[2] = {36, 60};
constexpr u8 station_draw_mode = 1;
// The attached target's shape, primitive and body.
constexpr s16 target_shape = 2, target_size = 50;
constexpr u32 target_extent = 625;
constexpr u16 target_kind = 0x40;
constexpr u32 parent_gone_message = 1;

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

// The look of an empty station: no animation and faded.
void station_empty(guest_context& ctx, const mesh_instance& m) {
    // Set-up may have failed to make a mesh, and the update passes the stored word on unchecked,
    // so 0 is accepted here.
    if (m.at == 0) return;
    if (m.anim_block() != 0) mesh_anim_block(ctx, m.anim_block()).set_flags(0);
    m.set_fade(empty_fade);
}

// The player stands within 300 of the station, in height and around it.
bool player_at(const game_object& s, const game_object& p) {
    // Height is tested apart from the horizontal distance, so the reach is an upright cylinder.
    // Its edges count: offsets of 180 and 240 give 32400 + 57600 = 90000, still inside.
    const s32 dy = p.centre(1) - s.centre(1);
    if (dy < -reach_height || dy > reach_height) return false;
    const s32 dx = p.centre(0) - s.centre(0), dz = p.centre(2) - s.centre(2);
    return (u32)(dx * dx + dz * dz) <= reach_squared;
}

void kill_player(guest_context& ctx, const game_object& p) { call<character_kill>(ctx, p, 0u); }

}  // namespace

GUEST_OVERLAY_FUNCTION(ti, 0x17ecc, health_station_setup, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const health_station_entity e(ctx, o.entity());
    const health_station_block p(ctx, o.private_block());
    const u32 mesh = call<mesh_instance_from_asset>(ctx, ti_image.address(station_asset), o.placement().at);
    // Stored before the check, so a failed creation leaves 0 in the block for the later code to
    // recognise.
    p.set_mesh(mesh);
    if (mesh == 0) {
        log_printf("ti health station: no mesh instance\n");
        return;
    }
    const mesh_instance m(ctx, mesh);
    m.set_draw_mode(station_draw_mode);
    // A negative rate marks a draining station, which gets its own colours. The ramp is built
    // before its table is handed to the mesh.
    if (e.rate_word() < 0) {
        const colour_keys ramp(ctx, weapon_colour_ramp_a);
        call<colour_ramp_build>(ctx, ramp);
        m.set_colour_table(ramp.table());
        if (m.anim_block() != 0) {
            const mesh_anim_block a(ctx, m.anim_block());
            a.set_colour_first(drain_colours[0]);
            a.set_colour_second(drain_colours[1]);
        }
    }
    if (e.stock() == 0) station_empty(ctx, m);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
}

// The signs of rate and stock choose the case. With equal signs the stock is used up towards 0;
// with opposite signs the station gives or drains without limit and the stock stays as it is. A
// stock of 0 ends the update at once, as does a missing player or one out of reach.
GUEST_OVERLAY_FUNCTION(ti, 0x18014, health_station_update, () -> void) {
    charge(ctx, 40);
    const game_object o = current(ctx);
    const health_station_entity e(ctx, o.entity());
    const s32 r = e.stock();
    if (r == 0 || player_object(ctx) == 0) return;
    const game_object player(ctx, player_object(ctx));
    if (!player_at(o, player)) return;
    const weapon_inventory_record inventory = weapon_inventory(ctx);
    const s16 q = e.rate();
    s32 h = inventory.health();
    s16 a = 0;
    bool limited = false;
    if (q > 0) {
        if (r > 0) {
            limited = true;
            // The last portion may be smaller than the rate: rate 50 with 30 left gives 30.
            a = q < r ? q : (s16)r;
            h += a;
            if (h > health_full) {
                // Only what the player can take is charged. Health 980, rate 50 and stock 200
                // reach 1030, so the amount drops to 20, health stops at 1000 and 180 remains.
                a = (s16)(a - (s16)(h - health_full));
                h = health_full;
            }
        } else {
            // Unlimited healing leaves the amount at 0 and the stock unread.
            h += q;
            if (h > health_full) h = health_full;
        }
        inventory.set_health(h);
    } else if (r < 0) {
        limited = true;
        // Both values are negative, so the one nearer 0 is taken: rate -50 with stock -30 drains
        // 30.
        a = r < q ? q : (s16)r;
        h += a;
        if (h <= 0) {
            // The overshoot below 0 is handed back. Health 20 with rate -50 reaches -30, so the
            // amount becomes -20 and a stock of -200 goes to -180.
            a = (s16)(a - (s16)h);
            h = 0;
        }
        inventory.set_health(h);
    } else {
        // Unlimited draining finishes here by itself, with no stock to write back; the kill comes
        // after the health is set to 0.
        h += q;
        if (h > 0) {
            inventory.set_health(h);
            return;
        }
        inventory.set_health(0);
        kill_player(ctx, player);
        return;
    }
    if (limited) {
        // Subtracting a signed amount moves the stock towards 0 from either side. On reaching 0
        // the station takes its empty look, and later updates return at the top.
        e.set_stock(r - a);
        if (e.stock() == 0) station_empty(ctx, mesh_instance(ctx, health_station_block(ctx, o.private_block()).mesh()));
    }
    // Reached by the limited drain, after its stock has been charged. The test on the rate keeps
    // healing from killing.
    if (q <= 0 && h == 0) kill_player(ctx, player);
}

// The mesh in private word 0 goes and the word is cleared; nothing when it is 0.
GUEST_OVERLAY_FUNCTION(ti, 0x17fcc, instance_word_release_ti, () -> void) {
    charge(ctx, 10);
    const u32 word = current(ctx).private_block();
    const u32 mesh = guest_read32(ctx, word);
    if (mesh == 0) return;
    call<mesh_instance_release_chain>(ctx, mesh);
    // Clearing the word makes a second call find 0 and return, so the mesh is not released twice.
    guest_write32(ctx, word, 0);
}

GUEST_OVERLAY_FUNCTION(ti, 0x17d6c, attached_target_setup, () -> void) {
    charge(ctx, 60);
    const game_object o = current(ctx);
    const attached_target_block p(ctx, o.private_block());
    p.set_group(call<particle_group_create>(ctx, particle_template(ctx, ti_image.address(target_particles)),
                                            o.placement().at, 0u));
    const collision_shape shape = p.shape();
    shape.set_kind(0);
    shape.set_shape(target_shape);
    for (u32 i = 0; i < 3; ++i) shape.set_size(i, target_size), shape.set_offset(i, 0);
    shape.set_extent(target_extent);
    shape.set_tail(0);
    // The pieces are linked by address: the object points to the body, the body to the primitive,
    // and the primitive to the shape and the object's placement. The object gets the body last,
    // when the chain is complete.
    const collision_prim prim = p.prim();
    prim.set_own_shape(shape.at, o.placement().at, target_kind);
    const collision_body body = p.body();
    body.set_lag_state(0);
    body.set_prims(prim.at);
    body.set_prim_count(1);
    body.set_summary(target_kind);
    o.set_collision_body(body.at);
    // Cleanup reads the parent from this copy in the block, not from the object.
    p.set_parent(o.parent());
}

// Stops the particles and detaches the body before telling the parent, so its handler runs when
// the target no longer collides.
GUEST_OVERLAY_FUNCTION(ti, 0x17e48, attached_target_cleanup, () -> void) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const attached_target_block p(ctx, o.private_block());
    if (p.group() != 0) call<particle_group_stop>(ctx, particle_group(ctx, p.group()));
    o.set_collision_body(0);
    if (p.parent() == 0) return;
    const game_object parent(ctx, p.parent());
    // The parent is told only if it still has a class and that class has a message handler. The
    // handler receives the parent's own entity and address, then message 1.
    if (parent.class_desc() == 0) return;
    const u32 handler = class_descriptor(ctx, parent.class_desc()).message_handler();
    if (handler != 0) call_address(ctx, handler, parent.entity(), parent.at, parent_gone_message, 0u);
}
