// Level 6d's hovering machine: the weapons step. The request bits of flags A
// become the alarm loop, the salvo of three straight shots from bone 4, the
// item loops, the timed two-loop attack with its cool-down, the shock wave
// with its ground wave, the homing salvo and the particle groups' visibility;
// each frame it also flies the salvo shots, updates the three registered
// items and recomputes the homing projectiles' two launch points.
#include "game/kernel/heap.h"
#include "game/library/geometry.h"
#include "game/library/maths.h"
#include "game/declarations/main/camera/camera.h"
#include "game/declarations/main/characters/characters.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/game_flow/vibration_decl.h"
#include "game/declarations/main/models/models.h"
#include "game/declarations/main/scripts/script_services.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/weapons/arc_gun_decl.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/level_6/tovak6d_fight.h"
#include "game/declarations/overlays/nearby_cells/nearby_cells_decl.h"
#include "game/records/collision_result.h"
#include "game/records/game_object.h"
#include "game/records/model_instance.h"
#include "game/records/particle_group.h"
#include "game/records/short_vector.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "runtime/core/log.h"

using namespace tovak6d_data;

namespace {

constexpr u32 alarm_part = 5, salvo_part = 3;
constexpr s32 alarm_frames = 180;
// The start is one past the last slot because the index is lowered before it is used.
constexpr s8 salvo_start = 3, salvo_gap = 21;
constexpr s32 salvo_life = 150;
constexpr s32 salvo_speed = 8533;
constexpr u32 salvo_ray = 328, salvo_wall_exclude = 0x4000400;
constexpr u32 salvo_bone = 4, launch_bone = 11;
constexpr s32 attack_frames = 90, attack_cooldown = 600;
constexpr s32 shock_lockout = 30;
constexpr s32 shake_amplitude = 48, shake_frames = 45;
constexpr u32 shock_rumble = 10;
// One past the last projectile, for the same reason as the salvo's start.
constexpr s8 homing_start = 4, homing_gap = 9;
constexpr s32 launch_speed = 146;
constexpr u32 debug_word = 0xffffff;
constexpr u32 group_follow = 0x200000;
constexpr u32 item_shown = 0x2;  // registered item flags word
// Model points (s16 x, y, z) of the two launch points: pairs whose halved sums are the points.
constexpr u32 launch_a[2] = {0x9bf4, 0x9bb4}, launch_b[2] = {0x9d74, 0x9d54};
// Offsets from the launch point in the bone's own axes; the two differ only in the sign of x.
constexpr s16 aim_a[3] = {20, 40, 50}, aim_b[3] = {-20, 40, 50};

namespace salvo_bits {
// A slot goes from launch to flying. The hit bit does not outlast a salvo_fly call, which clears
// it together with the other two.
constexpr u32 launch = 0x1, flying = 0x2, hit = 0x4;
}

u32 at(u32 offset) { return tovak6d_image.address(offset); }

s16 part_hit_points(guest_context& ctx, u32 part) {
    return table_entry<hover_part_entry>(ctx, at(part_table), part).hit_points();
}

void flags_a_clear(const hover_machine_record& r, u32 bits) { r.set_flags_a(r.flags_a() & ~bits); }

// Rewrites the whole word with one bit changed, so the item's other flags survive.
void word_bit(guest_context& ctx, u32 address, u32 bit, bool on) {
    const u32 v = guest_read32(ctx, address);
    guest_write32(ctx, address, on ? v | bit : v & ~bit);
}

void one_shot(guest_context& ctx, u32 sound, u32 position) { call<sound_play>(ctx, at(sound), 0u, position, 0u, 0); }

void group_follow_bit(guest_context& ctx, u32 group, bool on) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(on ? g.flags() | group_follow : g.flags() & ~group_follow);
}
// A group that stops: its follow bit, and its state's first halfword cleared.
void group_stop(guest_context& ctx, u32 group) {
    if (group == 0) return;
    group_follow_bit(ctx, group, true);
    guest_write16(ctx, particle_group(ctx, group).state(), 0);
}

