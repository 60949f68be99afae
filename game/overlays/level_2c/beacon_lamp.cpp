// Level 2c's beacon lamp and link switch.
#include "game/overlays/level_2c/beacon_lamp.h"

#include "game/kernel/draw_lists.h"
#include "game/kernel/texture_sets.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/interact_point_mesh.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/level_2c/level_2c_links.h"
#include "game/records/actor_record.h"
#include "game/records/beacon_lamp_block.h"
#include "game/records/colour_keys.h"
#include "game/records/game_object.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_points_block.h"
#include "game/records/point_light.h"
#include "game/records/world_material.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace beacon_lamp;

namespace {

// The light colour, on the guest stack for light_point_create.
struct light_frame : guest_record {
    static constexpr u32 record_size = 16 + 8;
    GUEST_SUBRECORD(light_colour, colour, 16);
    // Lies over the same bytes as the colour record, so the three components can be written in a
    // loop and then passed as one colour.
    GUEST_ARRAY(s16, rgb, 16, 3);
    using guest_record::guest_record;
};

game_object current(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
u32 at(u32 offset) { return tovak2c_image.address(offset); }

// `each` for every type-63 entity whose link word names the current object.
template <class F>
void links_each(guest_context& ctx, F each) {
    // Links are matched by entity id, so the current object must be the switch itself whenever
    // links_each runs.
    const s32 self = entity_record(ctx, current(ctx).entity()).id();
    level_entities_each(ctx, [&](const entity_record& e) {
        if (e.type() == link_type && (s32)area_link_id(ctx, e.state_b()) == self) each(e);
        // True for a match and a mismatch alike: one switch may have several linked entities, and
        // none of them ends the walk.
        return true;
    });
}

log_note no_ramp_note;  // logged once a run
}  // namespace

GUEST_OVERLAY_FUNCTION(tovak2c, 0xd7a0, beacon_lamp_create, () -> void) {
    charge(ctx, 50);
    const game_object o = current(ctx);
    const beacon_lamp_block b(ctx, o.private_block());
    const u8 variant = entity_record(ctx, o.entity()).variant();
    // Only variants 0 and 1 have a colour ramp; any other lamp stays black.
    const bool coloured = variant < variant_count;
    // Kept in the block because the animation scales the light from these values on every frame.
    for (u32 c = 0; c < 3; ++c) b.set_colour(c, coloured ? colours[variant][c] : 0);
    const u32 mesh = tovak2c_object_mesh(ctx, o, lamp_mesh, "tovak2c beacon lamp");
    b.set_mesh(mesh);
    if (!coloured) {
        if (no_ramp_note.first())
            log_printf("tovak2c beacon lamp: variant %u has no colour ramp; the lamp stays black\n", variant);
    } else if (mesh != 0) {
        const colour_keys ramp(ctx, at(ramps[variant]));
        // The ramp is built before the mesh gets its table, and only if there is a mesh to use it.
        call<colour_ramp_build>(ctx, ramp);
        mesh_instance(ctx, mesh).set_colour_table(ramp.table());
    }
    {
        guest_frame_of<light_frame> f(ctx);
        // Shifting by 5 turns a component of 240 into 7680; even 255 gives 8160, which fits the
        // signed 16 bits.
        for (u32 c = 0; c < 3; ++c) f->set_rgb(c, (s16)(b.colour(c) << light_scale_shift));
        b.set_light(call<light_point_create>(ctx, o.placement().at, f->colour(), (u32)light_radius, light_priority));
    }
    if (mesh != 0) mesh_instance(ctx, mesh).set_depth_bias(depth_bias);
    b.set_sound_started(0);
    b.set_half(0);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xd8d4, beacon_lamp_cleanup, () -> void) {
    charge(ctx, 8);
    const beacon_lamp_block b(ctx, current(ctx).private_block());
    call<mesh_instance_release_chain>(ctx, b.mesh());
    // Takes the address of the block's light word, not the handle stored in it.
    call<draw_node_free>(ctx, handle_slot(ctx, b.light_address()), 1u);
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xd918, beacon_lamp_update, () -> void) {
    charge(ctx, 8);
    const game_object o = current(ctx);
    const beacon_lamp_block b(ctx, o.private_block());
    // Counts down to 0 and stays there. The step comes before the drawing, so a timer of 960 is
    // first drawn as 959.
    if (b.timer() != 0) b.set_timer((u16)(b.timer() - 1));
    // Called at 0 too: that is the call which draws the lamp dark after the pulse has run out or
    // message 1 has come.
    call<beacon_lamp_animate>(ctx, o.at, (u32)b.timer());
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xd9b0, beacon_lamp_animate, (u32 object, u32 timer) -> void) {
    charge(ctx, 90);
    const beacon_lamp_block b(ctx, game_object(ctx, object).private_block());
    // The timer falls, so o runs from 95 down to 0 in each period. w climbs from 0 to 4096 at o =
    // 48 and falls back: o = 95 gives 1 * 4096 / 48 = 85, o = 24 gives 2048.
    const u32 o = guest_udiv(timer, period).rem;
    const u32 half = o <= half_period ? 0 : 1;
    const s32 w = (s32)((half == 0 ? o : period - o) * (u32)wave_top / half_period);
    // Crossing into the other half clears the sound flag, and the end of this function then starts
    // the sequence again.
    if (half != b.half()) {
        b.set_half(half);
        b.set_sound_started(0);
    }
    // The brightness f peaks in the middle of the wave, not at its top. w = 2048 gives distance 0
    // and f = 256; w = 1024 gives e = 192 and f = 64; w = 0 or 4096 gives e = 384, cut off to f =
    // 0. A timer of 0 has w = 0 and is therefore dark.
    const s32 distance = 2048 - w < 0 ? w - 2048 : 2048 - w;
    const s32 e = distance * 768 / 4096;
    const s32 f = e <= brightness_top ? brightness_top - e : 0;
    const world_material m(ctx, guest_read32(ctx, texture_slot_table(ctx) + 4 * material_entry));
    // Travel of the ten-line window inside the texture. With a height of 42 it is 32 lines at w =
    // 4096 and 16 at w = 2048.
    const s32 d = ((s32)m.height() - window_height) * w >> 12;
    // The first half moves down from the top of the texture, the second up from its bottom corner.
    // There i lies above h, so the window is shown upside down.
    const s32 h = half == 0 ? m.page_y() + d : m.corner2_v() - d;
    const s32 i = half == 0 ? h + window_height : h - window_height;
    if (b.mesh() != 0) {
        const mesh_primitive p(ctx, mesh_instance(ctx, b.mesh()).primitives());
        p.set_colour_lookup(m.clut());
        // The mesh keeps its own bits under page_kept; the rest of the page byte comes from the
        // material.
        p.set_page_byte((u8)(((u8)m.page() & ~page_kept) | (p.page_byte() & page_kept)));
        for (u32 c = 0; c < 4; ++c) {
            p.set_uv(2 * c, (u8)m.corner_uv(c));  // the corner's u
            p.set_uv(2 * c + 1, (u8)(c < 2 ? h : i));
            // Brings 0 to 256 down to an index from 0 to 32 in the colour table.
            p.set_colour_index(c, (s16)(f / 8));
        }
    }
    if (b.light() != 0) {
        const point_light light(ctx, b.light());
        // At f = 256 a component of 240 becomes 15360, twice the 7680 the light was created with.
        for (u32 c = 0; c < 3; ++c) light.set_colour(c, (s16)((b.colour(c) * f) >> 2));
    }
    // At rest the flag is cleared, so the next pulse starts its sound on its first frame.
    if (timer == 0) {
        b.set_sound_started(0);
    } else if (b.sound_started() == 0) {
        call<sound_sequence_start>(ctx, at(sound_sequence));
        b.set_sound_started(1);
    }
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xd964, beacon_lamp_message,
                       (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {
    charge(ctx, 8);
    (void)entity, (void)argument;
    if (object == 0 || (message != 0 && message != 1)) return 0;
    // Message 0 in the middle of a pulse starts the full 960 frames again. The timer is all that
    // changes here; the next update draws the result.
    beacon_lamp_block(ctx, game_object(ctx, object).private_block()).set_timer(message == 0 ? pulse_frames : 0);
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xdc34, link_switch_create, () -> void) {
    charge(ctx, 30);
    const game_object o = current(ctx);
    const actor_record a(ctx, o.actor());
    a.set_reg(balance_reg, 0);
    s32 links = 0;
    // Counted once at creation; a link word changed later does not alter the stored number.
    links_each(ctx, [&](const entity_record&) { ++links; });
    a.set_reg(links_reg, links);
    tovak2c_usable_mesh_make(ctx, o, switch_mesh, "tovak2c link switch");
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xdd28, link_switch_cleanup, () -> void) {
    charge(ctx, 8);
    tovak2c_usable_mesh_release(ctx, current(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xdd68, link_switch_message,
                       (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {
    charge(ctx, 10);
    (void)argument;
    // Works without a live object by reading the entity's flags instead. The answer is the bit
    // itself, 0x10 or 0, so callers should test for nonzero.
    if (message == 2) return (object != 0 ? game_object(ctx, object).flags_a() : entity.flags()) & off_bit;
    if ((message != 0 && message != 1) || object == 0) return 0;
    const actor_record a(ctx, game_object(ctx, object).actor());
    // Adding 0xffffffff in unsigned arithmetic subtracts 1: a balance of 3 becomes 2, and 0
    // becomes -1.
    a.set_reg(balance_reg, (s32)((u32)a.reg(balance_reg) + (message == 0 ? 1u : 0xffffffffu)));
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xde0c, link_switch_used, () -> u32) {
    charge(ctx, 5);
    return tovak2c_usable_point_used(ctx, current(ctx));
}

GUEST_OVERLAY_FUNCTION(tovak2c, 0xde2c, link_switch_fire, () -> void) {
    charge(ctx, 20);
    // Sends to every linked entity without looking at the balance or the stored number of links.
    // For a beacon lamp message 1 means dark.
    links_each(ctx, [&](const entity_record& e) { call<object_send_message>(ctx, e.id(), 1u, 0u); });
}
