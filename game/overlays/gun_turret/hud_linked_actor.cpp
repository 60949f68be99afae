// The gun turret's routines: set-up, release, pose and queries, the per-frame
// update with its manning handshake, the gunner's aiming, the firing step
// with its tracers, and the barrel mesh conversion.
#include "game/overlays/gun_turret/hud_linked_actor.h"

#include <algorithm>

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/hud/hud.h"
#include "game/declarations/main/hud/target.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/blade_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/collision_result.h"
#include "game/records/damage_message.h"
#include "game/records/gte_matrix.h"
#include "game/records/model_instance.h"
#include "game/records/object_lookup_frame.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace hud_linked_actor;

namespace {

// MIPS register numbers: the barrel conversion writes its centre offsets straight into these
// registers, because the builder it calls reads them there and not from its argument list.
enum : int { reg_t3 = 11, reg_t4 = 12, reg_t5 = 13 };
constexpr u32 smoke_hidden = 0x200000;   // particle group flags +12
// The message handler sets this bit in either of the two words, but track and sweep test just the
// object's own flags A.
constexpr u32 held_still = 0x10;         // flags A of the object / +40 of its entity record
constexpr u32 fire_decided = 0x4000000;  // flags E
constexpr u32 object_walk_limit = 4096;  // a longer live list is broken

// The turret is whatever object is current at the moment of the call, so a routine that goes
// through here must run while the turret is the current object.
game_object turret(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
hud_linked_actor_block block_of(guest_context& ctx, const game_object& o) {
    return hud_linked_actor_block(ctx, o.private_block());
}
skeleton_record skeleton_of(guest_context& ctx, const game_object& o) {
    return skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton());
}
u32 flags_at(guest_context& ctx, u32 address) { return guest_read32(ctx, address); }
void set_flags_at(guest_context& ctx, u32 address, u32 v) { guest_write32(ctx, address, v); }

// Entity limit in degrees to a 12-bit angle: the product wraps in 32 bits.
s32 degrees_to_angle(u32 degrees) { return (s32)((degrees * 4096u) / 360u); }

// A point (s16 x, y, z) through a bone's world matrix on the coprocessor.
void bone_point(guest_context& ctx, const gte_matrix& m, u32 vxy, u32 vz, const short_vector& out) {
    // This overwrites the coprocessor's rotation and translation and does not put them back, so a
    // caller that needs its own matrix there must load it again afterwards.
    gte_set_rotation(ctx, m);
    gte_set_translation(ctx, m);
    // x sits in the low half of this word and y in the high half; a word of 0 with a distance in
    // vz therefore means a point straight out on the bone's z axis.
    gte_write_data(ctx, gte_vxy0, vxy);
    gte_write_data(ctx, gte_vz0, vz);
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    for (u32 i = 0; i < 3; ++i) out.set_v(i, (s16)gte_read_data(ctx, gte_ir1 + (int)i));
}

// The end of a 6000-unit ray along a rotation's z axis from `start`.
void ray_end(const gte_matrix& m, const short_vector& start, const short_vector& end) {
    // Elements 2, 5 and 8 are the third column, which is the direction of the z axis in world
    // space. The product is formed in 32 bits before the shift, so a full component of 4096 moves
    // the end by 16 times ray_scale.
    for (u32 i = 0; i < 3; ++i) end.set_v(i, (s16)(start.v(i) + ((s32)m.m(3 * i + 2) * ray_scale >> 8)));
}

void set_group_hidden(guest_context& ctx, u32 group, bool hidden) {
    // Group 0 is what create stores when no smoke could be made, so callers pass the field without
    // testing it first.
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(hidden ? g.flags() | smoke_hidden : g.flags() & ~smoke_hidden);
}

// The controller object: by id when the block names one (live objects only),
// else the first object of the live list whose entity type is 20.
u32 find_controller(guest_context& ctx, const hud_linked_actor_block& p) {
    // Create leaves the id at 0, which selects the list walk below. With an id, the lookup's
    // answer counts only when the kind comes back as 1, so a find of another kind is treated as no
    // controller.
    if (p.controller_id() != 0) {
        guest_frame_of<object_lookup_frame> frame(ctx);
        frame->set_kind(0);
        const u32 found = call<object_lookup>(ctx, p.controller_id(), 0u, frame->kind_address());
        return frame->kind() == 1 ? found : 0;
    }
    // The list is circular and the sentinel is its head, not an object. An empty list has the
    // sentinel as its own successor, so the loop ends at once and the result is 0.
    const u32 sentinel = object_list.address;
    u32 walked = 0;
    for (u32 it = game_object(ctx, sentinel).next(); it != sentinel; it = game_object(ctx, it).next()) {
        if (++walked > object_walk_limit) {
            log_printf("gun turret: the object list does not close; no controller\n");
            return 0;
        }
        if (entity_record(ctx, game_object(ctx, it).entity()).type() == controller_type) return it;
    }
    return 0;
}

// Every word of the block, for a value pointer that may point into it.
bool points_into(u32 address, const hud_linked_actor_block& p) {
    return address >= p.at && address < p.at + hud_linked_actor_block::record_size;
}

}  // namespace

// ---- Set-up, release, handlers ---------------------------------------------------

