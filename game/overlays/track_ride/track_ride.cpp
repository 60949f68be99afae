// The track ride's set-up, release, messages, curve tables and per-frame
// update, one body each over an image's layout.
#include "game/overlays/track_ride/track_ride.h"

#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/overlays/image_rows_decl.h"
#include "game/declarations/overlays/level_3b_3g/ring_maker_c_decl.h"
#include "game/declarations/overlays/track_ride/area3_services.h"
#include "game/records/game_object.h"
#include "game/records/ground_record.h"
#include "game/records/gte_matrix.h"
#include "game/records/mesh_instance.h"
#include "game/records/motion_record.h"
#include "game/records/short_vector.h"
#include "game/records/track_record.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_arith.h"

using namespace track_ride;

namespace {

// Object flags E bits of the leg and crash states.
namespace leg {
// Bits in the low half of flags E last one frame: the end of track_ride_update keeps only the
// upper half and writes 0x400 or 0 below it. States that must survive between frames (under_way,
// killed, choose, crash_started) therefore sit at 0x10000 and above, and a new lasting state has
// to go there too.
constexpr u32 abandon = 0x2 | 0x4;   // set outside the class during the frame
constexpr u32 engaged_now = 0x8;     // the target was engaged this frame
constexpr u32 hold_still = 0x20 | 0x80;  // no hit test against the target
constexpr u32 under_way = 0x10000;
constexpr u32 killed = 0x40000;
constexpr u32 choose = 0x200000;
constexpr u32 crash_started = 0x2000000;
constexpr u32 low_kept = 0x80;       // with engaged_now: the frame bits keep 0x400
}  // namespace leg
// Tested in flags A only on the frame the object is new, when it makes the update detach the
// linked object.
constexpr u32 flags_a_linked = 0x4000;
constexpr u32 track_leg = 0x400, track_crash = 0x800;
// Set in the motion record's commands together with the three aim coordinates, on engaged frames
// only.
constexpr u32 motion_aim = 0x200;
// Passed to player_track_move while a target is engaged; an unengaged leg passes 0.
constexpr u32 engaged_move = 0x8000;
constexpr s32 aim_depth = 64;
// Reference of the special target some placements name (see the set-up).
constexpr u32 special_ref = 2249;
constexpr s32 special_level = 20, special_area = 1, special_script = 37;

// Locals of the set-up routine, kept in guest memory because registered_item_create takes the
// vector by guest address. The vector fills bytes 16 to 23.
struct setup_frame : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_SUBRECORD(short_vector, offset, 16);
    using guest_record::guest_record;
};


// The update's locals: the target word, the aim test's out word, the leg's
// destination and the direction away from the target.
struct update_frame : guest_record {
    // The called routines write target and seen through their guest addresses, so these cannot be
    // plain C++ locals. dest and away are 8 bytes each and end exactly at 40.
    static constexpr u32 record_size = 40;
    GUEST_FIELD(u32, target, 16);
    GUEST_FIELD(u32, seen, 20);
    GUEST_SUBRECORD(short_vector, dest, 24);
    GUEST_SUBRECORD(short_vector, away, 32);
    using guest_record::guest_record;
};

game_object ride(guest_context& ctx) { return game_object(ctx, current_object(ctx)); }

// One step of the game's random generator: bits 16 and up of the new seed.
s32 random_next(guest_context& ctx) { return (s32)game_random_next(ctx); }

// r % n as the processor's division leaves it; a divisor of 0 reports the
// break the game's division check raises and keeps the dividend.
s32 remainder_of(guest_context& ctx, const track_ride_layout& l, s32 r, s32 n) {
    // The break is reported at the address of this image's update routine, whether the caller is
    // the leg or the crash code.
    if (n == 0) guest_break(ctx, l.image.address(l.at(update_at)));
    return guest_sdiv(r, n).rem;
}

