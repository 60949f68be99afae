// The gun machine's set-up with its emitters and shells, its clean-up, and
// the event handler that relays the machine's hits to its parts.
#include "game/kernel/draw_lists.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/overlays/gun_machine/gun_machine.h"
#include "game/overlays/gun_machine/gun_machine_internal.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/handle_slot.h"
#include "game/records/hud_gauge.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/particle_group.h"
#include "game/records/point_light.h"
#include "game/records/render_view.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/sound_definition.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace gun_machine_detail;
namespace gm = gun_machine;
namespace bits = gun_machine_bits;

namespace {

// A colour for light_point_create.
struct colour_frame : guest_record {
    static constexpr u32 record_size = 24;
    // The colour sub-record and the rgb array both start at offset 16, so writing rgb fills in the
    // record that colour() hands to light_point_create.
    GUEST_SUBRECORD(light_colour, colour, 16);
    GUEST_ARRAY(s16, rgb, 16, 3);
    using guest_record::guest_record;
};

// The two edge vectors of an emitter's face.
struct edges_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    // The vectors start 12 bytes apart, room for three 32-bit components each. The width matters
    // because the difference of two s16 coordinates can need 17 bits: 30000 - (-30000) is 60000.
    GUEST_SUBRECORD(long_vector, first, 16);
    GUEST_SUBRECORD(long_vector, second, 28);
    using guest_record::guest_record;
};

// A light of `radius` on `matrix`, off; 0 when none could be made.
u32 light_made_off(guest_context& ctx, u32 matrix, const s16 (&rgb)[3], u32 radius) {
    guest_frame_of<colour_frame> frame(ctx);
    for (u32 k = 0; k < colour_frame::rgb_count; ++k) frame->set_rgb(k, rgb[k]);
    const u32 light = call<light_point_create>(ctx, matrix, frame->colour(), radius, gm::light_priority);
    if (light == 0) {
        log_printf("gun machine: no light\n");
        return 0;
    }
    // The light is switched off through its draw node straight after creation, so it stays dark
    // until other code clears the flag.
    const draw_node node = point_light(ctx, light).node();
    node.set_flags(node.flags() | gm::light_off);
    return light;
}

// A particle group from `templ`, hidden; 0 when none could be made.
u32 hidden_group_made(guest_context& ctx, u32 templ, u32 matrix, u32 point) {
    // A failed creation comes back as 0 and is stored as such; release_group skips a zero slot, so
    // set-up can carry on without the group.
    const u32 g = call<particle_group_create>(ctx, particle_template(ctx, templ), matrix, point);
    if (g == 0) {
        log_printf("gun machine: no particle group from %08x\n", templ);
        return 0;
    }
    const particle_group group(ctx, g);
    group.set_flags(group.flags() | gm::hidden_group);
    return g;
}

// A model vertex of the machine, s16 x, y, z.
short_vector model_vertex(guest_context& ctx, const skeleton_record& s, u32 n) {
    return short_vector(ctx, s.model_header() + short_vector::record_size * n);
}

// The value is cut to 16 bits before the arithmetic shift, so a sum must fit s16 to be halved
// correctly. Odd negatives round downwards: half(-3) is -2, where a division would give -1.
s16 half(s32 v) { return (s16)((s16)v >> 1); }

// The argument is the address of the slot that holds the group, not the group itself. Zeroing the
// slot after the destroy makes a second release do nothing.
void release_group(guest_context& ctx, u32 word) {
    const u32 g = guest_read32(ctx, word);
    if (g == 0) return;
    call<particle_group_destroy>(ctx, particle_group(ctx, g));
    guest_write32(ctx, word, 0);
}

