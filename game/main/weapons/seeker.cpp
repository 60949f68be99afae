// The seeker launcher: a held weapon (the player's first child). Each shot is
// a homing burst mesh with a hum that follows it; the launcher keeps four
// primary and five volley entries, ends an entry when its mesh reports it has
// finished, and moves one light along with the newest shot. A mesh or light
// that could not be made stays 0 and every use passes it by.
#include "game/kernel/draw_lists.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/seeker.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/camera_state.h"
#include "game/records/character_record.h"
#include "game/records/colour_keys.h"
#include "game/records/handle_slot.h"
#include "game/records/long_vector.h"
#include "game/records/mesh_instance.h"
#include "game/records/model_instance.h"
#include "game/records/player_private_fields.h"
#include "game/records/skeleton_record.h"
#include "game/records/view_item.h"
#include "runtime/core/events.h"
#include "runtime/core/log.h"

namespace {

// The launcher's update reads the fire requests, starts a primary shot or a volley, then steps the
// shots in flight and clears the requests. Firing builds a placement at the muzzle in a stack
// frame, picks a target or a point ahead, spawns a burst mesh and records it in a free entry. The
// step methods poll those meshes, bend the pitch of the hums and release entries whose mesh has
// ended. One light is shared by both kinds of shot, and the address of the entry that holds it
// marks its owner.
constexpr u32 shot_action_frames = 90;
constexpr u32 primary_request = 1, volley_request = 2;
constexpr u16 max_shots = 4;
// A volley needs all five rounds at the start, since each of its shots pays for itself.
constexpr s16 volley_ammunition = 5;
constexpr s32 primary_pitch = 8960, volley_pitch_base = 8400;
constexpr s16 volley_timer = 15, volley_phase = 85;
constexpr u16 volley_level_step = 13, volley_level_top = 213, release_level = 106;
constexpr u32 light_radius = 768;
constexpr s32 light_priority = 1;
constexpr u32 scope_view = 0x8000000;       // character state: the scope view is active
constexpr u32 camera_world_exclude = 0x4000000;
constexpr u32 volley_tilt = 227;
// Turns about the placement's y axis, one for each shot. Entry 0 must stay unturned, because the
// muzzle check made for that shot decides for the whole volley.
constexpr s32 volley_yaw[5] = {0, -512, 512, -682, 682};
constexpr u32 max_candidates = 50;          // the weapon state's sorted candidate slots
constexpr u32 no_ammunition_use = 0x2;

seeker_launcher_state state_of(guest_context& ctx, const game_object& o) {
    return seeker_launcher_state(ctx, o.private_block());
}

void set_light_off(guest_context& ctx, u32 light, bool off) {
    if (light == 0) return;
    const draw_node n = point_light(ctx, light).node();
    n.set_flags(off ? (n.flags() | point_light_disabled) : (n.flags() & ~point_light_disabled));
}

// Switches the light on for the shot entry at `entry`, in the launcher's colour.
void light_take(guest_context& ctx, const seeker_launcher_state& s, u32 entry) {
    const u32 light = s.light();
    // The owner is recorded even when there is no light, so light_drop compares against a valid
    // entry in either case.
    s.set_light_shot(entry);
    if (light == 0) return;
    set_light_off(ctx, light, false);
    const point_light l(ctx, light);
    // The full colour is written again for each new shot, because light_follow has worn down red
    // and green during the previous one.
    l.set_colour_rg(seeker_light_colour(ctx).red_green());
    l.set_colour(2, seeker_light_colour(ctx).blue());
}

// The light sits on the shot's mesh and fades toward blue.
void light_follow(guest_context& ctx, const seeker_launcher_state& s, u32 mesh) {
    const u32 world = mesh_instance(ctx, mesh).placement();
    if (world != 0)
        for (u32 i = 0; i < 3; ++i) s.light_matrix().set_t(i, gte_matrix(ctx, world).t(i));
    if (s.light() == 0) return;
    const point_light l(ctx, s.light());
    // Each update keeps 7/8 of red and 3/4 of green and leaves blue alone. From 128 each, red goes
    // to 112 and 98 while green goes to 96 and 72.
    l.set_colour(0, (s16)((l.colour(0) * 7) >> 3));
    l.set_colour(1, (s16)((l.colour(1) * 3) >> 2));
}

void light_drop(guest_context& ctx, const seeker_launcher_state& s, u32 entry) {
    // When a newer shot has taken the light over, the end of an older one must not switch it off.
    if (s.light_shot() != entry) return;
    set_light_off(ctx, s.light(), true);
    s.set_light_shot(0);
}


// The mesh must have an extra area; callers test extra_area() for 0 before they use the result.
seeker_shot_parameters parameters_of(guest_context& ctx, u32 mesh) {
    return seeker_shot_parameters(ctx, mesh_instance(ctx, mesh).extra_area());
}

// The address of a shot mesh's world translation, which its hum follows.
u32 mesh_translation(guest_context& ctx, u32 mesh) {
    const u32 world = mesh_instance(ctx, mesh).placement();
    // The nine 16-bit rotation entries and their padding fill the first 20 bytes of the matrix, so
    // the translation starts there.
    return world == 0 ? 0u : world + 20;
}

void pay(guest_context& ctx) {
    if (play_modifier_flags(ctx) & no_ammunition_use) return;
    const weapon_inventory_record inv = weapon_inventory(ctx);
    // The count stops at 0 and never goes negative. Called once for a primary shot and once for
    // each shot of a volley.
    if (inv.ammo_28() > 0) inv.set_ammo_28((s16)(inv.ammo_28() - 1));
}

// Working storage for one firing call. The fields are reused between steps: offset holds first the
// volley's point ahead and later the start distance, rotated is overwritten by each rotation, and
// from and to end up as the muzzle check's segment. A value has to be used before the next helper
// that writes its field.
struct shot_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * gte_matrix::record_size + long_vector::record_size +
                                       3 * short_vector::record_size;
    GUEST_SUBRECORD(gte_matrix, placement, 16);
    GUEST_SUBRECORD(gte_matrix, turn, 48);
    GUEST_SUBRECORD(long_vector, rotated, 80);
    GUEST_SUBRECORD(short_vector, offset, 92);
    GUEST_SUBRECORD(short_vector, from, 100);
    GUEST_SUBRECORD(short_vector, to, 108);
    using guest_record::guest_record;
};