// Plays at the object's position, passed by address. Owner and fifth argument default to 0, and
// only the engaged leg sound overrides the fifth.
u32 play(guest_context& ctx, const game_object& o, u32 sound, u32 owner = 0, s32 fifth = 0) {
    return (u32)call<sound_play>(ctx, sound, 0u, o.position_address(0), owner, fifth);
}

// Makes a mesh instance under the object's placement, moves it to local z 85, biases its depth and
// attaches it to the main view. The caller must store the returned address, since
// track_ride_release frees the meshes through the block's fields.
u32 make_mesh(guest_context& ctx, const game_object& o, u32 asset) {
    const u32 made = call<mesh_instance_from_asset>(ctx, asset, o.placement().at);
    const mesh_instance m(ctx, made);
    gte_matrix(ctx, m.local_matrix()).set_t(2, mesh_height);
    m.set_depth_bias(mesh_depth_bias);
    call<mesh_instance_attach>(ctx, m, render_view(ctx, main_view(ctx)), 0);
    return made;
}

// Entry i of a halfword table at distance `at` from P, sign-extended. i is not range-checked: the
// tables hold 30 entries, so it must be 0 to 29.
s16 table(guest_context& ctx, const track_ride_layout& l, u32 at, u32 i) {
    return (s16)guest_read16(ctx, l.points_address(at + 2 * i));
}

// The killed object: the first frame lays the crash track toward the floor;
// every frame rides it, and the frame after its end posts the delete.
void crash(guest_context& ctx, const track_ride_layout& l, const game_object& o, const track_ride_block& b) {
    // The one-time part: the flag is set before anything else, so later frames skip to the test
    // below and do not lay the track or play the sounds again.
    if ((o.flags_e() & leg::crash_started) == 0) {
        o.set_flags_e(o.flags_e() | leg::crash_started);
        // The field is zeroed along with the release because track_ride_release tests it, and
        // would otherwise release the same chain a second time.
        if (b.cone_mesh() != 0) {
            call<mesh_instance_release_chain>(ctx, b.cone_mesh());
            b.set_cone_mesh(0);
        }
        held_sound_stop(ctx, b.loop_sound());
        play(ctx, o, sound_killed);
        const u32 g = call<floor_under_point_find>(ctx, o.at, 0u);
        const track_point first(ctx, l.points_address());
        if (g != 0) {
            const s16 x0 = (s16)o.position_x(), y0 = (s16)o.position_y(), z0 = (s16)o.position_z();
            // A quarter of the height left after the 85 of clearance. With y at 1000 and the floor
            // at 115, step is (1000 - 115 - 85) >> 2 = 200 and half is 100.
            const s32 step = (o.position_y() - ground_record(ctx, g).point(1) - mesh_height) >> 2;
            const s32 half = step >> 1;
            first.set_pos(0, x0), first.set_pos(1, y0), first.set_pos(2, z0);
            // Points 1..3 step down, point 4 lies one step down again; x and z
            // scatter within a step around the start.
            const s32 drop[4] = {1, 2, 3, 1};
            // Five points are written in total, the start and these four, and they must end before
            // the ease table at P + 0x28. Continuing with step 200, a random 450 leaves 50, so x
            // moves by 50 - 100 = -50; the y values are 800, 600, 400 and 800. A step of 0 reaches
            // remainder_of as a zero divisor.
            for (u32 k = 0; k < 4; ++k) {
                const s32 dx = remainder_of(ctx, l, random_next(ctx), step);
                const s32 dz = remainder_of(ctx, l, random_next(ctx), step);
                const track_point p(ctx, l.points_address(track_point::record_size * (k + 1)));
                p.set_pos(0, (s16)(x0 + dx - half));
                p.set_pos(1, (s16)(y0 - drop[k] * step));
                p.set_pos(2, (s16)(z0 + dz - half));
            }
            call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.asset_address(crash_explosion_at)), 0u);
            call<player_track_start>(ctx, track_crash, first, crash_track_points);
            play(ctx, o, sound_blast);
        } else {
            // No floor: the list keeps the points of the last crash in this
            // image (or its loaded contents); the track start clears the bit
            // set here again, so the object rides them.
            o.set_flags_e(o.flags_e() | leg::choose);
            call<player_track_start>(ctx, track_crash, first, crash_track_points);
        }
    }
    // This runs on the first frame as well, after the track start. abandon also ends the crash
    // here, and the crash path does not clear it, because the update returns before its
    // end-of-frame mask.
    if ((o.flags_e() & (leg::choose | leg::abandon)) != 0) {
        call<object_post_delete>(ctx, o, 0u);
        call<explosion_spawn>(ctx, explosion_descriptor(ctx, l.asset_address(final_explosion_at)), 0u);
        play(ctx, o, sound_blast);
    } else if (call<player_track_move>(ctx, 0u) != 0) {
        // The end of the track only sets choose; the branch above sees it on the next frame and
        // posts the delete.
        o.set_flags_e((o.flags_e() | leg::choose) & ~leg::under_way);
    }
}

