// The rifle's grenade: flies under the projectile motion with two trails,
// stops at the first object or wall its step crosses and explodes there, or
// where it is when its fuse of 15 frames runs out. Trail groups whose
// creation failed stay 0 and are passed by.
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/shots/shots.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/weapons.h"
#include "game/declarations/main/world/world.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/rifle_block.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/events.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

namespace {

// Three handlers share one grenade object, its private block and its motion record. Init sets the
// fuse, creates the trails and gives the motion a random spin. The impact test checks the segment
// just flown and, on a hit, moves the object to the hit point and raises the impact flag. Update
// places the trails, counts the fuse down and, once flag or fuse calls for it, sets off the
// explosion and deletes the object.
constexpr u16 fuse_frames = 15;
constexpr u32 grenade_hit_kinds = shot_kinds_wide;
constexpr u16 impact = flight_bits::landing;
constexpr u16 stopped = flight_bits::stopped;

// One linear congruential step: the 32-bit product wraps and is stored as the next seed, and bits
// 16 to 30 are returned, so the result lies in 0..32767. The seed is shared game state, so an
// extra call here shifts the numbers later callers get.
s32 random_value(guest_context& ctx) {
    const u32 seed = game_random_seed(ctx) * 0x41c64e6du + 12345u;
    game_random_seed.set(ctx, seed);
    return (s32)((seed >> 16) & 0x7fff);
}

void place_group(guest_context& ctx, u32 group, const s32 p[3]) {
    if (group == 0) return;
    // Only the translation is written; the rotation in the group's placement stays as it was.
    const gte_matrix m(ctx, particle_group(ctx, group).placement());
    for (u32 i = 0; i < 3; ++i) m.set_t(i, p[i]);
}

struct hit_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size + long_vector::record_size + 4;
    GUEST_SUBRECORD(short_vector, position, 16);
    GUEST_SUBRECORD(long_vector, hit, 24);
    using guest_record::guest_record;
};

}  // namespace

GUEST_FUNCTION(0x80073f88, rifle_grenade_init, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const rifle_grenade_block b(ctx, o.private_block());
    const motion_record m(ctx, o.motion());
    b.set_fuse(fuse_frames);
    const particle_template trail(ctx, grenade_trail_template);
    b.set_trail_near(call<particle_group_create>(ctx, trail, 0u, 0u));
    b.set_trail_mid(call<particle_group_create>(ctx, trail, 0u, 0u));
    if (b.trail_near() == 0 || b.trail_mid() == 0) log_printf("rifle_grenade_init: a trail group is missing\n");
    const s32 p[3] = {o.position(0), o.position(1), o.position(2)};
    place_group(ctx, b.trail_near(), p);
    place_group(ctx, b.trail_mid(), p);

    // A projectile without spin blocks has no vectors to write.
    if (m.spin_rates() != 0) {
        const short_vector spin(ctx, m.spin_rates());
        // The remainder 0..6 becomes -3..3 before scaling, so each axis gets a multiple of 64 from
        // -192 to 192. A draw of 32767 has remainder 0 and gives -192.
        for (u32 i = 0; i < 3; ++i) spin.set_v(i, (s16)((random_value(ctx) % 7 - 3) * 64));
    } else {
        log_printf("rifle_grenade_init: no spin vector\n");
    }
    if (m.spin_angles() != 0) {
        const short_vector angles(ctx, m.spin_angles());
        angles.set_xy_word(0);
        angles.set_z(0);
    }
}

GUEST_FUNCTION(0x800742f8, rifle_grenade_impact_test, () -> void) {
    charge(ctx, 60);
    const game_object o(ctx, current_object(ctx));
    const motion_record m(ctx, o.motion());
    guest_frame_of<hit_frame> frame(ctx);
    const short_vector q = frame->position();
    for (u32 i = 0; i < 3; ++i) q.set_v(i, (s16)o.position(i));
    const u32 from = m.whole_position_address(0), result = m.landed_floor_address();
    // The world query runs only when the ray cast found no object. The grenade flies on unless one
    // of them reports a hit, and for the world query only the answer 1 counts.
    if (call<ray_cast_objects>(ctx, from, q.at, grenade_hit_kinds, 0u, 0u, o.at, result) == 0 &&
        call<world_query>(ctx, short_vector(ctx, from), q, 0u, shot_world_exclude, 0u, o.at,
                          collision_result(ctx, result)) != 1)
        return;
    const long_vector p = frame->hit();
    for (u32 i = 0; i < 3; ++i) p.set_v(i, m.landed_point(i));
    call<object_set_position>(ctx, o, p, 0u);
    const skeleton_record s(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const gte_matrix bone = bone_record(ctx, s.bones()).world();
    // The first bone's world matrix gets the same point, so that it agrees with the object's new
    // position.
    for (u32 i = 0; i < 3; ++i) bone.set_t(i, p.v(i));
    m.set_flight_state((u16)(m.flight_state() | impact));
}

GUEST_FUNCTION(0x80074190, rifle_grenade_update, () -> void) {
    charge(ctx, 50);
    const game_object o(ctx, current_object(ctx));
    const rifle_grenade_block b(ctx, o.private_block());
    const motion_record m(ctx, o.motion());
    const s32 here[3] = {o.position(0), o.position(1), o.position(2)};
    place_group(ctx, b.trail_near(), here);
    s32 mid[3];
    // The arithmetic shift rounds down: 100 and 141 give 120, -3 and 0 give -2.
    for (u32 i = 0; i < 3; ++i) mid[i] = (m.whole_position(i) + o.position(i)) >> 1;
    place_group(ctx, b.trail_mid(), mid);
    if (!(m.flight_state() & stopped)) m.set_commands(m.commands() | projectile_cmd::in_flight);

    // With a fuse of 15, fourteen updates return early and the fifteenth reaches 0 and explodes.
    // The impact flag passes the return at any count, and a fuse already at 0 skips the countdown.
    if (b.fuse() != 0) {
        b.set_fuse((u16)(b.fuse() - 1));
        if (b.fuse() != 0 && !(m.flight_state() & impact)) return;
    }
    // Explosion and sound are given the address of the position inside the object, so the delete
    // has to stay last.
    call<explosion_spawn>(ctx, explosion_descriptor(ctx, grenade_explosion), o.position_address(0));
    call<sound_play>(ctx, grenade_blast_sound, 0u, o.position_address(0), 0u, 0);
    if (b.trail_near() != 0) call<particle_group_stop>(ctx, particle_group(ctx, b.trail_near()));
    if (b.trail_mid() != 0) call<particle_group_stop>(ctx, particle_group(ctx, b.trail_mid()));
    call<object_delete>(ctx, o);
}