// The placement's rotation is the weapon's; its translation the weapon's
// position plus the rotated muzzle point.
void placement_at_muzzle(guest_context& ctx, const shot_frame& f, const game_object& o, const seeker_launcher_state& s) {
    const gte_matrix l = f.placement();
    for (u32 i = 0; i < 9; ++i) l.set_m(i, o.placement().m(i));
    // The muzzle point is read through the address of the state itself, so it has to remain the
    // state's first field.
    call<matrix_apply_short_to_long>(ctx, o.placement(), short_vector(ctx, s.at), f.rotated());
    for (u32 i = 0; i < 3; ++i) l.set_t(i, o.position(i) + f.rotated().v(i));
}

// Moves the placement ahead by the shot record's start distance along its own z.
void placement_ahead(guest_context& ctx, const shot_frame& f, u32 spec) {
    const gte_matrix l = f.placement();
    f.offset().set_x(0), f.offset().set_y(0), f.offset().set_z((s16)seeker_shot_spec(ctx, spec).start_distance());
    // The vector (0, 0, distance) is rotated by the placement and not by the weapon, so a shot
    // that has been turned or tilted moves out along its new direction.
    call<matrix_apply_short_to_long>(ctx, l, f.offset(), f.rotated());
    for (u32 i = 0; i < 3; ++i) l.set_t(i, l.t(i) + f.rotated().v(i));
}