// Lays the next leg: near the target when engaged, else around home.
void lay_leg(guest_context& ctx, const game_object& o, const track_ride_block& b, const update_frame& f, u32 t,
             u32 aim, const track_ride_layout& l) {
    // Set by the set-up and whenever a target is lost, so home becomes the place where the object
    // is when it lays its next leg. The request is used up even if that leg is an engaged one,
    // which does not read home.
    if ((b.state() & track_ride_bits::retake_home) != 0) {
        b.set_state(b.state() & ~track_ride_bits::retake_home);
        b.set_home_xy(guest_read32(ctx, o.centre_address(0)));
        b.set_home_z((u16)o.centre(2));
    }
    const short_vector dest = f.dest();
    if (t != 0) {
        const short_vector a(ctx, aim);
        const short_vector d = f.away();
        // Horizontal direction from the aim point to the object, normalized in place. y is forced
        // to 0 so a height difference does not shorten the horizontal push.
        d.set_x((s16)(o.centre(0) - a.x())), d.set_y(0), d.set_z((s16)(o.centre(2) - a.z()));
        call<vector_normalize_short_scaled>(ctx, d, d);
        // Drawn in separate statements to fix which draw goes to which axis; calls inside one
        // expression could be evaluated in another order and change the result for a given seed.
        const s32 r1 = random_next(ctx), r2 = random_next(ctx), r3 = random_next(ctx);
        // x and z scatter by -200 to 199 around the aim point, then shift back toward the object's
        // own side: a direction component of 4096 adds (125 * 4096) >> 8 = 2000. y ends 120 to 519
        // less than the aim point's.
        dest.set_x((s16)(a.x() - 200 + remainder_of(ctx, l, r1, 400) + ((125 * d.x()) >> 8)));
        dest.set_y((s16)(a.y() - 120 - remainder_of(ctx, l, r2, 400)));
        dest.set_z((s16)(a.z() - 200 + remainder_of(ctx, l, r3, 400) + ((125 * d.z()) >> 8)));
        call<actor_follow_path>(ctx, track_leg, dest);
        play(ctx, o, sound_leg, 0, engaged_leg_fifth);
    } else {
        // Offsets of 100..span/2 either side of home.
        const s32 spans[3] = {800, 200, 800};
        // A braced list is evaluated left to right, so the draws go to x, y and z in that order.
        const s32 r[3] = {random_next(ctx), random_next(ctx), random_next(ctx)};
        for (u32 k = 0; k < 3; ++k) {
            // The extra 100 keeps each axis away from home. With span 800, a draw of 1000 leaves
            // 200, so e is -200 and the offset -300; a draw of 700 gives e = 300 and offset 400.
            // The offsets run from -500 to -101 and from 100 to 499, or -200 to -101 and 100 to
            // 199 for y.
            const s32 e = remainder_of(ctx, l, r[k], spans[k]) - spans[k] / 2;
            dest.set_v(k, (s16)(b.home(k) + e + (e < 0 ? -100 : 100)));
        }
        call<actor_follow_path>(ctx, track_leg, dest);
        play(ctx, o, sound_leg);
    }
    // An abandon request raised before this point belongs to the previous leg. The update tests
    // the bit right after this call, so leaving it set would drop the new leg before it moved.
    o.set_flags_e(o.flags_e() & ~leg::abandon);
}