void hud_linked_actor_create(guest_context& ctx, const hud_linked_actor_layout& l) {
    // Order matters in the set-up: the limits come first because the starting angles are derived
    // from them at the end, and the skeleton must be read before the smoke, the bones and the
    // barrel mesh that hang on it.
    const game_object o = turret(ctx);
    const hud_linked_actor_block p = block_of(ctx, o);
    const hud_linked_actor_entity e(ctx, o.entity());
    // The entity gives the low limits as positive degrees and they are negated here, so the range
    // runs from negative to positive around the rest facing. For example 45 degrees low and 90
    // degrees high become -512 and 1024.
    p.set_yaw_low((s16)(0 - degrees_to_angle(e.yaw_low_degrees())));
    p.set_yaw_high((s16)degrees_to_angle(e.yaw_high_degrees()));
    p.set_pitch_high((s16)degrees_to_angle(e.pitch_high_degrees()));
    p.set_pitch_low((s16)(0 - degrees_to_angle(e.pitch_low_degrees())));

    const skeleton_record s = skeleton_of(ctx, o);
    const particle_template smoke(ctx, l.image.address(l.smoke_template));
    // The address of the bone's world matrix is handed over, not a copy of it, and the two smoke
    // points lie at fixed offsets in the model header.
    const u32 pitch_matrix = skeleton_bone(s, pitch_bone).world().at;
    p.set_smoke_a(call<particle_group_create>(ctx, smoke, pitch_matrix, s.model_header() + smoke_point_a));
    p.set_smoke_b(call<particle_group_create>(ctx, smoke, pitch_matrix, s.model_header() + smoke_point_b));
    for (u32 g : {p.smoke_a(), p.smoke_b()}) {
        if (g == 0) log_printf("gun turret: no smoke group; the turret will not smoke there\n");
        // A new turret is cold, so its smoke starts hidden; update shows it when there is heat
        // left and no fire request.
        set_group_hidden(ctx, g, true);
    }

    // The bone addresses are kept in the block so that pose and the reticle code can reach them
    // without going through the skeleton again.
    p.set_yaw_bone(skeleton_bone(s, yaw_bone).at);
    p.set_pitch_bone(skeleton_bone(s, pitch_bone).at);
    p.set_barrel_bone(skeleton_bone(s, barrel_bone).at);
    for (u32 b : {p.yaw_bone(), p.pitch_bone(), p.barrel_bone()}) {
        const bone_record r(ctx, b);
        // The flag is put on exactly the three bones whose local matrices pose writes.
        r.set_flags(r.flags() | bone_posed);
    }
    p.set_roll(0), p.set_spin(0), p.set_shot_reference(0), p.set_heat(0);
    p.set_flags(0);
    p.set_controller_id(0);

    const u32 mesh = call<mesh_instance_from_asset>(ctx, l.image.address(l.barrel_asset),
                                                    skeleton_bone(s, barrel_bone).world().at);
    p.set_barrel_mesh(mesh);
    if (mesh != 0) {
        // 4096 is the value for cold barrels; update lowers it toward 2048 as the heat rises.
        mesh_instance(ctx, mesh).set_fade(4096);
        call<mesh_instance_attach>(ctx, mesh_instance(ctx, mesh), render_view(ctx, main_view(ctx)), 0);
    } else {
        log_printf("gun turret: no barrel mesh; the barrels will not show their heat\n");
    }

    // Slot 1 means that the next shot uses shot_sound_a, and slot 0 that it uses shot_sound_b.
    p.set_next_shot_slot(1);
    // -1 stands for no sound playing; update tests the loop sound against it before it sets a
    // pitch.
    p.set_loop_sound(-1), p.set_shot_sound_a(-1), p.set_shot_sound_b(-1);
    p.set_loop_pitch(loop_pitch_start);
    p.set_scope_value(4096);
    p.set_fire_request(0);
    p.set_word_92(0);
    // The turret starts in the middle of its range: limits of -512 and 1024 give 512 >> 1, a yaw
    // of 256. The mask folds the result into 0 to 4095.
    p.set_yaw((s16)((((s32)p.yaw_low() + (s32)p.yaw_high()) >> 1) & 0xfff));
    p.set_pitch((s16)((((s32)p.pitch_high() + (s32)p.pitch_low()) >> 1) & 0xfff));
}

void hud_linked_actor_release(guest_context& ctx, const hud_linked_actor_layout&) {
    const hud_linked_actor_block p = block_of(ctx, turret(ctx));
    // A released turret must not stay the value of HUD element 8.
    if (p.flags() & turret_bits::player) call<hud_element_close>(ctx, (s16)heat_element);
    // The pointer is cleared only if it lies inside this block, so a value that something else has
    // placed in element 8 since then is left alone.
    if (points_into(hud_element8_value(ctx), p)) hud_element8_value.set(ctx, 0);
    held_sound_stop(ctx, p.loop_sound());
    // Either group may be 0 if create could not make it, and then there is nothing to destroy.
    if (p.smoke_a() != 0) call<particle_group_destroy>(ctx, particle_group(ctx, p.smoke_a()));
    if (p.smoke_b() != 0) call<particle_group_destroy>(ctx, particle_group(ctx, p.smoke_b()));
    if (p.barrel_mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, p.barrel_mesh());
        p.set_barrel_mesh(0);
    }
}

void hud_linked_actor_event(guest_context& ctx, const hud_linked_actor_layout&, const object_event& e) {
    call<object_event_default>(ctx, e);
}

// Works on the object and entity passed in, not on the current object. Message 0 sets the
// held-still bit, 1 clears it and 2 asks for it; other messages return 0 and change nothing.
u32 hud_linked_actor_message(guest_context& ctx, const hud_linked_actor_layout&, const entity_record& entity,
                             u32 object, s32 message) {
    // Without a live object the bit goes into the entity record instead, so the messages also work
    // when no object is given.
    const u32 word = object != 0 ? game_object(ctx, object).flags_a_address() : entity.flags_address();
    switch (message) {
        case 0:
            guest_write32(ctx, word, guest_read32(ctx, word) | held_still);
            return 1;
        case 1:
            guest_write32(ctx, word, guest_read32(ctx, word) & ~held_still);
            return 1;
        case 2:
            // The answer is the bit itself, 16 or 0, so callers should test it for non-zero and
            // not compare it with 1.
            return guest_read32(ctx, word) & held_still;
        default:
            return 0;
    }
}

