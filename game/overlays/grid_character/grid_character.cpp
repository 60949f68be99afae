// The grid-bound character's set-up, release, per-frame update and its
// script callbacks.
#include "game/declarations/overlays/grid_character/grid_character_decl.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/records/actor_record.h"
#include "game/records/collision_grid.h"
#include "game/records/effect_burst.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/long_vector.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/gte.h"

using namespace grid_character;

namespace {


// Guest stack space for the direction angles_toward_point writes, at offset 16 with nothing named
// below it.
struct aim_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    using guest_record::guest_record;
};
// Guest stack space for the matrix that fire builds and hands on by address.
struct fire_frame : guest_record {
    static constexpr u32 record_size = 16 + gte_matrix::record_size;
    GUEST_SUBRECORD(gte_matrix, matrix, 16);
    using guest_record::guest_record;
};

// The routines take no object argument: each call works on whatever object is current, and reaches
// its private block through it.
game_object self(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }
grid_character_block block_of(guest_context& ctx, const game_object& o) {
    return grid_character_block(ctx, o.private_block());
}

// A 12-bit angle difference as the 16-bit value the game keeps, brought
// below 2048 from above only.
s32 angle_difference(s16 a, s16 b) {
    // The cast wraps the difference to 16 bits first. With a = 4000 and b = 100 it is 3900, over
    // half a turn, and becomes -196; exactly 2048 stays as it is.
    s32 d = (s16)(a - b);
    if (d > 2048) d -= 4096;
    return d;
}

// Tells whether the target lies in range and close enough to the way the character faces. The
// actor must have a target, since its position is read without a test; the update checks that
// first.
bool aim_holds(guest_context& ctx, const game_object& o, const actor_record& actor) {
    const s32 v = actor.distance();
    // The near limit is in range, the far one is not. Testing the distance first spares the angle
    // work for a target out of range.
    if (v < aim_near || v >= aim_far) return false;
    guest_frame_of<aim_frame> f(ctx);
    const short_vector angles = f->angles();
    call<angles_toward_point>(ctx, long_vector(ctx, o.position_address(0)),
                              long_vector(ctx, game_object(ctx, actor.target()).position_address(0)), angles, 1u);
    const motion_record m(ctx, o.motion());
    // Both differences are taken against the motion record's angles, index 0 with the x angle and
    // index 1 with the y angle, and both must pass.
    const s32 dp = angle_difference(angles.x(), m.angle(0)), dy = angle_difference(angles.y(), m.angle(1));
    // Below aim_wide the tolerance is fixed, and a difference of exactly the window still counts.
    if (v < aim_wide) return dp >= -window && dp <= window && dy >= -window && dy <= window;
    // From aim_wide on, the limit applies to the squared difference and grows with distance. The
    // division comes first and drops its remainder, so the limit rises in steps of cone_factor,
    // one for each cone_divisor of distance.
    const u32 t = (u32)(v / cone_divisor) * cone_factor;
    // Squaring makes the sign irrelevant. The differences come from 16-bit values, so a square is
    // at most 2 to the 30th and cannot overflow. Unlike the window above, a value equal to the
    // limit fails.
    return (u32)(dp * dp) < t && (u32)(dy * dy) < t;
}