// One burst frame: the cone shown with the tables' scale and depth cue, and
// the item's part following it; the frame after entry 0 ends the burst.
void burst_frame(guest_context& ctx, const track_ride_layout& l, const game_object& o, const track_ride_block& b) {
    // The update starts a burst by storing 30, so the first call shows entry 29 and the tables are
    // played backwards to entry 0. The next call gets -1, which is both the end of the burst and
    // the idle value.
    const s16 i = (s16)(b.burst_frame() - 1);
    b.set_burst_frame(i);
    const registered_item_block item = b.item();
    const mesh_instance cone(ctx, b.cone_mesh());
    if (i < 0) {
        cone.set_flags(cone.flags() | mesh_instance_bits::hidden);
        item.set_flags(item.flags() | registered_item_bits::burst_ended);
        play(ctx, o, sound_burst_end);
        return;
    }
    // Only the first shown frame, entry 29, marks the item's burst as started and unhides the
    // cone.
    if (i == burst_frames - 1) {
        item.set_flags(item.flags() | registered_item_bits::burst_started);
        cone.set_flags(cone.flags() & ~mesh_instance_bits::hidden);
    }
    const u32 n = (u32)i;
    const gte_matrix m(ctx, cone.local_matrix());
    const s16 sine = table(ctx, l, sin_at, n), cosine = table(ctx, l, cos_at, n);
    // Only the diagonal is written: sine scales the first two axes and cosine the third, so the
    // cone narrows and lengthens as the index falls.
    m.set_m(0, sine), m.set_m(4, sine), m.set_m(8, cosine);
    cone.set_fade(table(ctx, l, ramp_at, n));
    // A negative index means the item poses no part, and it must be tested before it is widened to
    // an unsigned entry number.
    const s8 k = item.part_index();
    if (k >= 0) {
        const mesh_instance q(ctx, guest_read32(ctx, item.part_mesh_address((u32)k)));
        q.set_fade(table(ctx, l, ease_at, n));
        // The part's third-axis scale and its z offset come from the same value, so it moves out
        // as it stretches. A cosine of 4096 gives (4096 * 25) >> 9 = 200, hence a scale of 200 and
        // a z of 285.
        const s16 s = (s16)((cosine * 25) >> 9);
        const gte_matrix qm(ctx, q.local_matrix());
        qm.set_m(8, s);
        qm.set_t(2, s + mesh_height);
    }
}

}  // namespace

