// The charge gun's charged shot. While the secondary request is held the
// charge gains a level every third frame (up to 15, a unit of ammunition a
// level) and lights the muzzle in the level's colour; when the request ends
// the shot leaves at 250 units a frame, passing through every object in its
// way and ending at the wall ahead or at the end of its range.
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/main/weapons/charge_gun.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/point_light.h"
#include "game/records/value_animator.h"
#include "runtime/core/events.h"
#include "runtime/core/gte.h"
#include "runtime/core/guest_arith.h"

namespace {


// Steps one shot record through charging, release and flight, once per call while its active flag
// is set. The end of the request drops straight from charging into the release within the same
// call. The release fixes velocity, flight length and the wall point, so turning the gun
// afterwards does not bend the path; flight only moves along it and reports hits. Light, glow,
// meshes and trail are each optional and tested for 0 before use, and the shot runs the same
// without them.
constexpr u32 charged_weapon_word = 0x10003;  // weapon 3, damage column 1
constexpr u32 charged_shot_flags = shot_flags::no_world | shot_flags::no_direct_hit;
constexpr s32 shot_speed = 250, frames_without_wall = 24, stretch_frames = 5, stretch_step = 250;
// The second mask is the complement of 0x200001: it clears the no-spawn bit together with bit 0.
constexpr u32 trail_no_spawn = 0x200000, trail_released = 0xffdffffe;
constexpr u32 flicker_colours = 11;
constexpr s16 hum_delay_frames = 5;
constexpr s32 fire_pitch = 8704, fire_pitch_per_level = 51;

struct shot_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, forward, 16);
    using guest_record::guest_record;
};

void set_points(guest_context& ctx, const charge_gun_state& s, const s32 light[3], const s32 glow[3]) {
    for (u32 i = 0; i < 3; ++i) s.light_matrix().set_t(i, light[i]);
    for (u32 i = 0; i < 3; ++i) s.set_glow_point(i, glow[i]);
    (void)ctx;
}

// The light and the glow take colour entry `entry` (red, green, blue bytes).
void set_colour(guest_context& ctx, const charge_gun_state& s, u32 entry) {
    // The light takes each byte times 16, so 255 becomes 4080, while the glow below takes the byte
    // as it is.
    if (s.light() != 0)
        for (u32 i = 0; i < 3; ++i) point_light(ctx, s.light()).set_colour(i, (s16)(guest_read8(ctx, entry + i) << 4));
    if (s.glow() != 0)
        for (u32 i = 0; i < 3; ++i) value_animator(ctx, s.glow()).set_colour(i, guest_read8(ctx, entry + i));
}

// The constant is the address of a word that holds the table's address, hence the read before
// indexing. Level 15 selects the last of the 16 entries.
u32 level_colour(guest_context& ctx, u32 index) { return guest_read32(ctx, charge_colour_table_word) + 4 * index; }

// With from_position the trail is placed relative to the shot; otherwise its own last place is
// moved on by the step.
void move_trail(guest_context& ctx, const charge_shot& c, const s32 by[3], bool from_position) {
    if (c.trail() == 0) return;
    const gte_matrix place(ctx, particle_group(ctx, c.trail()).placement());
    for (u32 i = 0; i < 3; ++i) place.set_t(i, (from_position ? c.position().v(i) : place.t(i)) + by[i]);
}

}  // namespace