// The burst's matrix: the second bone with a muzzle offset through it when
// shown, else the object's rotation above its position.
void fire(guest_context& ctx, const grid_character_layout& l, const game_object& o, const actor_record& actor,
          bool shown) {
    guest_frame_of<fire_frame> f(ctx);
    const gte_matrix m = f->matrix();
    if (shown) {
        const gte_matrix bone =
            skeleton_bone(skeleton_record(ctx, model_instance(ctx, o.model_instance()).skeleton()), muzzle_bone).world();
        // The bone's rotation and translation must both be in the coprocessor before the command
        // below, which turns the muzzle offset by the one and adds the other.
        gte_set_rotation(ctx, bone);
        gte_set_translation(ctx, bone);
        // The generator is stepped before its seed is read, so each burst draws afresh. Bit 16
        // then picks one of two muzzle offsets, which lie 8 bytes apart.
        game_random_next(ctx);
        const short_vector muzzle(ctx, l.image.address(l.muzzles) + ((game_random_seed(ctx) & 0x10000) ? 8 : 0));
        gte_write_data(ctx, gte_vxy0, muzzle.xy_word());
        // z is sign-extended to fill the register; x and y go in together as one packed word.
        gte_write_data(ctx, gte_vz0, (u32)(s32)muzzle.z());
        gte_command(ctx, gte_mvmva_rt_v0_tr);
        for (u32 i = 0; i < 9; ++i) m.set_m(i, bone.m(i));
        // The muzzle's position comes from MAC1 to MAC3, which hold 32 bits; the IR registers
        // would clamp it to 16.
        for (u32 i = 0; i < 3; ++i) m.set_t(i, (s32)gte_read_data(ctx, gte_mac1 + (int)i));
    } else {
        // With the model hidden the bone is not used, and the burst takes the object's own
        // rotation.
        for (u32 i = 0; i < 9; ++i) m.set_m(i, o.rotation(i));
        m.set_t(0, o.position_x());
        m.set_t(1, o.position_y() + hidden_raise);
        m.set_t(2, o.position_z() + hidden_raise);
    }
    // The target goes along as it is and can be 0 here, because a fire request is honoured without
    // one.
    call<effect_burst_spawn>(ctx, burst_spec(ctx, l.image.address(l.effect)), m.at, actor.target(), 0u, 0u, (s16)0);
}

}  // namespace

void grid_character_setup(guest_context& ctx, const grid_character_layout& l) {
    charge(ctx, 12);
    const game_object o = self(ctx);
    // The activated flag is looked at only here for the choice of script; a later change of the
    // flag alters what the update shows but does not restart the script.
    const u32 script = o.has_flags_a(flags_a_bits::activated) ? l.script_active : l.script_inactive;
    call<actor_script_start>(ctx, o.at, l.image.address(script));
    // The sound field needs a value from the start, since the release passes it to held_sound_stop
    // without a test.
    block_of(ctx, o).set_sound(-1);
}

void grid_character_release(guest_context& ctx) {
    charge(ctx, 12);
    const grid_character_block b = block_of(ctx, self(ctx));
    // A particle field of 0 means no group is running. It is not cleared here, unlike in the stop
    // callback, which has to allow a later start.
    if (b.particles() != 0) call<particle_group_stop>(ctx, particle_group(ctx, b.particles()));
    held_sound_stop(ctx, b.sound());
}

void grid_character_particles_start(guest_context& ctx, const grid_character_layout& l) {
    charge(ctx, 10);
    const game_object o = self(ctx);
    const grid_character_block b = block_of(ctx, o);
    // A script may ask again while a group runs: the request is dropped, so the one stored address
    // is not overwritten and the group can still be stopped.
    if (b.particles() != 0) return;
    b.set_particles(call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.particle_template)),
                                                o.placement().at, 0u));
}

void grid_character_particles_stop(guest_context& ctx) {
    charge(ctx, 10);
    const grid_character_block b = block_of(ctx, self(ctx));
    if (b.particles() == 0) return;
    call<particle_group_stop>(ctx, particle_group(ctx, b.particles()));
    // Clearing the field lets the next start create a new group, and keeps the release from
    // stopping this one a second time.
    b.set_particles(0);
}

void grid_character_fire_request(guest_context& ctx) {
    charge(ctx, 6);
    const actor_record actor(ctx, self(ctx).actor());
    // Only a bit is set here; the burst itself leaves from the update, which knows whether the
    // model is shown. The other status bits are kept.
    actor.set_aim_status(actor.aim_status() | fire_request);
}