void track_ride_setup(guest_context& ctx, const track_ride_layout& l) {
    const game_object o = ride(ctx);
    const track_ride_block b(ctx, o.private_block());
    // Starts idle with a leg to choose. With wait at 0, the first counted update takes it to
    // 0xffff and sets under_way, and the following update lays the leg unless a target is engaged
    // sooner.
    o.set_flags_e((o.flags_e() | leg::choose) & ~leg::under_way);
    b.set_state(b.state() | track_ride_bits::retake_home);
    b.set_wait(0);
    // The block arrives zero-filled, so the fields whose idle value is -1 have to be written. A
    // cooldown left at 0 would hold back a burst until it had been counted down.
    b.set_cooldown(-1);
    const motion_record motion(ctx, o.motion());
    // Three separate random phases from 0 to 4095.
    for (u32 k = 0; k < 3; ++k) motion.set_bob_phase(k, (u16)(random_next(ctx) & 0xfff));
    // A placement of level 20, area 1 with script 37 names object 2249 first;
    // the player reference stored right after it is the one kept.
    const game_progress_record progress = game_progress(ctx);
    const bool special = progress.level() == special_level && progress.area() == special_area &&
                         entity_record(ctx, o.entity()).script() == special_script;
    b.set_target_ref(special ? special_ref : player_ref);
    b.set_target_ref(player_ref);
    b.set_body_mesh(make_mesh(ctx, o, l.asset_address()));
    b.set_cone_mesh(make_mesh(ctx, o, l.asset_address(cone_asset_at)));
    const mesh_instance cone(ctx, b.cone_mesh());
    // The cone stays hidden until the first frame of a burst clears this bit.
    cone.set_flags(cone.flags() | mesh_instance_bits::hidden);
    b.set_burst_frame(-1);
    guest_frame_of<setup_frame> f(ctx);
    const gte_matrix local(ctx, cone.local_matrix());
    // The item is placed at the cone's own local offset, so this has to follow make_mesh, which
    // sets its z to 85.
    for (u32 k = 0; k < 3; ++k) f->offset().set_v(k, (s16)local.t(k));
    call<registered_item_create>(ctx, l.asset_address(item_descriptor_at), b.item().at, o.placement().at,
                                 f->offset().at);
    b.set_loop_sound(-1);
    // Zero counts as paused in the update and would cost the object a frame.
    b.set_pause(-1);
}

void track_ride_release(guest_context& ctx, const track_ride_layout&) {
    const track_ride_block b(ctx, ride(ctx).private_block());
    // Either mesh may already be gone: a crash releases the cone and zeroes its field before the
    // object is deleted.
    if (b.body_mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.body_mesh());
        b.set_body_mesh(0);
    }
    if (b.cone_mesh() != 0) {
        call<mesh_instance_release_chain>(ctx, b.cone_mesh());
        b.set_cone_mesh(0);
    }
    call<registered_item_release>(ctx, b.item().at);
    held_sound_stop(ctx, b.loop_sound());
}

// Messages 200 (pause for the low half of the argument, keeping the high
// half) and 201 (the kept value while paused, else -1).
u32 track_ride_message(guest_context& ctx, const track_ride_layout&, const entity_record&, u32 object, s32 message,
                       u32 argument) {
    if (message == (s32)message_pause) {
        if (object != 0) {
            const track_ride_block b(ctx, game_object(ctx, object).private_block());
            // The argument 0x0005003c stores a pause of 60 and a value of 5. The update skips a
            // frame for each count from 60 down to 0, 61 in all. A low half of 0x8000 or more is
            // negative and so ends a running pause.
            b.set_pause((s16)(argument & 0xffff));
            b.set_pause_value((s16)(argument >> 16));
        }
        // The message counts as handled even without an object, in which case nothing is stored.
        return 1;
    }
    if (message == (s32)message_pause_value) {
        if (object != 0) {
            const track_ride_block b(ctx, game_object(ctx, object).private_block());
            // The test is above 0, not at or above it as in the update: on the last paused frame,
            // with the count at 0, the answer is already -1.
            if (b.pause() > 0) return (u32)(s32)b.pause_value();
        }
        return (u32)-1;
    }
    return 0;
}

void track_ride_tables_init(guest_context& ctx, const track_ride_layout& l) {
    cone_fan_build(ctx, l.points_address(fan_at), l.points_address(fan_primitives_at), fan_apex_mark, fan_radius,
                   fan_centre_z);
    // a runs from 0 to 989 in steps of about 34. Entry 15 has a = 512, so ramp is 2048, rest is
    // 2048 and ease is 4096 - 1024 = 3072. Entry 0 is 0 in both tables, and entry 29 gives 3956
    // and 4092, so ease climbs faster than ramp.
    for (s32 i = (s32)table_entries - 1; i >= 0; --i) {
        const s32 a = i * 1024 / 30;
        const u32 at = 2 * (u32)i;
        const s32 rest = 4096 - 4 * a;
        guest_write16(ctx, l.points_address(ramp_at + at), (u16)(4 * a));
        guest_write16(ctx, l.points_address(ease_at + at), (u16)(4096 - ((rest * rest) >> 12)));
        guest_write16(ctx, l.points_address(cos_at + at), (u16)table_cosine(ctx, (u32)a));
        guest_write16(ctx, l.points_address(sin_at + at), (u16)table_sine(ctx, (u32)a));
    }
}