// The alarm bit runs a timed show of item 1 with its sound, while the hold bit shows the item with
// neither countdown nor sound. Both need part 5 to have hit points left.
void alarm(guest_context& ctx, const hover_machine_record& r, u32 position) {
    const bool part_lives = part_hit_points(ctx, alarm_part) >= 1;
    if ((r.flags_a() & hover_a::alarm) && part_lives) {
        const s32 c = r.alarm_countdown();
        // The starting frame only sets the countdown and returns. Counting begins on the next
        // call, so an undisturbed alarm ends on the 180th call after its start.
        if (c <= 0) {
            r.set_alarm_countdown(alarm_frames);
            word_bit(ctx, r.item_1_flags_address(), item_shown, true);
            held_sound_start(ctx, r.alarm_sound(), at(alarm_loop), position);
            if ((hover_seed_step(ctx) & 0x1f) == 1) one_shot(ctx, repair_blip, position);
            return;
        }
        r.set_alarm_countdown(c - 1);
        // Losing the bone 7 aim ends the alarm early. The action lock is released with it, which
        // lets the driver's action timer run again.
        if (c == 1 || (r.flags_a() & hover_a::aim_bone_7) == 0) {
            flags_a_clear(r, hover_a::alarm | hover_a::action_lock);
            word_bit(ctx, r.item_1_flags_address(), item_shown, false);
            held_sound_stop(ctx, r.alarm_sound());
        }
    } else if ((r.flags_a() & hover_a::item_1_hold) && part_lives) {
        word_bit(ctx, r.item_1_flags_address(), item_shown, true);
    } else if (r.item_1_flags() & item_shown) {
        // Reached when neither request applies or part 5 is destroyed. Testing the shown bit first
        // means the sound is stopped once and not on each idle frame.
        word_bit(ctx, r.item_1_flags_address(), item_shown, false);
        held_sound_stop(ctx, r.alarm_sound());
    }
}

// Slots 2, 1, 0 every 21 frames; the salvo ends 21 frames after the last.
// The index only names slots 0 to 2: any other value ends the salvo.
void salvo_sequence(guest_context& ctx, const hover_machine_record& r) {
    // A destroyed part 3 halts the sequence where it is; shots already in the air are flown
    // elsewhere and go on.
    if (!(r.flags_a() & hover_a::salvo) || part_hit_points(ctx, salvo_part) < 1) return;
    // A new salvo needs an index left negative by the last one and no shot in the air. If shots
    // still fly, the index only drops further below 0 and the request is cleared without a launch.
    if (r.salvo_active() == 0 && r.salvo_index() < 0) {
        r.set_salvo_interval(0);
        r.set_salvo_index(salvo_start);
    }
    // From 0 this gives -1, so a fresh salvo gets past the wait at once and asks for slot 2 in its
    // first frame.
    r.set_salvo_interval((s8)(r.salvo_interval() - 1));
    if (r.salvo_interval() > 0) return;
    r.set_salvo_index((s8)(r.salvo_index() - 1));
    const s8 k = r.salvo_index();
    if (k >= (s8)hover_machine_record::salvo_slots) {
        log_printf("hover machine: salvo index %d names no slot; the salvo ends\n", k);
        r.set_salvo_index(-1);
    }
    // Both the normal end, after slot 0's wait has run out, and the rejected index come through
    // here, so the lock is released either way.
    if (r.salvo_index() < 0) {
        flags_a_clear(r, hover_a::salvo | hover_a::action_lock);
        return;
    }
    const hover_salvo_slot s = r.salvo((u32)k);
    // Only a request: the slot loop in hover_machine_weapons_update acts on it later in the same
    // frame.
    s.set_flags(s.flags() | salvo_bits::launch);
    r.set_salvo_interval(salvo_gap);
}

struct flight_frame : guest_record {
    static constexpr u32 record_size = 16 + 2 * short_vector::record_size;
    GUEST_SUBRECORD(short_vector, start, 16);
    GUEST_SUBRECORD(short_vector, end, 24);
    using guest_record::guest_record;
};