// Stack frame for the facing calculation. The fields start at offset 16 because, under the MIPS
// calling convention, a callee may save its four register arguments in the first 16 bytes of its
// caller's frame; the other frames here follow the same layout.
struct facing_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size;
    GUEST_SUBRECORD(long_vector, origin, 16);
    GUEST_SUBRECORD(long_vector, direction, 16 + long_vector::record_size);
    using guest_record::guest_record;
};

void hud_linked_actor_pose(guest_context& ctx, const hud_linked_actor_layout&) {
    // The animation is applied first so that the three rotations written below come after it and
    // are not overwritten by it.
    call<object_anim_apply_request>(ctx);
    const game_object o = turret(ctx);
    const hud_linked_actor_block p = block_of(ctx, o);
    // The rest facing is taken once and then kept, so a later turn of the object does not alter it
    // while the flag stays set. Acquire subtracts it to get angles that can be compared with the
    // limits.
    if ((p.flags() & turret_bits::facing_known) == 0) {
        guest_frame_of<facing_frame> frame(ctx);
        for (u32 i = 0; i < 3; ++i) {
            frame->origin().set_v(i, 0);
            // The direction is the z column of the object's rotation, scaled down to a point in
            // front of the origin: a full 4096 times 25, shifted right by 9, gives 200.
            frame->direction().set_v(i, ((s32)o.rotation(3 * i + 2) * 25) >> 9);
        }
        call<angles_toward_point>(ctx, frame->origin(), frame->direction(), p.base_facing(), 1u);
        p.set_flags(p.flags() | turret_bits::facing_known);
    }
    // The axes follow the bones and not the usual names: pitch turns its bone about y, yaw turns
    // its bone about x with the sign reversed, and roll turns the barrels about z. The tracking
    // code relies on this pairing and on that sign.
    call<rotation_about_y>(ctx, (u32)(s32)p.pitch(), bone_record(ctx, p.pitch_bone()).local());
    call<rotation_about_x>(ctx, (u32)(0 - (s32)p.yaw()), bone_record(ctx, p.yaw_bone()).local());
    call<rotation_about_z>(ctx, (u32)(s32)p.roll(), bone_record(ctx, p.barrel_bone()).local());
}

u32 hud_linked_actor_is_manned(guest_context& ctx, const hud_linked_actor_layout&) {
    // Either the gunner or the player counts as manning; the hold bit alone does not.
    return (block_of(ctx, turret(ctx)).flags() & (turret_bits::gunner | turret_bits::player)) != 0 ? 1 : 0;
}

u32 hud_linked_actor_is_cool(guest_context& ctx, const hud_linked_actor_layout&) {
    // The comparison is strict, so a heat equal to cool_below is not yet cool.
    return block_of(ctx, turret(ctx)).heat() < cool_below ? 1 : 0;
}

// ---- Per-frame update ------------------------------------------------------------