void track_ride_update(guest_context& ctx, const track_ride_layout& l) {
    const game_object o = ride(ctx);
    if (o.has_flags_a(flags_a_bits::is_new)) {
        if (o.has_flags_a(flags_a_linked)) call<player_detach_linked_object>(ctx);
        return;
    }
    const track_ride_block b(ctx, o.private_block());
    // Comes before the pause test, so a paused object that is killed still crashes.
    if ((o.flags_e() & leg::killed) != 0) {
        crash(ctx, l, o, b);
        return;
    }
    if (b.pause() >= 0) {
        b.set_pause((s16)(b.pause() - 1));
        return;
    }
    // The cooldown is set when a burst starts but stands still until the burst is over. From 40 it
    // takes 41 further frames to reach -1, when the next burst may begin.
    if (b.burst_frame() < 0 && b.cooldown() >= 0) b.set_cooldown((s16)(b.cooldown() - 1));

    guest_frame_of<update_frame> f(ctx);
    // Cleared first so that a reference that resolves to nothing reads as no target.
    f->set_target(0);
    call<object_ref_resolve>(ctx, f->target_address(), 0u, b.target_ref());
    u32 t = f->target();
    // With a hold_still bit set the target is kept without the hit test, and so counts as engaged.
    // Otherwise a hit result of 0 drops it for this frame.
    if (t != 0 && (o.flags_e() & leg::hold_still) == 0) {
        const u32 hits = o.entry_table();
        const u32 r = call<attack_hit_object>(ctx, attack_record(ctx, guest_read32(ctx, hits)), hit_list(ctx, hits),
                                              o.placement().at, long_vector(ctx, o.position_address(0)),
                                              (s32)(s16)o.radius(), t);
        if (r == 0) t = 0;
    }

    u32 aim = 0, move = 0;
    if (t != 0) {
        o.set_flags_e(o.flags_e() | leg::engaged_now);
        // A fresh engagement interrupts whatever was going on, a wait or a leg around home, and
        // lays a leg near the target in this same frame. Later engaged frames leave the current
        // leg alone.
        if ((b.state() & track_ride_bits::engaged) == 0) o.set_flags_e(o.flags_e() | leg::choose | leg::under_way);
        b.set_state(b.state() | track_ride_bits::engaged);
        // A running burst cannot be restarted, because the cooldown stays at 40 until it ends. An
        // item that poses no part never starts one.
        if (b.cooldown() < 0 && b.item().part_index() >= 0) {
            // The out word is not cleared first: the aim test leaves it.
            aim = call<target_aim_point>(ctx, game_object(ctx, t), o.at, short_vector(ctx, 0), aim_depth,
                                         f->seen_address(), 0u);
            if (f->seen() != 0) {
                b.set_burst_frame(burst_frames);
                b.set_cooldown(cooldown_frames);
            }
        } else {
            aim = call<object_past_position>(ctx, game_object(ctx, t), aim_depth);
        }
        const motion_record motion(ctx, o.motion());
        motion.set_commands(motion.commands() | motion_aim);
        const short_vector a(ctx, aim);
        for (u32 k = 0; k < 3; ++k) motion.set_aim(k, a.v(k));
        move = engaged_move;
    } else {
        // Only the frame that loses the target asks for a new home; the engaged bit must be read
        // before the next line clears it.
        if ((b.state() & track_ride_bits::engaged) != 0) b.set_state(b.state() | track_ride_bits::retake_home);
        b.set_state(b.state() & ~track_ride_bits::engaged);
    }

    // Read after the target block, which may just have set choose and under_way. The abandon test
    // below reads the flags afresh, because lay_leg changes them.
    const u32 F = o.flags_e();
    if ((F & leg::under_way) != 0) {
        if ((F & leg::choose) != 0) lay_leg(ctx, o, b, *f.operator->(), t, aim, l);
        if ((o.flags_e() & leg::abandon) != 0) {
            o.set_flags_e((o.flags_e() & ~leg::under_way) | leg::choose);
            // An abandoned leg is followed by a short wait of 0 to 7.
            b.set_wait((u16)(random_next(ctx) & 7));
        } else if (call<player_track_move>(ctx, move) != 0) {
            o.set_flags_e((o.flags_e() | leg::choose) & ~leg::under_way);
            const s32 r = random_next(ctx);
            // A finished leg waits 3 to 14 near a target and 12 to 56 around home.
            b.set_wait((u16)(t != 0 ? remainder_of(ctx, l, r, 12) + 3 : remainder_of(ctx, l, r, 45) + 12));
        }
    } else {
        // The counter is unsigned, so passing zero shows as bit 15. A wait of 3 goes 2, 1, 0,
        // 0xffff, and the leg is laid on the frame after that.
        b.set_wait((u16)(b.wait() - 1));
        if ((b.wait() & 0x8000) != 0) o.set_flags_e(o.flags_e() | leg::choose | leg::under_way);
    }

    const u32 e = o.flags_e();
    // Drops this frame's low bits, including abandon and engaged_now, and leaves 0x400 as the
    // record of an engaged frame. The paused, new and killed paths return earlier and keep their
    // low bits.
    o.set_flags_e((e & 0xffff0000u) | ((e & (leg::engaged_now | leg::low_kept)) != 0 ? 0x400u : 0u));

    // Placed after the target block so a burst begun this frame shows at once, and before the item
    // update so that the item sees the started and ended flags in the same frame.
    if (b.burst_frame() >= 0) burst_frame(ctx, l, o, b);
    call<registered_item_update>(ctx, b.item().at, 0u);
    held_sound_start(ctx, b.loop_sound(), sound_loop, o.position_address(0));
}