void grid_character_update(guest_context& ctx, const grid_character_layout& l) {
    charge(ctx, 60);
    const game_object o = self(ctx);
    // The cell is looked up from x and z on each update and stored, so it follows the character as
    // it moves.
    const u32 cell = call<map_cell_lookup>(ctx, o.position_x(), o.position_z());
    o.set_map_cell(cell);
    const bool active = o.has_flags_a(flags_a_bits::activated);
    // Cell 0 means the lookup found none: an active character is then shown, and the test also
    // keeps the flags from being read through address 0. An inactive one is hidden whatever its
    // cell.
    const bool shown = active && (cell == 0 || (grid_cell(ctx, cell).flags() & cell_shown) != 0);
    o.set_object_flags(active ? (u8)(o.object_flags() | class_active) : (u8)(o.object_flags() & ~class_active));
    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    if (shown) {
        // The hidden state is kept twice, in the skeleton and in the object's flags D, and both
        // must change together.
        skeleton.set_flags(skeleton.flags() & ~skeleton_hidden);
        o.set_flags_d(o.flags_d() & ~flags_d_hidden);
    } else {
        skeleton.set_flags(skeleton.flags() | skeleton_hidden);
        o.set_flags_d(o.flags_d() | flags_d_hidden);
    }
    const actor_record actor(ctx, o.actor());
    // The target is tested before aim_holds, which reads its position. The on-target bit is only
    // ever set here; a failed test does not clear it.
    if (actor.target() != 0 && (actor.aim_status() & aim_enabled) != 0 && aim_holds(ctx, o, actor))
        actor.set_aim_status(actor.aim_status() | on_target);
    // This test stands apart from the aim test, so a request fires even off target, hidden or
    // inactive. The update does not clear the request itself.
    if (actor.aim_status() & fire_request) fire(ctx, l, o, actor, shown);
}

void grid_character_event(guest_context& ctx, const object_event& e) {
    charge(ctx, 4);
    // The class has no events of its own and leaves them all to the default handler.
    call<object_event_default>(ctx, e);
}

// ---- Rows ------------------------------------------------------------------------

#define QEL_GRID_CHARACTER_COMMON_BODIES(ov)                                                                      \
    GUEST_OVERLAY_FUNCTION(ov, grid_character_in_##ov.release, grid_character_release_##ov, () -> void) {         \
        grid_character_release(ctx);                                                                            \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, grid_character_in_##ov.fire_request, grid_character_fire_request_##ov, () -> void) { \
        grid_character_fire_request(ctx);                                                                       \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, grid_character_in_##ov.particles_stop, grid_character_particles_stop_##ov,         \
                           () -> void) {                                                                        \
        grid_character_particles_stop(ctx);                                                                     \
    }                                                                                                           \
    GUEST_OVERLAY_FUNCTION(ov, grid_character_in_##ov.event, grid_character_event_##ov, (object_event event) -> void) { \
        grid_character_event(ctx, event);                                                                       \
    }
// These four bodies read no image data, so both images share them. The set-up, update and particle
// start below need the layout's data offsets and are bound for tovak1 only.
QEL_GRID_CHARACTER_COMMON_BODIES(tovak1)
QEL_GRID_CHARACTER_COMMON_BODIES(tovak4c)
#undef QEL_GRID_CHARACTER_COMMON_BODIES

GUEST_OVERLAY_FUNCTION(tovak1, 0x5f70, grid_character_setup_tovak1, () -> void) {
    grid_character_setup(ctx, grid_character_in_tovak1);
}
GUEST_OVERLAY_FUNCTION(tovak1, 0x6038, grid_character_update_tovak1, () -> void) {
    grid_character_update(ctx, grid_character_in_tovak1);
}
GUEST_OVERLAY_FUNCTION(tovak1, 0x64d8, grid_character_particles_start_tovak1, () -> void) {
    grid_character_particles_start(ctx, grid_character_in_tovak1);
}