// The weapon's position plus the rotated aim offset, kept to 16 bits.
void ahead_point(guest_context& ctx, const shot_frame& f, const game_object& o, u32 out) {
    call<matrix_apply_short_to_long>(ctx, o.placement(), seeker_aim_offset(ctx), f.rotated());
    const short_vector p(ctx, out);
    for (u32 i = 0; i < 3; ++i) p.set_v(i, (s16)(o.position(i) + f.rotated().v(i)));
}

// True when a body or a wall lies across the muzzle: a short segment about
// the placement's translation along the weapon's axis.
bool muzzle_blocked(guest_context& ctx, const shot_frame& f, const game_object& o) {
    // The shared hit point serves as scratch space here. It is read completely into the segment's
    // ends before the two queries run.
    const short_vector r(ctx, query_hit_point);
    call<matrix_apply_short>(ctx, o.placement(), seeker_muzzle_check(ctx), r);
    for (u32 i = 0; i < 3; ++i) {
        const s16 p = (s16)f.placement().t(i);
        // The rotated vector is half the segment: with 100 at the centre and 30 in r, the ends are
        // 70 and 130.
        f.from().set_v(i, (s16)(p - r.v(i)));
        f.to().set_v(i, (s16)(p + r.v(i)));
    }
    const collision_result hit = common_collision_result(ctx);
    // Any nonzero answer counts as blocked, and the world is queried only when no body was hit.
    return call<ray_cast_objects>(ctx, f.from().at, f.to().at, shot_kinds, 0u, 0u, o.at, hit.at) != 0 ||
           call<world_query>(ctx, f.from(), f.to(), 0u, shot_world_exclude, 0u, o.at, hit) != 0;
}

}  // namespace

GUEST_FUNCTION(0x8007b460, seeker_launcher_init, () -> void) {
    charge(ctx, 80);
    const game_object o(ctx, current_object(ctx));
    const seeker_launcher_state s = state_of(ctx, o);
    held_weapon_hand_set(ctx, s.hand(), seeker_hand_quaternion.address, seeker_hand_translation(ctx));

    held_weapon_tint_apply(ctx, o);

    for (u32 k = 0; k < seeker_launcher_state::shot_count; ++k) {
        s.shot(k).set_mesh(0);
        // -1 marks an entry without a hum; the step methods test for it before they set a pitch.
        s.shot(k).set_hum(-1);
    }
    s.set_shots_in_flight(0);
    s.set_volley_in_flight(0);
    for (u32 k = 0; k < seeker_launcher_state::volley_count; ++k) {
        s.volley(k).set_mesh(0);
        s.volley(k).set_hum(-1);
    }
    call<colour_ramp_build>(ctx, colour_keys(ctx, seeker_colour_ramp));

    // The light is created on the state's own matrix, which is why light_follow can move it by
    // writing that translation. It starts switched off, since no shot owns it yet.
    const u32 light = call<light_point_create>(ctx, s.light_matrix().at, light_colour(ctx, model_reference_point.address),
                                               light_radius, light_priority);
    s.set_light(light);
    if (light != 0)
        set_light_off(ctx, light, true);
    else
        log_printf("seeker_launcher_init: no light, the shots fly unlit\n");
    s.light_matrix().set_rotation_identity();
    s.set_light_shot(0);

    // The muzzle lies midway between two points of the model.
    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const seeker_model_data model(ctx, skeleton.model_header());
    // The sum is narrowed to 16 bits before it is halved, so the two coordinates together must fit
    // that range. The shift rounds down: 10 and 21 give 15.
    for (u32 i = 0; i < 3; ++i) s.set_muzzle(i, (s16)((s16)(model.point_a(i) + model.point_b(i)) >> 1));
    // Sets the pose at once instead of waiting for the first late update. It reads the hand data,
    // so it has to follow held_weapon_hand_set.
    call<seeker_launcher_late_update>(ctx);
}