struct reticle_frame : guest_record {
    // The last 4 bytes round the frame up to 48, a multiple of 8, as the MIPS stack requires.
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size + long_vector::record_size + 4;
    GUEST_SUBRECORD(short_vector, aim, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    GUEST_SUBRECORD(long_vector, hit, 32);
    using guest_record::guest_record;
};

namespace {

// The player's reticle on the point the barrels aim at.
void place_reticle(guest_context& ctx, const game_object& o, const hud_linked_actor_block& p) {
    // At or above hot_heat the element shows the values 11 and 5 for three frames out of four and
    // falls back to 44 and 43 on the fourth, which makes it flicker. Below that heat it stays on
    // 44 and 43.
    const bool hot = p.heat() >= hot_heat && (game_frame_counter(ctx) & 3) != 3;
    hud_element8_display_a.set(ctx, hot ? 11 : 44);
    hud_element8_display_b.set(ctx, hot ? 5 : 43);
    const gte_matrix barrels = bone_record(ctx, p.barrel_bone()).world();
    const u16 distance = hud_linked_actor_model_data(ctx, skeleton_of(ctx, o).model_header()).aim_distance();
    guest_frame_of<reticle_frame> frame(ctx);
    // The ray starts at aim_distance along the barrels' z axis and not at the bone's origin, and
    // it continues along the same axis.
    bone_point(ctx, barrels, 0, distance, frame->aim());
    ray_end(barrels, frame->aim(), frame->end());
    const collision_result result = common_collision_result(ctx);
    // The collision result holds a point for this ray only when the query succeeds; on a miss the
    // reticle simply stays where it was last drawn.
    if (call<world_query>(ctx, frame->aim(), frame->end(), 0u, reticle_exclude, 1u, o.at, result) == 0) return;
    for (u32 i = 0; i < 3; ++i) frame->hit().set_v(i, result.point(i));
    // The screen position is written straight into the target lock's panel fields, the same ones
    // that serve_request fills with a starting place when the player takes over.
    call<world_point_to_screen>(ctx, frame->hit(), target_lock(ctx).panel_x_address());
}

// A waiting request of the controller: man for the gunner, for the player, or release.
void serve_request(guest_context& ctx, const hud_linked_actor_block& p, const turret_controller_block& c) {
    const u32 s = c.request();
    // The two low bits must equal the waiting pattern as a whole and not merely include it, so a
    // request with the neighbouring bit set is left untouched.
    if ((s & 3) != turret_request_bits::waiting) return;
    u32 flags = p.flags();
    // The gunner's bits are tested first and win if the player's bit is set as well. With none of
    // the three set, a waiting request means release.
    if (s & (turret_request_bits::gunner | turret_request_bits::gunner_hold)) {
        c.set_request(s & ~turret_request_bits::waiting);
        flags |= turret_bits::gunner;
        c.set_request(c.request() | turret_request_bits::answered);
        // Hold keeps the gunner on the turret when the target leaves the yaw limits; update checks
        // for it before it ends the manning.
        if (c.request() & turret_request_bits::gunner_hold) flags |= turret_bits::hold;
        p.set_flags(flags);
    } else if (s & turret_request_bits::player) {
        c.set_request(s & ~turret_request_bits::waiting);
        p.set_flags(flags | turret_bits::player);
        c.set_request(c.request() | turret_request_bits::answered);
        held_sound_start(ctx, p.loop_sound(), loop_sound);
        // Element 8 is given the address of the heat field and not its value, which is why release
        // has to take the pointer back before the block goes away.
        hud_element8_value.set(ctx, p.heat_address());
        call<hud_element_open>(ctx, (s16)heat_element);
        target_lock(ctx).set_panel_x(reticle_x);
        target_lock(ctx).set_panel_y(reticle_y);
    } else {
        if (flags & turret_bits::player) call<hud_element_close>(ctx, (s16)heat_element);
        // A release just loses its waiting bit; unlike the two manning branches it does not set
        // answered.
        c.set_request(c.request() & ~turret_request_bits::waiting);
        p.set_flags((p.flags() & ~(turret_bits::gunner | turret_bits::player)) | turret_bits::disengaged);
        p.set_disengage_mark(hud_linked_actor::disengage_mark);
        // A request left over here would get stuck: with nobody manning the turret, update does
        // not call fire to clear it, and update cools the barrels only while the request is 0.
        p.set_fire_request(0);
        held_sound_stop(ctx, p.loop_sound());
    }
}

}  // namespace

void hud_linked_actor_update(guest_context& ctx, const hud_linked_actor_layout& l) {
    const game_object o = turret(ctx);
    const hud_linked_actor_block p = block_of(ctx, o);
    // The smoke is hidden at the start of each update and shown again only in the cooling branch,
    // so it rises after a burst and not during it.
    set_group_hidden(ctx, p.smoke_a(), true);
    set_group_hidden(ctx, p.smoke_b(), true);
    // The request was set by the fire check before this update began. No request means a cooling
    // frame: heat drops by 1 and the barrels slow down, neither going below 0.
    if (p.fire_request() == 0) {
        if (p.heat() != 0) {
            set_group_hidden(ctx, p.smoke_a(), false);
            set_group_hidden(ctx, p.smoke_b(), false);
        }
        p.set_heat((s16)std::max(p.heat() - 1, 0));
        p.set_spin((s16)std::max(p.spin() - spin_down, 0));
        // The reference is kept a full shot_turn behind the roll while idle, so the first frame
        // with a request passes the test in fire and shoots at once instead of waiting for the
        // barrels to turn.
        p.set_shot_reference((s16)(p.roll() - shot_turn));
    }

    const u32 controller = find_controller(ctx, p);
    // With no controller this wraps address 0, so its fields may be touched only behind a test of
    // controller, as is done in both places below.
    const turret_controller_block c(ctx, controller != 0 ? game_object(ctx, controller).private_block() : 0);
    if (controller != 0) {
        serve_request(ctx, p, c);
        if (p.loop_sound() != -1) call<sound_pitch_set>(ctx, (u32)p.loop_sound(), 1u, p.loop_pitch());
    }

    // True when the gunner is on, the target is out of limits and hold is not set. Track sets
    // out_of_limits later in the update, so the manning ends one update after the target was lost.
    if ((p.flags() & (turret_bits::out_of_limits | turret_bits::gunner | turret_bits::hold)) ==
        (turret_bits::out_of_limits | turret_bits::gunner)) {
        if (controller != 0) {
            // The controller's request goes back to waiting. Since serve_request has already run
            // in this update, it cannot see the new state before the next one.
            c.set_request((c.request() & ~(turret_request_bits::answered | turret_request_bits::lost_target)) |
                          turret_request_bits::waiting);
            c.set_timer(report_timer);
        }
        p.set_flags(p.flags() & ~(turret_bits::out_of_limits | turret_bits::gunner));
    }

    if (p.flags() & turret_bits::gunner) {
        // Acquire must come first, since it refreshes the target angles and the in_range bit that
        // choose between tracking and sweeping. The flags are changed through their address, so
        // they are read again from the block after each call.
        hud_linked_actor_acquire(ctx, l, p, p.flags_address());
        if (p.flags() & turret_bits::in_range)
            hud_linked_actor_track(ctx, l, p, p.flags_address());
        else
            hud_linked_actor_sweep(ctx, l, p, p.flags_address());
        // Fire clears the request before it returns, so the player's line below cannot shoot a
        // second time in the same update.
        if (p.fire_request() != 0) hud_linked_actor_fire(ctx, l, p);
    }
    if ((p.flags() & turret_bits::player) && p.fire_request() != 0) hud_linked_actor_fire(ctx, l, p);

    // The roll is brought back below one turn of 4096 by dropping whole turns: a roll of 4090 with
    // a spin of 32 gives 4122 and is stored as 26.
    const s32 r = (s16)(p.roll() + p.spin());
    p.set_roll((s16)(r - 4096 * (r / 4096)));
    // When the roll has wrapped, the reference moves back one turn too, so their difference stays
    // the true angle turned. With a roll now at 26 and a reference of 4090, the reference becomes
    // -6 and the difference is 32.
    if (p.roll() < p.shot_reference()) p.set_shot_reference((s16)(p.shot_reference() - 4096));

    if (p.barrel_mesh() != 0)
        mesh_instance(ctx, p.barrel_mesh()).set_fade((s16)(4096 - guest_sdiv(p.heat() * 2048, heat_max).quot));

    // This comes last so that the flicker is decided by the heat as this frame's cooling or firing
    // left it.
    if (p.flags() & turret_bits::player) place_reticle(ctx, o, p);
}

// ---- The gunner's aiming -----------------------------------------------------------

struct aim_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * long_vector::record_size + short_vector::record_size;
    GUEST_SUBRECORD(long_vector, origin, 16);
    GUEST_SUBRECORD(long_vector, offset, 28);
    GUEST_SUBRECORD(short_vector, angles, 40);
    using guest_record::guest_record;
};