// Copies the bone's world matrix into the slot, so the shot keeps the direction and start it had
// at launch however the bone moves later.
void salvo_launch(guest_context& ctx, const hover_machine_record& r, const hover_salvo_slot& s, const gte_matrix& bone) {
    const gte_matrix pose = s.matrix();
    for (u32 i = 0; i < gte_matrix::m_count; ++i) pose.set_m(i, bone.m(i));
    for (u32 i = 0; i < 3; ++i) {
        pose.set_t(i, bone.t(i));
        // Velocity follows the matrix's third column. A full-length entry of 4096 becomes 64, and
        // 64 * 8533 >> 12 gives 133 units a frame.
        s.set_velocity(i, ((bone.at_rc(i, 2) >> 6) * salvo_speed) >> 12);
    }
    s.set_life(salvo_life);
    // The launch bit is exchanged for flying, so the slot is set up once and salvo_fly takes it
    // over in the same frame.
    s.set_flags((s.flags() & ~salvo_bits::launch) | salvo_bits::flying);
    group_follow_bit(ctx, s.group(), false);
    one_shot(ctx, salvo_launch_sound, game_object(ctx, r.object()).position_address());
}

// Tests the path from the current position to the next one before moving, so a fast shot cannot
// step over an obstacle between the two. Positions are cut to 16 bits for the tests.
void salvo_fly(guest_context& ctx, const hover_machine_record& r, const hover_salvo_slot& s) {
    guest_frame_of<flight_frame> frame(ctx);
    const short_vector start = frame->start(), end = frame->end();
    const gte_matrix pose = s.matrix();
    for (u32 i = 0; i < 3; ++i) {
        start.set_v(i, (s16)pose.t(i));
        end.set_v(i, (s16)(start.v(i) + (s16)s.velocity(i)));
    }
    const collision_result hit = common_collision_result(ctx);
    // The machine itself does not count as a hit, since the shot starts at one of its own bones.
    // The object is read before the world query below, which is handed the same result record.
    if (call<ray_cast_objects>(ctx, start.at, end.at, salvo_ray, 0u, 0u, current_object(ctx), hit.at) != 0 &&
        hit.object() != r.object())
        s.set_flags(s.flags() | salvo_bits::hit);
    if (call<world_query>(ctx, start, end, 0u, salvo_wall_exclude, 0u, 0u, hit) != 0)
        s.set_flags(s.flags() | salvo_bits::hit);
    const s32 life = s.life();
    // A life of 150 allows 149 moves; the 150th call finds 1 left and ends the shot.
    s.set_life(life - 1);
    if (life <= 1) s.set_flags(s.flags() | salvo_bits::hit);
    if (s.flags() & salvo_bits::hit) {
        // Clearing all three bits frees the slot and takes it out of the active count. The pose
        // has not been moved in this call, so the explosion appears where the last step ended.
        s.set_flags(s.flags() & ~(salvo_bits::launch | salvo_bits::flying | salvo_bits::hit));
        group_stop(ctx, s.group());
        call<explosion_spawn>(ctx, at(salvo_explosion), pose.t_address());
    } else {
        for (u32 i = 0; i < 3; ++i) pose.set_t(i, end.v(i));
    }
}

void item_2_loop(guest_context& ctx, const hover_machine_record& r, u32 position) {
    if ((r.flags_a() & hover_a::item_2_loop) && part_hit_points(ctx, salvo_part) >= 1) {
        // The item's shown bit doubles as the memory that the loop is already playing. Without
        // this return the sound would be started again each frame.
        if (r.item_2_flags() & item_shown) return;
        word_bit(ctx, r.item_2_flags_address(), item_shown, true);
        held_sound_start(ctx, r.item_2_sound(), at(item_2_loop_sound), position);
    } else if (r.item_2_flags() & item_shown) {
        word_bit(ctx, r.item_2_flags_address(), item_shown, false);
        held_sound_stop(ctx, r.item_2_sound());
        one_shot(ctx, item_2_end_sound, position);
    }
}