// Ends what depends on the launcher: the hums of both kinds of shot and the light. Meshes in
// flight are not freed here.
GUEST_FUNCTION(0x8007b650, seeker_launcher_release, () -> void) {
    charge(ctx, 40);
    const seeker_launcher_state s = state_of(ctx, game_object(ctx, current_object(ctx)));
    for (u32 k = 0; k < seeker_launcher_state::shot_count; ++k) {
        const seeker_shot e = s.shot(k);
        held_sound_stop(ctx, e.hum());
    }
    // The volley shots fly on at a middle level, silent, and end by themselves.
    for (u32 k = 0; k < seeker_launcher_state::volley_count; ++k) {
        const seeker_volley_shot e = s.volley(k);
        if (e.mesh() != 0) {
            e.set_level(release_level);
            // The level is kept twice, in the entry and in the mesh's parameters. The mesh's copy
            // has to be set here as well, because this launcher will not step the shot again.
            if (mesh_instance(ctx, e.mesh()).extra_area() != 0) parameters_of(ctx, e.mesh()).set_level((s16)release_level);
        }
        held_sound_stop(ctx, e.hum());
    }
    if (s.light() != 0) call<draw_node_free>(ctx, handle_slot(ctx, s.light_address()), 0u);
}

GUEST_FUNCTION(0x8007b734, seeker_launcher_late_update, () -> void) {
    charge(ctx, 8);
    call<held_weapon_pose_update>(ctx, state_of(ctx, game_object(ctx, current_object(ctx))).hand().at);
}

// Firing comes before the two step methods, so a new shot is polled and its hum adjusted in the
// same update. The requests are cleared last and whether or not they were met, so one refused for
// lack of ammunition or a free entry is not kept for later.
GUEST_FUNCTION(0x8007b75c, seeker_launcher_update, () -> void) {
    charge(ctx, 40);
    const seeker_launcher_state s = state_of(ctx, game_object(ctx, current_object(ctx)));
    const u32 requests = status_flag_word(ctx);
    const s16 ammunition = weapon_inventory(ctx).ammo_28();
    if ((requests & primary_request) && s.shots_in_flight() < max_shots && ammunition > 0) call<seeker_fire>(ctx);
    if ((requests & volley_request) && s.volley_in_flight() == 0 && ammunition >= volley_ammunition)
        call<seeker_volley_fire>(ctx);
    call<seeker_volley_update>(ctx);
    call<seeker_shots_update>(ctx);
    call<status_flags_clear_all>(ctx, 0u);
}

GUEST_FUNCTION(0x8007b814, seeker_volley_update, () -> void) {
    charge(ctx, 120);
    const seeker_launcher_state s = state_of(ctx, game_object(ctx, current_object(ctx)));
    // The flying shots are counted afresh on each pass. This also corrects the fixed 5 set by
    // seeker_volley_fire when some of its meshes could not be made.
    u16 flying = 0;
    for (u32 k = 0; k < seeker_launcher_state::volley_count; ++k) {
        const seeker_volley_shot e = s.volley(k);
        const u32 mesh = e.mesh();
        if (mesh != 0) {
            if (call<mesh_instance_poll>(ctx, mesh, 1u) != 0) {
                ++flying;
                e.set_timer((s16)(e.timer() - 1));
                const bool has_parameters = mesh_instance(ctx, mesh).extra_area() != 0;
                // The timer passes 0 once, on the fifteenth update after firing, so the phase is
                // set a single time. The level starts to climb in that same update and goes on
                // while the timer runs below 0.
                if (e.timer() == 0 && has_parameters) parameters_of(ctx, mesh).set_phase(volley_phase);
                if (e.timer() <= 0) {
                    // The sum is made in 32 bits and capped before it is stored: 100 becomes 113,
                    // and 205 becomes 213 instead of 218.
                    const u32 level = e.level() + volley_level_step;
                    e.set_level((u16)(level > volley_level_top ? volley_level_top : level));
                    if (has_parameters) parameters_of(ctx, mesh).set_level((s16)e.level());
                }
                if (s.light_shot() == e.at) light_follow(ctx, s, mesh);
            } else {
                e.set_mesh(0);
                light_drop(ctx, s, e.at);
            }
        }
        // This is also reached for entries that held no mesh to begin with, not just for those
        // that ended in this pass.
        if (e.mesh() == 0) held_sound_stop(ctx, e.hum());
        // The hum rises with the level, up to 8400 + 2 * 213 = 8826 at the cap.
        if (e.hum() != -1) call<sound_pitch_set>(ctx, (u32)e.hum(), 1u, volley_pitch_base + 2 * e.level());
    }
    s.set_volley_in_flight(flying);
}