namespace {
s16 wrap_half_turn(s32 v) {
    // Brings an angle difference into -2048 to 2048, both ends included: 3000 becomes -1096 and
    // -3000 becomes 1096. One turn at most is added or taken away, so after the cut to 16 bits the
    // input must lie within -6144 to 6144.
    v = (s16)v;
    if (v >= 2049) v -= 4096;
    if (v < -2048) v += 4096;
    return (s16)v;
}

// One step of an angle toward its target: 16, 8, 4 or 1 by the size of the error.
s16 step_toward(s16 current, s16 target, s16 error) {
    // The error is target minus current and is turned positive for a downward move. An error of 20
    // takes a step of 16 and then four steps of 1, so the steps shrink to avoid overshooting. With
    // an error of 0 the step is still 1, upward.
    const bool down = target < current;
    const s32 e = down ? -(s32)error : (s32)error;
    const s32 step = e >= 17 ? 16 : e >= 9 ? 8 : e >= 5 ? 4 : 1;
    return (s16)(down ? current - step : current + step);
}
}  // namespace

void hud_linked_actor_acquire(guest_context& ctx, const hud_linked_actor_layout&, const hud_linked_actor_block& p,
                              u32 flags_address) {
    const game_object o = turret(ctx);
    const actor_record actor(ctx, o.actor());
    // Without a target both range bits go, which sends update to the sweep and also stops the
    // gunner's fire, as fire_check needs the close bit. The target angles keep their last values.
    if (actor.target() == 0) {
        set_flags_at(ctx, flags_address, flags_at(ctx, flags_address) & ~(turret_bits::in_range | turret_bits::close));
        return;
    }
    guest_frame_of<aim_frame> frame(ctx);
    s32 d[3];
    for (u32 i = 0; i < 3; ++i) {
        // The aim is at an earlier position of the target, history_depth back in its record, so
        // the barrels trail a target that moves.
        const short_vector past(ctx, call<object_past_position>(ctx, game_object(ctx, actor.target()), history_depth));
        d[i] = (s32)past.v(i) - o.position(i);
    }
    // The raise is added before both calculations, so it changes the squared distance as well as
    // the pitch.
    d[1] += aim_raise;
    for (u32 i = 0; i < 3; ++i) frame->origin().set_v(i, 0), frame->offset().set_v(i, d[i]);
    call<angles_toward_point>(ctx, frame->origin(), frame->offset(), frame->angles(), 1u);
    // The angles from the call are absolute; subtracting the rest facing makes them relative, as
    // the limits are. An angle of 100 against a base of 4000 gives -3900, which wraps to 196. The
    // base is valid only once pose has stored it.
    const s16 yaw = wrap_half_turn(frame->angles().y() - p.base_yaw());
    const s16 pitch = wrap_half_turn(frame->angles().x() - p.base_pitch());
    p.set_target_yaw(yaw);
    p.set_target_pitch(pitch);
    // No root is taken, so range_far and range_near have to be squared distances.
    const s32 q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    u32 flags = flags_at(ctx, flags_address);
    if (q > range_far) {
        flags &= ~(turret_bits::in_range | turret_bits::close);
    } else if (q > range_near) {
        const bool was_close = (flags & turret_bits::close) != 0;
        flags |= turret_bits::in_range;
        if (was_close) {
            flags |= turret_bits::disengaged;
            p.set_disengage_mark(hud_linked_actor::disengage_mark);
        }
        flags &= ~turret_bits::close;
    } else {
        // Only this nearest band sets close, which fire_check demands before the gunner may shoot.
        flags |= turret_bits::in_range | turret_bits::close;
    }
    set_flags_at(ctx, flags_address, flags);
}

void hud_linked_actor_track(guest_context& ctx, const hud_linked_actor_layout&, const hud_linked_actor_block& p,
                            u32 flags_address) {
    // A yaw exactly on a limit is still allowed. Beyond it nothing moves in this call; the
    // out_of_limits bit is left for update, which ends the gunner's manning next time unless hold
    // is set.
    if (p.target_yaw() > p.yaw_high() || p.target_yaw() < p.yaw_low()) {
        set_flags_at(ctx, flags_address,
                     flags_at(ctx, flags_address) | turret_bits::out_of_limits | turret_bits::disengaged);
        p.set_disengage_mark(hud_linked_actor::disengage_mark);
        return;
    }
    // Pitch is treated differently from yaw: a target above or below the limits is followed as far
    // as the turret can tilt, and the manning goes on.
    if (p.target_pitch() > p.pitch_high()) p.set_target_pitch(p.pitch_high());
    if (p.target_pitch() < p.pitch_low()) p.set_target_pitch(p.pitch_low());
    const s16 ey = (s16)(p.target_yaw() - p.yaw());
    const s16 ep = (s16)(p.target_pitch() - p.pitch());
    // A turret held still keeps its angles, but the on_target bit below is still brought up to
    // date, so it can go on firing at what stands in front of it.
    if ((turret(ctx).flags_a() & held_still) == 0) {
        p.set_yaw(step_toward(p.yaw(), p.target_yaw(), ey));
        p.set_pitch(step_toward(p.pitch(), p.target_pitch(), ep));
    }
    // Both errors were measured before this step and against the clamped pitch. Each must be
    // smaller than 128 units, which is 11.25 degrees, to count as on target.
    const bool on = ep < 128 && ep > -128 && ey < 128 && ey > -128;
    const u32 flags = flags_at(ctx, flags_address);
    set_flags_at(ctx, flags_address, on ? flags | turret_bits::on_target : flags & ~turret_bits::on_target);
}