// Shows the third particle group while the timed attack or its glow is on, and hides it otherwise.
// It runs before timed_attack, so in the frame that ends the attack the group is still treated as
// active.
void free_group(guest_context& ctx, const hover_machine_record& r) {
    const u32 g = r.group(2);
    if (g == 0) return;
    const particle_group p(ctx, g);
    if (!(r.flags_a() & (hover_a::timed_attack | hover_a::timed_attack_glow))) {
        p.set_flags(p.flags() | particle_group_bits::hidden);
        return;
    }
    if (p.flags() & particle_group_bits::hidden) {
        // Done only on the change from hidden to shown; repeating it each frame would keep
        // restarting the burst.
        call<particle_burst_init>(ctx, p);
        p.set_flags(p.flags() & ~particle_group_bits::hidden);
    }
    const gte_matrix placement(ctx, p.placement());
    const long_vector point(ctx, at(bone_11_point));
    for (u32 i = 0; i < 3; ++i) placement.set_t(i, point.v(i));
}

// The timer has three states: -1 is idle, above 0 is running, and 0 is the call that ends the
// attack. The cool-down counts only while the attack bit is clear.
void timed_attack(guest_context& ctx, const hover_machine_record& r, u32 position) {
    if (!(r.flags_a() & hover_a::timed_attack)) {
        if (r.attack_cooldown() > 0) r.set_attack_cooldown(r.attack_cooldown() - 1);
        return;
    }
    // The new timer falls straight through to the count below, so the starting call already leaves
    // 89. The 90th call reaches 0 and the 91st ends the attack.
    if (r.attack_timer() < 0) {
        r.set_attack_timer(attack_frames);
        held_sound_start(ctx, r.attack_sound_a(), at(attack_loop_a), position);
        held_sound_start(ctx, r.attack_sound_b(), at(attack_loop_b), position);
    }
    if (r.attack_timer() > 0) {
        r.set_attack_timer(r.attack_timer() - 1);
        word_bit(ctx, r.item_3_flags_address(), item_shown, true);
    } else if (r.attack_timer() == 0) {
        flags_a_clear(r, hover_a::timed_attack);
        r.set_attack_timer(-1);
        // The driver does not choose this attack again until the 600 has counted down to 0.
        r.set_attack_cooldown(attack_cooldown);
        word_bit(ctx, r.item_3_flags_address(), item_shown, false);
        held_sound_stop(ctx, r.attack_sound_a());
        held_sound_stop(ctx, r.attack_sound_b());
    }
}

// The record and the two arrays the ground wave allocated, all returned.
void cells_free(guest_context& ctx, u32 record) {
    // The array addresses are stored in the record, so the record has to be freed last. An address
    // of 0 is skipped.
    const nearby_cells_record c(ctx, record);
    if (const u32 e = c.entries()) call<heap_free>(ctx, e);
    if (const u32 y = c.saved_y()) call<heap_free>(ctx, y);
    call<heap_free>(ctx, record);
}

// Has two independent halves: the request with its lockout, and the ground wave, which goes on
// stepping after the request bit is gone.
void shock_wave(guest_context& ctx, const hover_machine_record& r, const game_object& o) {
    if (r.flags_a() & hover_a::shock_wave) {
        const s32 c = r.shock_lockout();
        if (c <= 0) {
            // The request bit stays set during the lockout, and this count keeps it from starting
            // another wave each frame. The bit and the action lock are cleared on the 30th call
            // after the start.
            r.set_shock_lockout(shock_lockout);
            call<sound_play>(ctx, at(shock_sound), 0u, 0u, 0u, 0);
            call<camera_shake_start>(ctx, 1u, shake_amplitude, shake_frames);
            call<rumble_start>(ctx, shock_rumble, 0u);
            // A wave still running stops where it is: its heights are not put back.
            if (const u32 old = r.shock_cells()) cells_free(ctx, old), r.set_shock_cells(0);
            // Taken from the machine's position at this moment; the block below gives the new wave
            // its first step in the same frame.
            r.set_shock_cells(call<nearby_cells_collect_tovak6d>(ctx, long_vector(ctx, o.position_address()),
                                                                 nearby_cells_params(ctx, at(shock_params))));
        } else {
            r.set_shock_lockout(c - 1);
            if (c == 1) flags_a_clear(r, hover_a::shock_wave | hover_a::action_lock);
        }
    }
    if (const u32 cells = r.shock_cells()) {
        call<nearby_cells_step_tovak6d>(ctx, nearby_cells_record(ctx, cells));
        // An entries word of 0 after the step means the wave is over. The stored address is
        // cleared with the free, or the next frame would step a freed record.
        if (nearby_cells_record(ctx, cells).entries() == 0) call<heap_free>(ctx, cells), r.set_shock_cells(0);
    }
}

