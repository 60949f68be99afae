// The armed character's projectile: flight under gravity with its segment
// cast, the impact, and the stuck projectile on the level or on the hit
// object's collision primitive.
#include "game/library/geometry.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/scripts/scripts.h"
#include "game/declarations/main/sound/sound.h"
#include "game/kernel/render_start.h"
#include "game/overlays/armed_char/armed_char.h"
#include "game/records/collision_body.h"
#include "game/records/damage_message.h"
#include "game/records/game_object.h"
#include "game/records/gte_matrix.h"
#include "game/records/short_vector.h"
#include "runtime/core/gte.h"
#include "runtime/core/log.h"

using namespace armed_char;

namespace {

// Runs one projectile per call, switching on the mode in its extra area. In flight it moves,
// tumbles and casts the segment it has just covered; a hit aligns it to the surface, starts the
// particles and changes the mode, so the stuck handling begins with the next update. On the level
// it stays where it hit; on an object it stores its pose relative to the hit primitive and follows
// that primitive from then on. Scales and rotations use 4096 as one.
constexpr s32 one = 4096;

struct angles_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, angles, 16);
    using guest_record::guest_record;
};

// The scratch diagonal (only its diagonal is written) premultiplies m.
void diagonal_premultiply(guest_context& ctx, const gte_matrix& m, s32 a, s32 b, s32 c) {
    const gte_matrix d = identity_matrix_a(ctx);
    d.set_rc(0, 0, a), d.set_rc(1, 1, b), d.set_rc(2, 2, c);
    call<matrix_premultiply>(ctx, d, m);
}

// Each axis swings around the size by its own phase: a sine of 4096 adds 208, so size 768 becomes
// 976.
void wobble(guest_context& ctx, const armed_char_shot_block& b, const gte_matrix& local) {
    const s32 size = b.size();
    s32 v[3];
    for (u32 i = 0; i < 3; ++i) v[i] = size + ((table_sine(ctx, (u32)b.wobble(i)) * 13) >> 8);
    diagonal_premultiply(ctx, local, v[0], v[1], v[2]);
}

void identity(const gte_matrix& m) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) m.set_rc(r, c, r == c ? one : 0);
}

// The first four registers take two elements each and the fifth takes the last one. The u16 casts
// keep a negative low element from spilling its sign into the upper half.
void load_rotation(guest_context& ctx, const s16 (&m)[9]) {
    for (u32 i = 0; i < 4; ++i)
        gte_write_control(ctx, gte_r11r12 + (int)i, (u32)(u16)m[2 * i] | (u32)(u16)m[2 * i + 1] << 16);
    gte_write_control(ctx, gte_r33, (u32)(s32)m[8]);
}

// The hit primitive's live matrix, 0 when the object, its body or the
// primitive index is not there.
u32 hit_prim_matrix(guest_context& ctx, const armed_char_shot_query& q) {
    if (q.hit_object() == 0) return 0;
    const u32 body = game_object(ctx, q.hit_object()).collision_body();
    if (body == 0) return 0;
    const collision_body cb(ctx, body);
    if (cb.prims() == 0 || q.prim_index() < 0 || q.prim_index() >= (s32)cb.prim_count()) return 0;
    return collision_prim(ctx, cb.prims() + collision_prim::record_size * (u32)q.prim_index()).transform();
}

// Reached only after hit_prim_matrix has found the primitive, so the hit object is not 0 here.
void post_damage(guest_context& ctx, const armed_char_shot_query& q) {
    const damage_message d = hit_damage_message(ctx);
    const game_object target(ctx, q.hit_object());
    d.set_flags(11);
    // The knock-back comes from the hit point; the second point is the target's own.
    d.set_origin_xy(q.end_xy());
    d.set_origin_z(q.end_z());
    d.set_impact_xy(guest_read32(ctx, target.centre_address(0)));
    d.set_impact_z((u16)target.centre(2));
    d.set_info(6);
    d.set_damage(0x1064);
    d.set_damage_class(0);
    d.set_knock_back(1);
    d.set_knock_back_strength(512);
    call<object_post_hit>(ctx, 0u, target, d);
}