void hud_linked_actor_sweep(guest_context& ctx, const hud_linked_actor_layout&, const hud_linked_actor_block& p,
                            u32 flags_address) {
    if (turret(ctx).flags_a() & held_still) return;
    const u32 flags = flags_at(ctx, flags_address);
    if ((flags & turret_bits::sweep_down) == 0) {
        // The sweep uses half of each limit. With limits of -512 and 1024 it goes between -256 and
        // 512, so from a yaw of 256 it takes 16 steps of 16 to the upper end and then 48 steps
        // back down. Pitch is not changed.
        const s16 half = (s16)(p.yaw_high() >> 1);
        p.set_yaw((s16)(p.yaw() + 16));
        // A yaw already past the turning point is set to it at once, and the direction bit flips
        // so that the next call goes the other way.
        if (p.yaw() >= half) {
            p.set_yaw(half);
            set_flags_at(ctx, flags_address, flags | turret_bits::sweep_down);
        }
    } else {
        const s16 half = (s16)(p.yaw_low() >> 1);
        p.set_yaw((s16)(p.yaw() - 16));
        if (p.yaw() <= half) {
            p.set_yaw(half);
            set_flags_at(ctx, flags_address, flags & ~turret_bits::sweep_down);
        }
    }
}

// ---- Firing and tracers ------------------------------------------------------------

u32 hud_linked_actor_fire_check(guest_context& ctx, const hud_linked_actor_layout&) {
    // Decides about firing but does not shoot: it leaves a request in the block, which the next
    // update acts on if the turret is manned. The result is 1 only when the barrels are at full
    // heat, and then no request is made.
    const game_object o = turret(ctx);
    const hud_linked_actor_block p = block_of(ctx, o);
    if ((p.flags() & (turret_bits::disengaged | turret_bits::gunner | turret_bits::player)) == 0)
        o.set_flags_e(o.flags_e() | fire_decided);
    // Fire caps the heat at heat_max, so testing for equality is enough.
    if (p.heat() == heat_max) return 1;
    if (p.flags() & turret_bits::player) {
        const input_action fire = bound_action(ctx, fire_binding);
        // The latch records who has claimed the button. The turret takes it only if it is free or
        // already its own, so a press claimed by something else does not fire the gun.
        if ((fire.latch() == 0 || fire.latch() == fire_owner) && (fire.state() & fire_event) != 0) {
            fire.set_latch(fire_owner);
            p.set_fire_request(1);
            return 0;
        }
    }
    // The gunner needs all three bits at once: manned, target in the close band, and barrels on
    // target.
    const u32 ready = turret_bits::gunner | turret_bits::close | turret_bits::on_target;
    if ((p.flags() & ready) == ready) p.set_fire_request(1);
    return 0;
}

struct shot_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, muzzle, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    using guest_record::guest_record;
};

void hud_linked_actor_fire(guest_context& ctx, const hud_linked_actor_layout& l, const hud_linked_actor_block& p) {
    // The barrels speed up on each call with a request, whether or not a shot is due. Shots depend
    // on the angle turned, so the rate of fire rises with the spin until spin_max.
    p.set_spin((s16)std::min(p.spin() + spin_up, (s32)spin_max));
    if ((s32)p.roll() - (s32)p.shot_reference() >= shot_turn) {
        const game_object o = turret(ctx);
        // The reference takes the roll itself, so turn beyond shot_turn is not carried over and
        // one call fires at most one shot.
        p.set_shot_reference(p.roll());
        p.set_heat((s16)std::min(p.heat() + 1, (s32)heat_max));

        // A random row of the image's muzzle table picks the barrel for this shot; the row names a
        // bone and the offset of a point in the model header.
        const turret_muzzle muzzle(ctx, l.image.address(l.muzzle_table) +
                                            turret_muzzle::record_size * (game_random_next(ctx) % muzzle_count));
        const skeleton_record s = skeleton_of(ctx, o);
        const gte_matrix m = skeleton_bone(s, muzzle.bone()).world();
        const short_vector point(ctx, s.model_header() + muzzle.point());
        guest_frame_of<shot_frame> frame(ctx);
        bone_point(ctx, m, point.xy_word(), point.z_word(), frame->muzzle());
        ray_end(m, frame->muzzle(), frame->end());
        // This record is shared with the reticle and the tracer code, so its point has to be read
        // before another query overwrites it.
        const collision_result result = common_collision_result(ctx);
        // On a miss the range stays at this fixed value and the end stays at the far end of the
        // ray, so the tracer still gets a flight time.
        s32 range = no_hit_range;
        bool hit = false;
        if (call<world_query>(ctx, frame->muzzle(), frame->end(), 0u, shot_exclude, 0u, o.at, result) != 0) {
            hit = true;
            s32 sum = 0;
            for (u32 i = 0; i < 3; ++i) {
                frame->end().set_v(i, result.point(i));
                // With a hit on the 6000-unit ray the squares add up to about 36 million at most,
                // which fits easily in 32 bits.
                const s32 d = (s16)(result.point(i) - frame->muzzle().v(i));
                sum += d * d;
            }
            range = (s16)call<fixed_sqrt>(ctx, sum);
        }

        const u32 made = call<mesh_instance_from_asset>(ctx, l.image.address(l.tracer_asset), 0u);
        if (made != 0) call<mesh_instance_attach>(ctx, mesh_instance(ctx, made), render_view(ctx, main_view(ctx)), 0);
        // The speed is drawn before the mesh is tested, so the random sequence advances by the
        // same amount whether or not a tracer could be made.
        const s32 speed = tracer_speed + (s32)(game_random_next(ctx) % tracer_speed_spread);
        if (made == 0) {
            log_printf("gun turret: no tracer mesh; the shot flies unseen\n");
        } else {
            const mesh_instance tracer(ctx, made);
            // The flight time is the whole number of steps to the hit: a range of 3000 at a speed
            // of 400 would give 7 frames. A range shorter than one step gives 0.
            const s32 frames = guest_sdiv(range, speed).quot;
            tracer.set_countdown(frames);
            tracer.set_duration(frames);
            const turret_tracer a(ctx, tracer.extra_area());
            // The world hit is found now and stored with the tracer, so its impact can be shown
            // when the flight ends without testing the world again.
            a.set_world_hit(hit ? 1 : 0);
            if (hit)
                for (u32 i = 0; i < 3; ++i) a.set_hit_point(i, frame->end().v(i));
            const gte_matrix place(ctx, tracer.placement());
            // The tracer takes its orientation and velocity from tracer_bone, while its starting
            // point is the chosen muzzle.
            const gte_matrix aim = skeleton_bone(s, tracer_bone).world();
            for (u32 i = 0; i < 9; ++i) place.set_m(i, aim.m(i));
            for (u32 i = 0; i < 3; ++i) {
                // The z column times the speed, shifted right by 12, gives the movement for one
                // step; a component of 4096 moves the tracer by the full speed.
                a.set_velocity(i, (s16)((speed * aim.m(3 * i + 2)) >> 12));
                place.set_t(i, frame->muzzle().v(i));
            }
            // The first matrix element starts at 0, so the tracer has no extent along that axis at
            // birth; its own update then stretches it step by step.
            gte_matrix(ctx, tracer.local_matrix()).set_m(0, 0);
            a.set_shooter(o.at);
            // The flags are copied at the moment of firing, so the damage depends on who fired and
            // not on who mans the turret when the tracer arrives.
            a.set_flags_copy(p.flags());
        }

        // Two sound slots take turns, so a new shot cuts off the sound from two shots ago and lets
        // the previous one ring on.
        if (p.next_shot_slot() == 1) {
            call<sound_stop>(ctx, p.shot_sound_a(), 1u);
            p.set_shot_sound_a(call<sound_play>(ctx, shot_sound, 0u, 0u, 0u, 0));
            p.set_next_shot_slot(0);
        } else {
            call<sound_stop>(ctx, p.shot_sound_b(), 1u);
            p.set_shot_sound_b(call<sound_play>(ctx, shot_sound, 0u, 0u, 0u, 0));
            p.set_next_shot_slot(1);
        }
    }
    // The request lasts for one call, whether or not a shot was due. Continuous fire needs
    // fire_check to set it again before the next update; otherwise that update cools the barrels.
    p.set_fire_request(0);
}