struct launch_frame : guest_record {
    static constexpr u32 record_size = 16 + short_vector::record_size;
    GUEST_SUBRECORD(short_vector, direction, 16);
    using guest_record::guest_record;
};

// One launch point through bone 11 and the velocity toward a point beside it.
void launch_point(guest_context& ctx, const gte_matrix& bone, u32 data, const u32 (&pair)[2], const s16 (&aim)[3],
                  u32 point_at, u32 velocity_at) {
    // The halved sum is the midpoint of two model points: 10 and 20 give 15. The shift rounds
    // down, so -5 and 0 give -3.
    const short_vector p(ctx, data + pair[0]), q(ctx, data + pair[1]);
    s16 v[3];
    for (u32 i = 0; i < 3; ++i) v[i] = (s16)((s16)(p.v(i) + q.v(i)) >> 1);
    // Both points go through the same bone, so subtracting them leaves only the turned offset,
    // without the bone's position.
    const gte_point_result a = gte_rotate_translate(ctx, bone, v[0], v[1], v[2], true);
    const gte_point_result b = gte_rotate_translate(ctx, bone, (s16)(v[0] + aim[0]), (s16)(v[1] + aim[1]),
                                                    (s16)(v[2] + aim[2]), true);
    guest_frame_of<launch_frame> frame(ctx);
    const short_vector dir = frame->direction();
    for (u32 i = 0; i < 3; ++i) {
        guest_write16(ctx, point_at + 2 * i, (u16)a.v[i]);
        dir.set_v(i, (s16)(b.v[i] - a.v[i]));
    }
    call<vector_normalize_short>(ctx, dir, dir);
    // Velocities take a full word per axis where points take a halfword: a component of 4096 times
    // 146 is 598016, which does not fit in 16 bits.
    for (u32 i = 0; i < 3; ++i) guest_write32(ctx, velocity_at + 4 * i, (u32)(dir.v(i) * launch_speed));
}

// Launch requests 3, 2, 1, 0 every 9 frames, from 4 again whenever none is in
// flight; an index outside 0..3 ends the salvo and an entry a released
// projectile left empty is skipped.
void homing_salvo(guest_context& ctx, const hover_machine_record& r) {
    // A projectile whose launch is requested but not yet carried out counts as well, so the salvo
    // does not take itself for finished and start over in between.
    s8 flying = 0;
    for (u32 n = hover_machine_record::projectiles; n-- > 0;) {
        const u32 b = r.projectile_block(n);
        if (b != 0 && (homing_projectile_block(ctx, b).state() & (homing_bits::launch_request | homing_bits::flying)))
            ++flying;
    }
    // Stored before the early return, so action_choice has a current count even when no salvo is
    // requested.
    r.set_projectiles_flying(flying);
    if (!(r.flags_a() & hover_a::homing_salvo)) return;
    // With the interval at 0 and the index at 4, the lines below ask for projectile 3 in this same
    // call.
    if (flying == 0) r.set_homing_interval(0), r.set_homing_index(homing_start);
    r.set_homing_interval((s8)(r.homing_interval() - 1));
    if (r.homing_interval() > 0) return;
    r.set_homing_index((s8)(r.homing_index() - 1));
    const s8 k = r.homing_index();
    if (k < 0 || k >= (s8)hover_machine_record::projectiles) {
        log_printf("hover machine: homing index %d names no projectile; the salvo ends\n", k);
        flags_a_clear(r, hover_a::homing_salvo | hover_a::action_lock);
        return;
    }
    if (const u32 b = r.projectile_block((u32)k)) {
        const homing_projectile_block block(ctx, b);
        block.set_state(block.state() | homing_bits::launch_request);
    }
    // Projectile 0 ends the salvo at once and releases the lock, with no last gap as in the salvo
    // of bone 4. The four requests therefore span 27 frames.
    if (k != 0) r.set_homing_interval(homing_gap);
    else flags_a_clear(r, hover_a::homing_salvo | hover_a::action_lock);
}