// ---- The rows of each image ------------------------------------------------------

#define QEL_TRACK_RIDE_ROW_BODIES(ov, first, a, p)                                                                 \
    GUEST_OVERLAY_FUNCTION(ov, first, track_ride_setup_##ov, () -> void) { track_ride_setup(ctx, track_ride_in_##ov); } \
    GUEST_OVERLAY_FUNCTION(ov, first + release_at, track_ride_release_##ov, () -> void) {                            \
        track_ride_release(ctx, track_ride_in_##ov);                                                                 \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, first + update_at, track_ride_update_##ov, () -> void) {                              \
        track_ride_update(ctx, track_ride_in_##ov);                                                                  \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, first + message_at, track_ride_message_##ov,                                          \
                           (entity_record entity, u32 object, s32 message, u32 argument) -> u32) {                   \
        return track_ride_message(ctx, track_ride_in_##ov, entity, object, message, argument);                       \
    }                                                                                                                \
    GUEST_OVERLAY_FUNCTION(ov, first + tables_at, track_ride_tables_init_##ov, () -> void) {                         \
        track_ride_tables_init(ctx, track_ride_in_##ov);                                                             \
    }
// Another image needs only a line in QEL_TRACK_RIDE_IMAGES; its addresses are then checked at
// compile time by track_ride_layout_fits. The asset and point anchors go unused in these bodies,
// which reach them through the layout.
QEL_TRACK_RIDE_IMAGES(QEL_TRACK_RIDE_ROW_BODIES)
#undef QEL_TRACK_RIDE_ROW_BODIES