// This too takes a slot address, but the slot itself is handed on to draw_node_free as a handle;
// nothing here writes to it.
void release_light(guest_context& ctx, u32 word) {
    if (guest_read32(ctx, word) != 0) call<draw_node_free>(ctx, handle_slot(ctx, word), 0u);
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------

void gun_machine_setup(guest_context& ctx, const gun_machine_layout& l) {
    charge(ctx, 60);
    const gun_machine_block b = machine_block(ctx);
    // This replaces the whole flag word, so flags left from earlier use of the block are dropped.
    b.set_flags(bits::at_start);
    for (u32 i = 0; i < gun_machine_block::part_count; ++i) {
        b.set_track(i, call<object_send_message>(ctx, (s32)gm::track_owner, gm::track_message,
                                                 gm::first_track_argument + i));
        const gun_machine_part p = b.part(i);
        p.set_id((s32)guest_read32(ctx, l.image.address(l.part_ids + 4 * i)));
        // The state starts as the part's own index, so no two parts begin in the same state. A
        // nonzero object word is what the hit relay counts as a live part, so a part becomes a
        // possible target from here on.
        p.set_state(i);
        p.set_object(1);
        p.set_destroyed(0);
    }
    b.set_state(gm::state_choose);
    // The order of the table differs from what the setters suggest: entry 2 is the far range while
    // moving and entry 3 the plain far range.
    b.set_near_range(gm::wide_ranges[0]);
    b.set_near_range_held(gm::wide_ranges[1]);
    b.set_far_range_moving(gm::wide_ranges[2]);
    b.set_far_range(gm::wide_ranges[3]);
    b.set_obstacle_frames(-1);
    for (u32 i = 0; i < 2; ++i) b.set_flash_group(i, hidden_group_made(ctx, l.image.address(l.flash_template), 0, 0));
    call<gun_machine_emitters_setup_tovak4e>(ctx);
    for (u32 i = 0; i < 2; ++i)
        b.set_beam_end_group(i, hidden_group_made(ctx, l.image.address(l.beam_end_template), 0, 0));
    call<gun_machine_shells_setup_tovak4e>(ctx);

    // The full scale is a signed halfword 32 bytes into the gauge scale data, and both gauges get
    // the same weight.
    const s32 full_scale = (s16)guest_read16(ctx, l.image.address(l.gauge_scale + 32));
    for (u32 k = 0; k < 2; ++k) {
        const hud_gauge g(ctx, gauge_top + hud_gauge::record_size * gm::gauge_elements[k]);
        // The gauge is given the address of the part's values inside the machine's block, not a
        // copy of the numbers. Both gauges are filled in before the loop below opens their
        // elements.
        g.set_values(b.gauge_address(gm::gauged_parts[k]));
        g.set_weight(full_scale);
    }
    for (u32 e : gm::gauge_elements) call<hud_element_open>(ctx, (s16)e);
    // The clean-up passes these two and the beam sound to held_sound_stop, so they need a defined
    // start value. The beam sound gets its -1 in the emitters' set-up.
    b.set_sound(-1);
    b.set_healing_sound(-1);
    b.set_cooldown(gm::first_cooldown);
}

// Two emitters on faces of the model (vertices A, B, C): a direction (the
// face normal, the second one reversed), a point between the three, a group
// on bone 3 and a light, off.
void gun_machine_emitters_setup(guest_context& ctx, const gun_machine_layout& l) {
    charge(ctx, 40);
    const gun_machine_block b = machine_block(ctx);
    const skeleton_record s = machine_skeleton(ctx);
    // This is the address of the bone's world matrix, taken once because both emitter groups are
    // created on the same bone.
    const u32 bone = skeleton_bone(s, gm::model_bone).world().at;
    for (u32 k = 0; k < gun_machine_block::emitters; ++k) {
        const short_vector a = model_vertex(ctx, s, gm::emitter_vertices[k][0]);
        const short_vector v1 = model_vertex(ctx, s, gm::emitter_vertices[k][1]);
        const short_vector v2 = model_vertex(ctx, s, gm::emitter_vertices[k][2]);
        const long_vector normal = b.normal(k);
        {
            // The edges are only needed for the cross product, so their frame is scoped to end
            // before the normal is scaled.
            guest_frame_of<edges_frame> frame(ctx);
            for (u32 i = 0; i < 3; ++i) {
                frame->first().set_v(i, (s32)v1.v(i) - a.v(i));
                frame->second().set_v(i, (s32)v2.v(i) - a.v(i));
            }
            // Swapping the operands of a cross product flips its sign. Edges (1,0,0) and (0,1,0)
            // give (0,0,1) in this order and (0,0,-1) in the other, which is how the second
            // emitter gets its reversed direction.
            if (k == 0)
                call<vector_cross_product_raw>(ctx, frame->first(), frame->second(), normal);
            else
                call<vector_cross_product_raw>(ctx, frame->second(), frame->first(), normal);
        }
        // Source and destination are the same vector in the block, so the raw product is replaced
        // by the normalised direction, which stays there after set-up.
        call<vector_normalize_scaled>(ctx, normal, normal);
        // Both passes write the same three halfwords, so the group has to be made further down in
        // the same pass, while they hold its own direction. The shift is unsigned, but the low 16
        // bits match a signed one for shifts up to 16: a product of -4096 shifted by 4 ends as
        // 0xff00, which is -256.
        for (u32 i = 0; i < 3; ++i)
            guest_write16(ctx, l.image.address(l.emission + 16 + 2 * i),
                          (u16)((u32)(normal.v(i) * gm::emission_scale) >> gm::emission_shift));

        const short_vector point = b.point(k);
        // Halving twice gives A and B a quarter of the weight each and C one half, so this is not
        // the centroid. Coordinates 100, 200 and 400 give 150 and then 275, while their mean would
        // be 233.
        for (u32 i = 0; i < 3; ++i) point.set_v(i, half((s16)half((s32)a.v(i) + v1.v(i)) + v2.v(i)));
        b.set_emitter_group(k, hidden_group_made(ctx, l.image.address(l.emitter_template), bone, point.at));

        // The light is created on a matrix inside the machine's block, and only the rotation is
        // set here.
        const gte_matrix m = b.light_matrix(k);
        m.set_rotation_identity();
        b.set_light(k, light_made_off(ctx, m.at, gm::emitter_colour, gm::emitter_light_radius));
    }
    b.set_beam_sound(-1);
}

// Each shell: its flight cleared, five meshes (shell, two trails, two blast
// meshes), hidden in the level view, and a light on the first trail, off.
void gun_machine_shells_setup(guest_context& ctx, const gun_machine_layout& l) {
    charge(ctx, 40);
    const gun_machine_block b = machine_block(ctx);
    const render_view view(ctx, main_view(ctx));
    for (u32 r = 0; r < gun_machine_block::shell_count; ++r) {
        // The handles in the record are overwritten without being released, so a second set-up
        // needs gun_machine_shells_release to run first.
        const gun_shell_record shell = b.shell(r);
        shell.set_active(0);
        shell.set_phase(0);
        for (u32 i = 0; i < 3; ++i) shell.set_velocity(i, 0);
        for (u32 i = 0; i < 3; ++i) shell.end_point().set_v(i, 0);
        // The order is fixed by the code below: the first flight_meshes entries go to the flight
        // slots, the others to the blast slots, and entry 1 is the trail that carries the light.
        const u32 assets[5] = {l.shell_asset, l.trail_asset, l.trail_asset, l.blast_asset, l.blast_asset};
        u32 made[5];
        for (u32 i = 0; i < 5; ++i) {
            made[i] = call<mesh_instance_from_asset>(ctx, l.image.address(assets[i]), 0u);
            // A mesh that could not be made is logged and stored as 0. The flight, blast and
            // release code test for that, so a shell works with some of its meshes absent.
            if (made[i] == 0) {
                log_printf("gun machine: no shell mesh from %08x\n", l.image.address(assets[i]));
            } else {
                const mesh_instance m(ctx, made[i]);
                m.set_depth_bias(gm::mesh_depth_bias);
                call<mesh_instance_attach>(ctx, m, view, 0);
                // The mesh is attached to the view once and then shown or hidden by this flag
                // alone; firing a shell needs no new meshes.
                m.set_flags(m.flags() | mesh_instance_bits::hidden);
            }
            if (i < gun_shell_record::flight_meshes)
                shell.set_flight_mesh(i, made[i]);
            else
                shell.set_blast_mesh(i - gun_shell_record::flight_meshes, made[i]);
        }
        // The light follows the first trail's transform; a trail without one
        // gets no light.
        const u32 place = made[1] != 0 ? mesh_instance(ctx, made[1]).placement() : 0;
        if (place == 0) {
            log_printf("gun machine: shell %u has no light\n", r);
            shell.set_light(0);
        } else {
            shell.set_light(light_made_off(ctx, place, gm::shell_colour, gm::shell_light_radius));
        }
    }
}

// ---- Clean-up -----------------------------------------------------------------------

void gun_machine_cleanup(guest_context& ctx) {
    charge(ctx, 40);
    // Everything is reached through the current object's block, so the machine must still be the
    // current object and its block intact when this runs.
    const gun_machine_block b = machine_block(ctx);
    for (u32 i = 0; i < 2; ++i) release_group(ctx, b.flash_group_address(i));
    for (u32 i = 0; i < 2; ++i) release_group(ctx, b.emitter_group_address(i));
    for (u32 i = 0; i < 2; ++i) release_group(ctx, b.beam_end_group_address(i));
    call<gun_machine_shells_release_tovak4e>(ctx);
    for (u32 i = 0; i < 2; ++i) release_light(ctx, b.light_address(i));
    for (u32 e : gm::gauge_elements) call<hud_element_close>(ctx, (s16)e);
    held_sound_stop(ctx, b.beam_sound());
    held_sound_stop(ctx, b.sound());
    held_sound_stop(ctx, b.healing_sound());
}

void gun_machine_shells_release(guest_context& ctx) {
    charge(ctx, 20);
    const gun_machine_block b = machine_block(ctx);
    for (u32 r = 0; r < gun_machine_block::shell_count; ++r) {
        const gun_shell_record shell = b.shell(r);
        // Each mesh slot is cleared after its release, so a repeated call finds nothing to
        // release.
        for (u32 i = 0; i < gun_shell_record::flight_meshes; ++i)
            if (const u32 m = shell.flight_mesh(i)) {
                call<mesh_instance_release_chain>(ctx, m);
                shell.set_flight_mesh(i, 0);
            }
        for (u32 i = 0; i < gun_shell_record::blast_meshes; ++i)
            if (const u32 m = shell.blast_mesh(i)) {
                call<mesh_instance_release_chain>(ctx, m);
                shell.set_blast_mesh(i, 0);
            }
        release_light(ctx, shell.light_address());
    }
}

// ---- Hit relay ----------------------------------------------------------------------

// A hit on the machine goes on to a random live part at half its amount,
// from the player (damage class 3 arrives as class 2); a sound now and then.
void gun_machine_hit_relay(guest_context& ctx, const gun_machine_layout& l, const object_event& event) {
    charge(ctx, 40);
    // Events of other types get the default handling and leave the block untouched.
    if (event.type() != event_type::hit) {
        call<object_event_default>(ctx, event);
        return;
    }
    const gun_machine_block b = machine_block(ctx);
    // The flag is set before a part is chosen, so it records the hit even when no part can take
    // it.
    b.set_bits(bits::hit);
    u32 live[gun_machine_block::part_count], count = 0;
    for (u32 i = 0; i < gun_machine_block::part_count; ++i)
        if (b.part(i).object() != 0) live[count++] = i;
    // Leaving here also keeps the remainder below from dividing by zero.
    if (count == 0) return;
    // The remainder indexes the packed list of live parts, not the parts themselves. With parts 0
    // and 2 live and a random value of 7, 7 mod 2 is 1, which picks part 2.
    const u32 chosen = live[guest_udiv(game_random_next(ctx), count).rem];
    // The block holds only the part's id, so the object is looked up for each hit; when the lookup
    // finds none, the hit is dropped.
    const u32 part = gun_machine_part_lookup(ctx, b.part(chosen).id());
    if (part == 0) return;

    const damage_message m = hit_damage_message(ctx);
    m.set_flags(event.hit_flags());
    m.set_damage_class((u8)event.value_high());
    m.set_info(event.info());
    // The top four bits of the value are the class and the rest is the amount.
    u32 cls = (event.value() >> 12) & 0xf;
    if (cls == gm::relayed_class_from) cls = gm::relayed_class_to;
    // The shift moves the lowest class bit into bit 11, and the mask 0x7ff removes it before the
    // class is put back. For 0x1065, class 1 with amount 101, the shift gives 0x832, the mask
    // 0x032, and the result is 0x1032: class 1 with amount 50.
    m.set_damage((u16)(cls << 12 | ((event.value() >> 1) & 0x7ff)));
    call<object_post_hit>(ctx, player_object(ctx), game_object(ctx, part), m);

    // The cooldown limits only the sound; the hit has already been posted by now.
    if (b.cooldown() > 0) return;
    const u32 pick = game_random_next(ctx) & 1;
    call<sound_play>(ctx, l.image.address(l.hit_sounds + sound_definition::record_size * pick), 0u,
                     machine(ctx).position_address(0), 0u, 0);
    // Two draws of 0 to 3 add up to a cooldown of 0 to 6, with 3 the most frequent at 4 cases in
    // 16. A sum of 0 lets the very next hit sound again.
    const u32 first = game_random_next(ctx) & 3;
    const u32 second = game_random_next(ctx) & 3;
    b.set_cooldown((s32)(first + second));
}

// ---- Rows ---------------------------------------------------------------------------

GUEST_OVERLAY_FUNCTION(tovak4e, 0xf98, gun_machine_setup_tovak4e, () -> void) {
    // The wrappers bind the shared routines to the layout of one image. The set-up and clean-up
    // above call the tovak4e wrappers by name, so another image needs more than a layout of its
    // own.
    gun_machine_setup(ctx, gun_machine_in_tovak4e);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x5a8c, gun_machine_emitters_setup_tovak4e, () -> void) {
    gun_machine_emitters_setup(ctx, gun_machine_in_tovak4e);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x6d4c, gun_machine_shells_setup_tovak4e, () -> void) {
    gun_machine_shells_setup(ctx, gun_machine_in_tovak4e);
}
// The clean-up takes no layout because it works only from handles kept in the block.
GUEST_OVERLAY_FUNCTION(tovak4e, 0x11b0, gun_machine_cleanup_tovak4e, () -> void) { gun_machine_cleanup(ctx); }
GUEST_OVERLAY_FUNCTION(tovak4e, 0x6f8c, gun_machine_shells_release_tovak4e, () -> void) {
    gun_machine_shells_release(ctx);
}
GUEST_OVERLAY_FUNCTION(tovak4e, 0x5390, gun_machine_hit_relay_tovak4e, (object_event event) -> void) {
    gun_machine_hit_relay(ctx, gun_machine_in_tovak4e, event);
}