struct tracer_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, from, 16);
    GUEST_SUBRECORD(short_vector, to, 24);
    using guest_record::guest_record;
};

void hud_linked_actor_tracer_update(guest_context& ctx, const hud_linked_actor_layout&, const mesh_instance& tracer) {
    // In this mode the tracer neither moves nor grows nor hits, and it goes on from the same place
    // afterwards.
    if (game_flow(ctx).world_mode() == 1) return;
    const turret_tracer a(ctx, tracer.extra_area());
    const gte_matrix local(ctx, tracer.local_matrix());
    // The tracer lengthens by tracer_growth each step from the 0 that fire stored, up to
    // tracer_growth_max.
    local.set_m(0, (s16)std::min((s32)local.m(0) + tracer_growth, (s32)tracer_growth_max));
    const gte_matrix place(ctx, tracer.placement());
    guest_frame_of<tracer_frame> frame(ctx);
    for (u32 i = 0; i < 3; ++i) {
        // Placement moves ahead before the hit test, while from and to keep the segment covered in
        // this step, so an object lying between the two positions is still found.
        const s16 from = (s16)place.t(i);
        frame->from().set_v(i, from);
        frame->to().set_v(i, (s16)(from + a.velocity(i)));
        place.set_t(i, frame->to().v(i));
    }
    const collision_result result = common_collision_result(ctx);
    // The cast is against objects, since they can move while the tracer flies; the fixed hit on
    // the world was already worked out by fire. The shooter is passed along with it.
    if (call<ray_cast_objects>(ctx, frame->from().at, frame->to().at, tracer_prim_mask, 0u, 0u, a.shooter(),
                               result.at) != 0) {
        const damage_message hit = hit_damage_message(ctx);
        // The message record is not built here but fetched, so the fields are written out even
        // where the value is 0, lest they keep what an earlier hit left.
        hit.set_flags(0);
        hit.set_info(1);
        hit.set_damage((a.flags_copy() & turret_bits::gunner) ? gunner_damage : player_damage);
        hit.set_damage_class(0);
        // x goes in the low half and y in the high half. The cast to 16 bits comes first because a
        // negative x would otherwise spread its sign over y: x of -1 and y of 2 give 0x0002ffff.
        hit.set_impact_xy((u32)(u16)result.point(0) | (u32)(u16)result.point(1) << 16);
        hit.set_impact_z((u16)result.point(2));
        call<object_post_hit>(ctx, a.shooter(), game_object(ctx, result.object()), hit);
        // Hitting an object ends the flight. The impact on the world sits in the else branch, so
        // it is not shown in the same step.
        tracer.set_countdown(0);
    } else if (tracer.countdown() == 0 && a.world_hit() == 1) {
        // The particles appear at the point stored by fire and not at the tracer's present
        // position, which can differ because the flight time was rounded down.
        call<particle_group_create>(ctx, particle_template(ctx, impact_particles), 0u, a.hit_point_address());
    }
}

// ---- Barrel mesh -------------------------------------------------------------------