GUEST_FUNCTION(0x8007ba10, seeker_shots_update, () -> void) {
    charge(ctx, 100);
    const seeker_launcher_state s = state_of(ctx, game_object(ctx, current_object(ctx)));
    for (u32 k = 0; k < seeker_launcher_state::shot_count; ++k) {
        const seeker_shot e = s.shot(k);
        const u32 mesh = e.mesh();
        if (mesh != 0) {
            if (call<mesh_instance_poll>(ctx, mesh, 1u) != 0) {
                if (s.light_shot() == e.at) light_follow(ctx, s, mesh);
            } else {
                // This count is kept by steps, unlike the volley's: seeker_fire adds one when it
                // stores a mesh, and one is taken off here as the mesh is cleared. The two must
                // stay paired, or the limit of shots in flight goes wrong.
                s.set_shots_in_flight((u16)(s.shots_in_flight() - 1));
                e.set_mesh(0);
                light_drop(ctx, s, e.at);
            }
        }
        if (e.mesh() == 0) held_sound_stop(ctx, e.hum());
        if (e.hum() != -1) {
            e.set_pitch_step(e.pitch_step() + 1);
            // The step grows by one each update, so the pitch falls faster and faster: from 8960
            // it goes to 8959, 8957 and 8954.
            e.set_pitch(e.pitch() - e.pitch_step());
            call<sound_pitch_set>(ctx, (u32)e.hum(), 1u, e.pitch());
        }
    }
}

GUEST_FUNCTION(0x8007bbac, seeker_fire, () -> void) {
    charge(ctx, 160);
    const game_object o(ctx, current_object(ctx));
    const seeker_launcher_state s = state_of(ctx, o);
    // shot_count stands for "none found"; the loop stops at the first entry without a mesh.
    u32 free_entry = seeker_launcher_state::shot_count;
    for (u32 k = 0; k < seeker_launcher_state::shot_count && free_entry == seeker_launcher_state::shot_count; ++k)
        if (s.shot(k).mesh() == 0) free_entry = k;
    if (free_entry == seeker_launcher_state::shot_count) {
        log_printf("seeker_fire: no free shot entry with %u counted in flight, the shot is dropped\n",
                   (unsigned)s.shots_in_flight());
        return;
    }
    const seeker_shot e = s.shot(free_entry);
    call<player_action_timer_set>(ctx, shot_action_frames);
    call<sound_play>(ctx, seeker_fire_sound, 0u, 0u, 0u, 0);
    // Paid before the burst is made, so a shot dropped for want of a mesh still costs its round.
    pay(ctx);

    guest_frame_of<shot_frame> frame(ctx);
    const shot_frame& f = frame.slots;
    placement_at_muzzle(ctx, f, o, s);
    placement_ahead(ctx, f, seeker_shot_spec_primary);

    // The pick takes no arguments, and the weapon's rotation is loaded into the GTE right before
    // it; keep the two calls together.
    call<gte_load_rotation>(ctx, o.placement());
    const u32 target = call<aim_target_pick>(ctx);
    u32 mesh;
    if (target != 0) {
        mesh = call<effect_burst_spawn>(ctx, burst_spec(ctx, seeker_shot_spec_primary), f.placement().at, target, player_object(ctx), 0u, (s16)0);
    } else {
        // Straight ahead of the shot's start.
        call<matrix_apply_short_to_long>(ctx, o.placement(), seeker_aim_offset(ctx), f.rotated());
        // This point is measured from the shot's start, already moved ahead, whereas the volley's
        // point ahead is measured from the weapon's position.
        for (u32 i = 0; i < 3; ++i) f.to().set_v(i, (s16)(f.placement().t(i) + f.rotated().v(i)));
        mesh = call<effect_burst_spawn>(ctx, burst_spec(ctx, seeker_shot_spec_primary), f.placement().at, 0u, player_object(ctx), f.to().at, (s16)0);
    }
    if (mesh == 0) {
        log_printf("seeker_fire: no burst mesh, the shot is dropped\n");
        return;
    }
    e.set_mesh(mesh);
    if (mesh_instance(ctx, mesh).extra_area() != 0) parameters_of(ctx, mesh).set_ready(-1);
    // A hum still sounding in this entry is left to run with its current pitch; pitch and step are
    // reset together only when a new one starts.
    if (!e.hum().playing()) {
        held_sound_start(ctx, e.hum(), seeker_hum_sound, mesh_translation(ctx, mesh));
        e.set_pitch(primary_pitch);
        e.set_pitch_step(0);
    }
    light_take(ctx, s, e.at);
    s.set_shots_in_flight((u16)(s.shots_in_flight() + 1));
    // Must follow the spawn, because the check overwrites f.to, which may hold the aim point. A
    // blocked shot keeps its entry and light until seeker_shots_update finds its mesh finished.
    if (muzzle_blocked(ctx, f, o)) mesh_instance(ctx, mesh).set_countdown(0);
}