// Saves what follow needs: the rotation at impact, the primitive's transposed rotation and the hit
// point in the primitive's own axes. With an unrotated primitive at x 100 and a hit at 130, the
// local x is 30; once the primitive is at 500, the projectile is placed at 530.
void stick_on(guest_context& ctx, const armed_char_shot_block& b, const gte_matrix& world, u32 prim,
              const armed_char_shot_query& q) {
    for (u32 i = 0; i < 9; ++i) b.set_impact_rotation(i, world.m(i));
    b.set_prim_matrix(prim);
    const gte_matrix p(ctx, prim);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) b.set_prim_transpose(3 * r + c, p.at_rc(c, r));
    gte_load_rotation_words(ctx, b.prim_transpose_address(0));
    s16 d[3];
    for (u32 i = 0; i < 3; ++i) d[i] = (s16)(q.end(i) - p.t(i));
    const gte_point_result local = gte_rotate_loaded(ctx, d[0], d[1], d[2]);
    for (u32 i = 0; i < 3; ++i) b.set_local_point(i, (s16)local.v[i]);
    post_damage(ctx, q);
    b.set_slide_step(0);
    b.set_stretch(one);
    b.set_mode(armed_shot_modes::on_object);
}

log_note no_primitive_note;  // logged once a run

void fly(guest_context& ctx, const armed_char_layout& l, const mesh_instance& shot, const armed_char_shot_block& b) {
    static constexpr s16 spin_steps[3] = {60, -80, 100}, wobble_steps[3] = {291, -400, 336};
    for (u32 i = 0; i < 3; ++i) {
        b.set_spin(i, (s16)(b.spin(i) + spin_steps[i]));
        b.set_wobble(i, (s16)(b.wobble(i) + wobble_steps[i]));
    }
    // Shrinks from 768 to the floor of 512 in 32 updates and then stays there.
    b.set_size((s16)(b.size() - 8));
    if (b.size() < shot_size_floor) b.set_size(shot_size_floor);
    const armed_char_shot_query q(ctx, l.image.address(l.query));
    const gte_matrix world(ctx, shot.placement()), local(ctx, shot.instance_matrix());
    for (u32 i = 0; i < 3; ++i) {
        // The cast covers the whole step from the old to the new position, so a fast projectile
        // does not skip what lies between.
        q.set_start(i, (s16)world.t(i));
        world.set_t(i, world.t(i) + b.velocity(i));
        q.set_end(i, (s16)world.t(i));
    }
    // Added after the move, so it first shows in the next frame: a vertical velocity of 10 moves
    // by 10, then 12, then 14.
    b.set_velocity(1, (s16)(b.velocity(1) + shot_gravity));
    {
        guest_frame_of<angles_frame> frame(ctx);
        for (u32 i = 0; i < 3; ++i) frame->angles().set_v(i, b.spin(i));
        // The rotation is rebuilt from the angles before wobble scales it; scaling last frame's
        // matrix again would make the size drift.
        call<rotation_from_angles>(ctx, frame->angles(), local);
    }
    wobble(ctx, b, local);
    call<shot_segment_cast>(ctx, q.at, b.owner());
    if (q.hit_kind() == armed_shot_hits::none) return;
    call<sound_play>(ctx, sound_impact, 0u, world.t_address(0), 0u, 0);
    shot.set_countdown(impact_time);
    // Both limits are excluded: a surface value of 1535 slides, 1536 does not.
    b.set_slides(q.surface() > -slide_below && q.surface() < slide_below ? 1 : 0);
    identity(local);
    wobble(ctx, b, local);
    // Spin changes meaning here: in flight it holds angles, but stuck uses it as three scale
    // factors, so it has to restart at one.
    for (u32 i = 0; i < 3; ++i) b.set_spin(i, (s16)one);
    call<shot_surface_align>(ctx, world.at, q.at, one);
    // Placed at the hit point before the particle groups are created, as they are given this
    // matrix.
    for (u32 i = 0; i < 3; ++i) world.set_t(i, q.end(i));
    call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.burst_a)), world.at, 0u);
    call<particle_group_create>(ctx, particle_template(ctx, l.image.address(l.burst_b)), world.at, 0u);
    if (q.hit_kind() == armed_shot_hits::level) {
        b.set_mode(armed_shot_modes::in_world);
        return;
    }
    const u32 prim = hit_prim_matrix(ctx, q);
    if (prim == 0) {
        // An object without the primitive the cast named: stuck as on the level.
        if (no_primitive_note.first()) {
            log_printf("armed character shot: hit object %08x has no primitive %d; stuck in place\n", q.hit_object(),
                       q.prim_index());
        }
        b.set_mode(armed_shot_modes::in_world);
        return;
    }
    stick_on(ctx, b, world, prim, q);
}