void hud_linked_actor_barrel_mesh_convert(guest_context& ctx, const hud_linked_actor_layout& l) {
    // Rewrites the image's barrel vertices in place by adding the model's points to them. It must
    // run once for each loaded copy of the data, as a second run would add the points again.
    const u32 vertices = l.image.address(l.barrel_vertices);
    auto vertex = [&](u32 k) { return short_vector(ctx, vertices + short_vector::record_size * k); };
    for (u32 k = 0; k < barrel_vertex_count; ++k)
        for (u32 c = 0; c < 3; ++c) {
            const u32 points = skeleton_of(ctx, turret(ctx)).model_header();
            const short_vector point(ctx, points + barrel_points + short_vector::record_size * barrel_point_of[k]);
            vertex(k).set_v(c, (s16)(vertex(k).v(c) + point.v(c)));
        }
    s32 half[3];
    for (u32 c = 0; c < 3; ++c) {
        // The centre is the midpoint of vertices 0 and 3; coordinates of 10 and 30 give 20. It is
        // added to one more vertex that follows the first barrel_vertex_count entries, so the
        // array needs room for it.
        half[c] = ((s32)vertex(0).v(c) + (s32)vertex(3).v(c)) >> 1;
        vertex(barrel_vertex_count).set_v(c, (s16)(vertex(barrel_vertex_count).v(c) + half[c]));
    }
    const u32 faces = l.image.address(l.barrel_faces);
    // The centred builder takes the centre offsets in t3-t5.
    ctx.r[reg_t3] = (u32)half[0];
    ctx.r[reg_t4] = (u32)half[1];
    ctx.r[reg_t5] = (u32)half[2];
    call<mesh_faces_build_centred>(ctx, faces, 1u, barrel_vertex_count, 0u, 6u, 1u);
    // The three face blocks lie face_block bytes apart. Only the first goes through the centred
    // builder; the other two use the plain one and do not need the centre.
    call<mesh_faces_build>(ctx, faces + face_block, 1u, 0u, 6u, 6u, 1u);
    call<mesh_faces_build>(ctx, faces + 2 * face_block, 1u, 12u, 18u, 6u, 1u);
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_GUN_TURRET_ROW_BODIES(ov, ...)                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.create, hud_linked_actor_create_##ov, () -> void) {          \
        hud_linked_actor_create(ctx, hud_linked_actor_in_##ov);                                                      \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(release_at), hud_linked_actor_release_##ov, () -> void) { \
        hud_linked_actor_release(ctx, hud_linked_actor_in_##ov);                                                     \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(update_at), hud_linked_actor_update_##ov, () -> void) {   \
        hud_linked_actor_update(ctx, hud_linked_actor_in_##ov);                                                      \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(pose_at), hud_linked_actor_pose_##ov, () -> void) {       \
        hud_linked_actor_pose(ctx, hud_linked_actor_in_##ov);                                                        \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(is_manned_at), hud_linked_actor_is_manned_##ov,           \
                           () -> u32) {                                                                              \
        return hud_linked_actor_is_manned(ctx, hud_linked_actor_in_##ov);                                            \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(is_cool_at), hud_linked_actor_is_cool_##ov, () -> u32) {  \
        return hud_linked_actor_is_cool(ctx, hud_linked_actor_in_##ov);                                              \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(fire_check_at), hud_linked_actor_fire_check_##ov,         \
                           () -> u32) {                                                                              \
        return hud_linked_actor_fire_check(ctx, hud_linked_actor_in_##ov);                                           \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(fire_at), hud_linked_actor_fire_##ov,                     \
                           (hud_linked_actor_block block) -> void) {                                                 \
        hud_linked_actor_fire(ctx, hud_linked_actor_in_##ov, block);                                                 \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(acquire_at), hud_linked_actor_acquire_##ov,               \
                           (hud_linked_actor_block block, u32 flags_address) -> void) {                              \
        hud_linked_actor_acquire(ctx, hud_linked_actor_in_##ov, block, flags_address);                               \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(track_at), hud_linked_actor_track_##ov,                   \
                           (hud_linked_actor_block block, u32 flags_address) -> void) {                              \
        hud_linked_actor_track(ctx, hud_linked_actor_in_##ov, block, flags_address);                                 \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(sweep_at), hud_linked_actor_sweep_##ov,                   \
                           (hud_linked_actor_block block, u32 flags_address) -> void) {                              \
        hud_linked_actor_sweep(ctx, hud_linked_actor_in_##ov, block, flags_address);                                 \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(tracer_update_at), hud_linked_actor_tracer_update_##ov,   \
                           (mesh_instance tracer) -> void) {                                                         \
        hud_linked_actor_tracer_update(ctx, hud_linked_actor_in_##ov, tracer);                                       \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(barrel_convert_at),                                       \
                           hud_linked_actor_barrel_mesh_convert_##ov, (u32 asset) -> void) {                         \
        (void)asset;                                                                                                 \
        hud_linked_actor_barrel_mesh_convert(ctx, hud_linked_actor_in_##ov);                                         \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.at(message_at), hud_linked_actor_message_##ov,               \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                   \
        (void)argument;                                                                                              \
        return hud_linked_actor_message(ctx, hud_linked_actor_in_##ov, entity, object, message);                     \
    }
// The event routine has no offset of its own in the layout: it is found event_before bytes ahead
// of create. It has its own macro so that it is generated just for the images in the event list.
#define QEL_GUN_TURRET_EVENT_BODY(ov, ...)                                                                  \
    GUEST_OVERLAY_FUNCTION(ov, hud_linked_actor_in_##ov.create - event_before, hud_linked_actor_event_##ov, \
                           (object_event e) -> void) {                                                      \
        hud_linked_actor_event(ctx, hud_linked_actor_in_##ov, e);                                           \
    }
// Each image in the list gets its own set of thin wrappers, which bind the shared routines above
// to that image's addresses through its layout. A new routine needs a wrapper in the row macro to
// be reachable from the images.
QEL_GUN_TURRET_IMAGES(QEL_GUN_TURRET_ROW_BODIES)
QEL_GUN_TURRET_EVENT_IMAGES(QEL_GUN_TURRET_EVENT_BODY)
#undef QEL_GUN_TURRET_ROW_BODIES
#undef QEL_GUN_TURRET_EVENT_BODY