// Chooses all five targets first, then fires the five shots in one call. With the scope view
// active no target is used; otherwise a locked target takes all shots, and without one the visible
// candidates share them. The choice leaves either five targets or none, so the aim points are
// filled just for the second case.
GUEST_FUNCTION(0x8007bff0, seeker_volley_fire, () -> void) {
    charge(ctx, 400);
    const game_object o(ctx, current_object(ctx));
    const seeker_launcher_state s = state_of(ctx, o);
    call<player_action_timer_set>(ctx, shot_action_frames);

    guest_frame_of<shot_frame> frame(ctx);
    const shot_frame& f = frame.slots;
    ahead_point(ctx, f, o, f.offset().at);
    // This is a view of f.offset and not a copy. placement_ahead overwrites that field, so the aim
    // points have to be filled before the firing loop.
    const short_vector ahead = f.offset();
    auto aim_all_ahead = [&] {
        for (u32 k = 0; k < 5; ++k) {
            const short_vector p(ctx, volley_aim_points.address + 8 * k);
            for (u32 i = 0; i < 3; ++i) p.set_v(i, ahead.v(i));
        }
    };
    // 0 means no target. The branches that aim ahead rely on this clearing, as they write nothing
    // to the targets.
    for (u32 k = 0; k < 5; ++k) volley_targets.set(ctx, k, 0);

    const character_record character(ctx, game_object(ctx, player_object(ctx)).character());
    const aim_targets w = player_private(ctx, game_object(ctx, hero_object(ctx)).private_block()).weapon_state();
    if (character.state() & scope_view) {
        aim_all_ahead();
    } else if (w.locked_target() != 0) {
        for (u32 k = 0; k < 5; ++k) volley_targets.set(ctx, k, w.locked_target());
    } else {
        u32 found = 0;
        const u32 count = w.candidate_count();
        if (count > max_candidates)
            log_printf("seeker_volley_fire: %u candidates counted, only %u are kept\n", count, max_candidates);
        // The walk ends at five visible targets, at the counted candidates or at the last slot,
        // whichever comes first. Hidden candidates are skipped and use up no shot.
        for (u32 i = 0; i < count && i < max_candidates && found < 5; ++i) {
            const aim_candidate c(ctx, w.sorted(i));
            if (call<target_visible_test>(ctx, w, c) == 1) volley_targets.set(ctx, found++, c.object());
        }
        // Fewer than five targets are dealt out in turn: with A and B found the shots go to A, B,
        // A, B, A. The remainder is below found, so only filled entries are read.
        if (found == 0)
            aim_all_ahead();
        else
            for (u32 k = found; k < 5; ++k) volley_targets.set(ctx, k, volley_targets(ctx, k % found));
    }

    const seeker_shot_spec spec(ctx, seeker_shot_spec_volley);
    bool blocked = false;
    for (u32 k = 0; k < 5; ++k) {
        const seeker_volley_shot e = s.volley(k);
        call<sound_play>(ctx, seeker_fire_sound, 0u, 0u, 0u, 0);
        pay(ctx);
        // The previous shot turned this matrix and moved it ahead, so it is rebuilt from the
        // weapon for each shot.
        placement_at_muzzle(ctx, f, o, s);
        const gte_matrix l = f.placement();
        call<rotation_about_y>(ctx, (u32)volley_yaw[k], f.turn());
        call<matrix_multiply>(ctx, l, f.turn());
        const u32 target = volley_targets(ctx, k);
        if (target != 0) {
            const game_object t(ctx, target);
            s32 dot = 0;
            for (u32 i = 0; i < 3; ++i) dot += t.aim_point(i) * l.at_rc(i, 2);
            if (dot < 0) {
                // The tilt is added to the yaw before placement_ahead runs, so the start point is
                // moved along the final direction.
                call<rotation_about_x>(ctx, volley_tilt, f.turn());
                call<matrix_multiply>(ctx, l, f.turn());
            }
        }
        placement_ahead(ctx, f, seeker_shot_spec_volley);
        const u32 mesh = target != 0
                             ? call<effect_burst_spawn>(ctx, burst_spec(ctx, seeker_shot_spec_volley), l.at, target, player_object(ctx), 0u, (s16)0)
                             : call<effect_burst_spawn>(ctx, burst_spec(ctx, seeker_shot_spec_volley), l.at, 0u, player_object(ctx),
                                                        volley_aim_points.address + 8 * k, (s16)0);
        if (mesh != 0) {
            e.set_mesh(mesh);
            e.set_timer(volley_timer);
            // The level has to be set before the hum starts, since the starting pitch is worked
            // out from it.
            e.set_level(spec.start_level());
            if (mesh_instance(ctx, mesh).extra_area() != 0) parameters_of(ctx, mesh).set_ready(-1);
            held_sound_start(ctx, e.hum(), seeker_hum_sound, mesh_translation(ctx, mesh),
                             volley_pitch_base + 2 * (s32)e.level());
        } else {
            log_printf("seeker_volley_fire: no burst mesh for shot %u, it is dropped\n", k);
        }
        // A blocked first shot ends the whole volley.
        if (k == 0) blocked = muzzle_blocked(ctx, f, o);
        // The first shot's answer holds for the other four too. They are still spawned, paid for
        // and heard, but their countdown is set to 0 at once.
        if (blocked && mesh != 0) mesh_instance(ctx, mesh).set_countdown(0);
    }
    // The light follows the first shot alone; if that one has no mesh, the light stays with its
    // present owner.
    if (s.volley(0).mesh() != 0) light_take(ctx, s, s.volley(0).at);
    s.set_volley_in_flight(5);
}

// Two independent tests, and one clear line is enough. For both the world query and
// line_of_sight_test, 0 is the answer that counts as clear. Without a camera the first test stays
// false and the second decides alone. The caller compares the result with 1, so exactly 1 or 0 is
// returned.
GUEST_FUNCTION(0x8007c988, target_visible_test, (aim_targets weapon, aim_candidate candidate) -> u32) {
    charge(ctx, 60);
    const game_object target(ctx, candidate.object());
    const short_vector end(ctx, target.aim_point_address(0));
    const u32 camera = call<camera_find>(ctx, view_camera_state.address);
    bool clear = false;
    if (camera != 0)
        clear = call<world_query>(ctx, short_vector(ctx, camera_state(ctx, camera).eye_point_address(0)), end, 0u, camera_world_exclude, 1u, target.at,
                                  common_collision_result(ctx)) == 0;
    else
        log_printf("target_visible_test: no main camera, only the weapon's line of sight counts\n");
    const bool seen = call<line_of_sight_test>(ctx, weapon, target) == 0;
    return (clear || seen) ? 1u : 0u;
}