GUEST_FUNCTION(0x8007a3f8, charge_shot_update, (charge_gun_state gun) -> void) {
    charge(ctx, 200);
    const charge_shot c = gun.shot();
    if (!(c.flags() & charge_shot_bits::active)) return;
    const game_object o(ctx, current_object(ctx));

    // The muzzle in the world, from the gun object's own placement.
    gte_set_rotation(ctx, o.placement());
    for (u32 i = 0; i < 3; ++i) gte_write_control(ctx, gte_trx + (int)i, (u32)o.position(i));
    gte_write_data(ctx, gte_vxy0, gun.muzzle_xy());
    gte_write_data(ctx, gte_vz0, gun.muzzle_z());
    gte_command(ctx, gte_mvmva_rt_v0_tr);
    s32 p[3], f[3];
    // The results are read as signed 16-bit values, the same width as the stored shot points.
    for (u32 i = 0; i < 3; ++i) p[i] = (s16)gte_read_data(ctx, gte_ir1 + (int)i);
    guest_frame_of<shot_frame> frame(ctx);
    const short_vector forward = frame->forward();
    // Forward is the third column of the rotation, elements 2, 5 and 8, with 4096 standing for
    // one. The shifts below rely on that scale.
    for (u32 i = 0; i < 3; ++i) forward.set_v(i, o.rotation(3 * i + 2)), f[i] = forward.v(i);

    if (gun.light() != 0) {
        const draw_node n = point_light(ctx, gun.light()).node();
        n.set_flags(n.flags() & ~point_light_disabled);
    }
    if (gun.glow() != 0) {
        const value_animator a(ctx, gun.glow());
        a.set_flags((u16)(a.flags() | value_animator_bits::active));
    }

    // The phase is read once into a local. It still says charging after the request ends, which is
    // what lets this call carry on into the release block.
    const s16 phase = c.phase();
    if (phase == charge_phase::charging) {
        call<player_action_timer_set>(ctx, 90u);
        if (!(c.flags() & charge_shot_bits::full)) {
            const s16 t = c.ticks();
            // A level is gained at ticks 0, 3, 6 and so on, so a charge that begins at level 0 and
            // tick 0 with enough ammunition reaches 15 at tick 42.
            if (t % 3 == 0) {
                const weapon_inventory_record inv = weapon_inventory(ctx);
                if (!(play_modifier_flags(ctx) & no_ammunition_use) && inv.ammo_30() > 0)
                    inv.set_ammo_30((s16)(inv.ammo_30() - 1));
                // The level is granted before the empty check, so the last unit still counts:
                // starting with 4 units, the charge is full at level 4 on tick 9.
                c.set_level((s16)(c.level() + 1));
                if (inv.ammo_30() == 0) c.set_flags(c.flags() | charge_shot_bits::full);
            }
            if (c.level() == charge_level_full) c.set_flags(c.flags() | charge_shot_bits::full);
            // This also runs on the call that fills the charge, after which ticks hold still; the
            // rings and the hum pitch read them.
            c.set_ticks((s16)(t + 1));
        }
        if (gun.ring_mesh() != 0) {
            const gte_matrix local(ctx, mesh_instance(ctx, gun.ring_mesh()).local_matrix());
            for (u32 i = 0; i < 3; ++i) local.set_t(i, p[i]);
        }
        s32 ahead[3];
        // At a forward length of 4096 this puts the glow 200 units ahead of the muzzle.
        for (u32 i = 0; i < 3; ++i) ahead[i] = p[i] + ((f[i] * 25) >> 9);
        set_points(ctx, gun, p, ahead);
        u32 index = (u32)c.level();
        // A full charge picks one of the first 11 colours at random on every call, so it flickers
        // instead of showing its level.
        if (c.flags() & charge_shot_bits::full) {
            const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
            game_random_seed.set(ctx, seed);
            index = ((seed >> 16) & 0x7fff) % flicker_colours;
        }
        set_colour(ctx, gun, level_colour(ctx, index));
        if (status_flag_word(ctx) & status_bits::secondary) return;

        const s32 level = c.level();
        // The byte belongs to the sound's own data, so it must be written before the play call.
        // Level 15 gives -765 >> 6 = -12, stored as 244, and a pitch of 8704 - 765 = 7939.
        guest_write8(ctx, charge_fire_sound_patch, (u8)((level * -fire_pitch_per_level) >> 6));
        call<sound_play>(ctx, charge_fire_sound, 0u, 0u, 0u, fire_pitch - fire_pitch_per_level * level);
        held_sound_stop(ctx, gun.hum_a());
        held_sound_stop(ctx, gun.hum_b());
        gun.set_hum_delay(hum_delay_frames);
    } else if (phase != charge_phase::release && phase != charge_phase::flying) {
        return;
    }

    const s32 level = c.level();
    s32 v[3];
    for (u32 i = 0; i < 3; ++i) v[i] = c.velocity().v(i);

    // A shot already in the release phase enters here directly, without the fire sound and hum
    // stop above.
    if (phase != charge_phase::flying) {
        // The release.
        for (u32 i = 0; i < 3; ++i) c.velocity().set_v(i, (s16)((f[i] * 125) >> 11)), v[i] = c.velocity().v(i);
        set_points(ctx, gun, p, p);
        for (u32 i = 0; i < 3; ++i) c.position().set_v(i, (s16)p[i]);
        set_colour(ctx, gun, level_colour(ctx, (u32)level));
        // The query line starts 120 units behind the muzzle, so a wall just behind it is still
        // found, and ends 6000 ahead, which is 24 frames of 250.
        for (u32 i = 0; i < 3; ++i) {
            c.previous().set_v(i, (s16)(c.position().v(i) - ((f[i] * 15) >> 9)));
            c.end().set_v(i, (s16)(c.position().v(i) + ((f[i] * 375) >> 8)));
        }
        const collision_result hit = common_collision_result(ctx);
        if (call<world_query>(ctx, c.previous(), c.end(), 0u, shot_world_exclude, 0u, o.at, hit) != 0) {
            const short_vector diff(ctx, query_hit_point);
            s32 sum = 0;
            for (u32 i = 0; i < 3; ++i) {
                // The end point and normal are kept in the shot because the wall impact is played
                // only when the flight is over.
                c.end().set_v(i, hit.point(i));
                c.normal().set_v(i, hit.normal(i));
                diff.set_v(i, (s16)(c.position().v(i) - hit.point(i)));
                sum += (s32)diff.v(i) * diff.v(i);
            }
            // The division rounds down: a root of 1100 gives 4. The count is run down to -1, so
            // the impact comes on the fifth flight call.
            c.set_flight_left((s16)guest_sdiv((s32)call<fixed_sqrt>(ctx, sum), shot_speed).quot);
            c.set_flags(c.flags() | charge_shot_bits::wall_ahead);
        } else {
            c.set_flight_left((s16)frames_without_wall);
        }
        // The object given to the trace as the one to skip is the gun itself at first and the
        // latest struck object from then on. Only one is remembered.
        c.set_skipped(o.at);
        call<shot_trace>(ctx, o, c.shot(), charged_weapon_word, charged_shot_flags);
        if (c.struck() != 0) {
            c.set_skipped(c.struck());
            call<charge_shot_hit_object>(ctx, c, level, forward.at);
        }
        if (c.mesh() != 0) {
            const mesh_instance m(ctx, c.mesh());
            m.set_flags(m.flags() & ~mesh_instance_bits::hidden);
            const gte_matrix w(ctx, m.placement()), local(ctx, m.local_matrix());
            // Only the forward column of the placement is replaced. The local matrix sets the
            // size: element 4 grows with the level, up to 90, and element 8 starts at 0 so the
            // beam begins with no length.
            for (u32 i = 0; i < 3; ++i) w.set_m(3 * i + 2, (s16)f[i]);
            local.set_m(4, (s16)(level * 6));
            local.set_m(8, 0);
            for (u32 i = 0; i < 3; ++i) w.set_t(i, c.position().v(i));
            // One more than the flight count, because the flight ends at -1 and not at 0.
            m.set_countdown(c.flight_left() + 1);
        }
        c.set_stretch_left(stretch_frames);
        guest_write8(ctx, charge_shot_effect_patch, (u8)(level * 7));
        if (c.trail() != 0) {
            const particle_group g(ctx, c.trail());
            g.set_flags(g.flags() & trail_released);
        }
        // This places the trail one step ahead of the shot, and equal steps in flight keep it
        // there.
        move_trail(ctx, c, v, true);
        c.set_phase(charge_phase::flying);
        return;
    }

    // Flight.
    c.previous().set_xy_word(c.position().xy_word());
    c.previous().set_z(c.position().z());
    for (u32 i = 0; i < 3; ++i) c.position().set_v(i, (s16)(c.position().v(i) + v[i]));
    s32 now[3];
    for (u32 i = 0; i < 3; ++i) now[i] = c.position().v(i);
    set_points(ctx, gun, now, now);
    call<shot_trace>(ctx, game_object(ctx, c.skipped()), c.shot(), charged_weapon_word, charged_shot_flags);
    if (c.struck() != 0) {
        c.set_skipped(c.struck());
        call<charge_shot_hit_object>(ctx, c, level, forward.at);
    }
    c.set_flight_left((s16)(c.flight_left() - 1));
    // The mesh is hidden and the trail only flagged, since the next release turns both back on.
    // The impact uses the stored wall point, because the position may already be past it. A shot
    // that found no wall ends without an impact.
    if (c.flight_left() == -1) {
        if (c.mesh() != 0) {
            const mesh_instance m(ctx, c.mesh());
            m.set_flags(m.flags() | mesh_instance_bits::hidden);
        }
        if (c.trail() != 0) {
            const particle_group g(ctx, c.trail());
            g.set_flags(g.flags() | trail_no_spawn);
        }
        c.set_flags(c.flags() & ~charge_shot_bits::active);
        if (c.flags() & charge_shot_bits::wall_ahead) call<charge_shot_hit_world>(ctx, level, c.end(), c.normal());
        return;
    }
    // For the first five flight calls the mesh stays in place while element 8 grows by 250 a call
    // to 1250, so its far end keeps pace with the shot; after that the whole mesh moves by the
    // velocity.
    const s32 j = c.stretch_left();
    c.set_stretch_left(j - 1);
    if (c.mesh() != 0) {
        const mesh_instance m(ctx, c.mesh());
        if (j > 0) {
            const gte_matrix local(ctx, m.local_matrix());
            local.set_m(8, (s16)(local.m(8) + stretch_step));
        } else {
            const gte_matrix w(ctx, m.placement());
            for (u32 i = 0; i < 3; ++i) w.set_t(i, w.t(i) + v[i]);
        }
    }
    move_trail(ctx, c, v, false);
}