// Multiplying the primitive's present rotation by its stored transpose gives the turn since the
// impact, and applying that to the impact rotation gives the new pose. If the primitive has not
// turned, the pose is the one at impact.
void follow(guest_context& ctx, const armed_char_shot_block& b, const gte_matrix& world) {
    const gte_matrix p(ctx, b.prim_matrix());
    gte_load_rotation_words(ctx, p.at);
    s16 s[9];
    for (u32 c = 0; c < 3; ++c) {
        const gte_point_result col = gte_rotate_loaded(ctx, b.prim_transpose(c), b.prim_transpose(3 + c),
                                                       b.prim_transpose(6 + c));
        for (u32 r = 0; r < 3; ++r) s[3 * r + c] = (s16)col.v[r];
    }
    // Needs the primitive's rotation still loaded, so it has to come before load_rotation replaces
    // it.
    const gte_point_result offset = gte_rotate_loaded(ctx, b.local_point(0), b.local_point(1), b.local_point(2));
    for (u32 i = 0; i < 3; ++i) world.set_t(i, p.t(i) + offset.v[i]);
    load_rotation(ctx, s);
    for (u32 c = 0; c < 3; ++c) {
        const gte_point_result col = gte_rotate_loaded(ctx, b.impact_rotation(c), b.impact_rotation(3 + c),
                                                       b.impact_rotation(6 + c));
        for (u32 r = 0; r < 3; ++r) world.set_rc(r, c, col.v[r]);
    }
    if (b.slides() == 0) return;
    b.set_slide_step((s16)(b.slide_step() + 2));
    // The world matrix is rebuilt on every call, so stretch and slide build up in the block
    // instead: 4096 becomes 4192, then 4290, while the slide step grows by 2 each time.
    b.set_stretch((b.stretch() * stretch) >> 12);
    diagonal_premultiply(ctx, world, one, b.stretch(), one);
    world.set_t(1, world.t(1) + b.slide_step());
}

void stuck(guest_context& ctx, const mesh_instance& shot, const armed_char_shot_block& b) {
    // Squashes the projectile early in the countdown: four updates take the first two factors from
    // 4096 to 4608 and the third to 768.
    if (shot.countdown() > spin_time) {
        b.set_spin(0, (s16)(b.spin(0) + 128));
        b.set_spin(1, (s16)(b.spin(1) + 128));
        b.set_spin(2, (s16)(b.spin(2) - 832));
    }
    // Eighteen steps of 227 add up to 4086, just under 4096.
    if (shot.countdown() < fade_time) shot.set_fade((s16)(shot.fade() + fade_step));
    const gte_matrix world(ctx, shot.placement()), local(ctx, shot.instance_matrix());
    identity(local);
    wobble(ctx, b, local);
    diagonal_premultiply(ctx, local, b.spin(0), b.spin(1), b.spin(2));
    if (b.mode() == armed_shot_modes::in_world) {
        if (b.slides() == 0) return;
        // Nothing rebuilds the world matrix in this mode, so the stretch and the move of 2
        // accumulate in the matrix itself.
        diagonal_premultiply(ctx, world, one, stretch, one);
        world.set_t(1, world.t(1) + 2);
        return;
    }
    if (b.mode() == armed_shot_modes::on_object) follow(ctx, b, world);
}

}  // namespace

// Every mode other than flying goes to stuck, which tells the two resting modes apart itself.
void armed_char_shot_update(guest_context& ctx, const armed_char_layout& l, const mesh_instance& shot) {
    charge(ctx, 120);
    const armed_char_shot_block b(ctx, shot.extra_area());
    if (b.mode() == armed_shot_modes::flying) fly(ctx, l, shot, b);
    else stuck(ctx, shot, b);
}