void bone_groups(guest_context& ctx, const hover_machine_record& r) {
    const u32 g4 = r.group(0), g7 = r.group(1);
    // The first group's follow bit stands for the state of both groups. It is compared with the
    // requested state, so the groups are switched on a change and not rewritten each frame.
    const bool follows = g4 != 0 && (particle_group(ctx, g4).flags() & group_follow);
    if (r.flags_a() & hover_a::bone_groups) {
        if (follows) group_follow_bit(ctx, g4, false), group_follow_bit(ctx, g7, false);
    } else if (!follows) {
        group_stop(ctx, g4);
        group_stop(ctx, g7);
    }
}

}  // namespace

// Each request is handled before its registered item is updated, so a changed shown bit takes
// effect in the same frame. Expects the machine to be the current object.
GUEST_OVERLAY_FUNCTION(tovak6d, 0x5614, hover_machine_weapons_update, () -> void) {
    charge(ctx, 200);
    const hover_machine_record r = hover_machine(ctx);
    const game_object o(ctx, current_object(ctx));
    const u32 position = o.position_address();

    alarm(ctx, r, position);
    call<registered_item_update>(ctx, r.item_1_address(), 0u);

    // Counted before salvo_sequence runs, so a slot requested in this frame is first counted in
    // the next one. Slots waiting for launch count as active too.
    s8 active = 0;
    for (u32 i = hover_machine_record::salvo_slots; i-- > 0;)
        if (r.salvo(i).flags() & (salvo_bits::launch | salvo_bits::flying)) ++active;
    r.set_salvo_active(active);
    call<debug_print_value>(ctx, debug_word, at(salvo_text), (s32)r.salvo_active(), (s32)r.salvo_index());
    salvo_sequence(ctx, r);

    const skeleton_record skeleton(ctx, model_instance(ctx, o.model_instance()).skeleton());
    const auto bone = [&](u32 n) { return bone_record(ctx, skeleton.bones() + bone_record::record_size * n).world(); };
    for (u32 i = hover_machine_record::salvo_slots; i-- > 0;) {
        charge(ctx, 30);
        const hover_salvo_slot s = r.salvo(i);
        // The flags are read again for the second test, so a shot launched here also makes its
        // first move in this frame.
        if (s.flags() & salvo_bits::launch) salvo_launch(ctx, r, s, bone(salvo_bone));
        if (s.flags() & salvo_bits::flying) salvo_fly(ctx, r, s);
    }

    item_2_loop(ctx, r, position);
    call<registered_item_update>(ctx, r.item_2_address(), 0u);
    free_group(ctx, r);
    timed_attack(ctx, r, position);
    call<registered_item_update>(ctx, r.item_3_address(), 0u);
    shock_wave(ctx, r, o);

    // The launch points follow the moving bone, so they are worked out afresh each frame, before
    // homing_salvo places any launch request.
    const gte_matrix launch = bone(launch_bone);
    const u32 data = skeleton.model_header();
    launch_point(ctx, launch, data, launch_a, aim_a, r.launch_point_a_address(), r.launch_velocity_a_address());
    launch_point(ctx, launch, data, launch_b, aim_b, r.launch_point_b_address(), r.launch_velocity_b_address());

    homing_salvo(ctx, r);
    bone_groups(ctx, r);
}
