// Level 4c's three-stop mover and its control panel. The mover slides
// between the stops of an image table (its motion type does the move: this
// class writes the target and the moving bit), swings three bones of its
// model half a turn, pushes two of them out and back, and carries two level
// objects picked up at its stops. The panel's three buttons send it its
// messages.
//
// A stop kept in the entity record outside 0..2 is clamped (and logged); a
// carry slot without an object is skipped; messages 0-2 without a live
// object answer 0; a stop whose zone is missing holds nothing.
#include <algorithm>

#include "game/kernel/archive.h"
#include "game/library/geometry.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/effects/effects.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/drive_state.h"
#include "game/declarations/main/world/model_resource.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4c/tovak4c.h"
#include "game/records/entity_record.h"
#include "game/records/game_object.h"
#include "game/records/long_vector.h"
#include "game/records/model_file.h"
#include "game/records/model_instance.h"
#include "game/records/motion_record.h"
#include "game/records/particle_group.h"
#include "game/records/skeleton.h"
#include "game/records/skeleton_record.h"
#include "game/records/stop_mover_block.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace tovak4c_data;
using namespace stop_mover_bits;

namespace {

constexpr u32 mover_model_entry = 603;
constexpr u32 group_hidden = 0x200000;     // particle group flags
constexpr u32 bone_flags_1 = 0x8, bone_flags_moved = 0xa;
constexpr u32 moving = motion_cmd::forward;  // the motion record's event bit: moving to the target
constexpr u32 loop_running = 0x8;          // drive state bit
constexpr u32 busy = 0x80000000;           // message 3's answer while moving or picked
constexpr s32 panel_target = 225;
constexpr u16 pair_type = 13;
constexpr u8 pair_variants[2] = {11, 12};
// Bounds the object list walk in stop_mover_pick_pair, so that a list which never returns to its
// sentinel cannot hang the game.
constexpr u32 object_walk_limit = 0x10000;
constexpr s16 swing_frames = 60, push_frames = 30;

stop_mover_block block_of(guest_context& ctx, const game_object& o) { return stop_mover_block(ctx, o.private_block()); }
bone_record bone(guest_context& ctx, u32 skeleton, u32 i) {
    return bone_record(ctx, skeleton_record(ctx, skeleton).bones() + bone_record::record_size * i);
}
// The index is not checked here. Callers pass a clamped stop, or a neighbour already tested to be
// within 0..2.
short_vector stop_point(guest_context& ctx, s32 i) {
    return short_vector(ctx, tovak4c_image.address(stop_table) + short_vector::record_size * (u32)i);
}
// stop_mover_pick_pair also asks for the entry after its stop, so at stop 2 this reads index 3:
// the table needs one more word than there are stops.
u32 zone_id(guest_context& ctx, s32 i) { return guest_read32(ctx, tovak4c_image.address(stop_zone_ids) + 4 * (u32)i); }
s32 stop_clamped(s32 i) { return std::clamp(i, 0, 2); }

void group_show(guest_context& ctx, u32 group, bool shown) {
    if (group == 0) return;
    const particle_group g(ctx, group);
    g.set_flags(shown ? g.flags() & ~group_hidden : g.flags() | group_hidden);
}

bool is_moving(guest_context& ctx, const game_object& o) {
    return (motion_record(ctx, o.motion()).commands() & moving) != 0;
}

// The local rotation = rest x (the rotation the bone holds now), column by
// column on the coprocessor.
void rotation_rest_apply(guest_context& ctx, const bone_record& b, u32 rest) {
    // The rest rotation is loaded once and serves all three columns, so nothing in the loop may
    // load another rotation.
    gte_load_rotation_words(ctx, rest);
    const gte_matrix m = b.local();
    for (u32 c = 0; c < 3; ++c) {
        const gte_point_result r = gte_rotate_loaded(ctx, m.m(c), m.m(3 + c), m.m(6 + c));
        // Writing back in place works because column c of the product depends only on column c of
        // the old matrix, which has already been read.
        for (u32 row = 0; row < 3; ++row) m.set_m(3 * row + c, (s16)r.v[row]);
    }
}

void bone_rest_pose(guest_context& ctx, const bone_record& b, u32 rest_rotation) {
    // Copies nine halfwords of the current local rotation. It has to run before the first swing
    // overwrites that rotation, since each swing frame is rebuilt from this copy.
    for (u32 i = 0; i < 9; ++i) guest_write16(ctx, rest_rotation + 2 * i, (u16)b.local().m(i));
}

// A bone's local translation = its rest translation x g >> 12.
void bone_translation_scale(guest_context& ctx, u32 bone_at, u32 rest, s32 g) {
    const bone_record b(ctx, bone_at);
    const short_vector r(ctx, rest);
    // g is a factor with 4096 as 1.0: a rest value of 100 with g = 5290 gives 529000 >> 12 = 129.
    // Scaling the rest value, not the current one, keeps rounding errors from adding up over the
    // frames.
    for (u32 i = 0; i < 3; ++i) b.local().set_t(i, (r.v(i) * g) >> 12);
}

// The record ends exactly after kind, so the offset 28 holds only while a long_vector takes 12
// bytes from offset 16.
struct point_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size + 4;
    GUEST_SUBRECORD(long_vector, point, 16);
    GUEST_FIELD(u32, kind, 28);
    using guest_record::guest_record;
};

void carry_place(guest_context& ctx, u32 object, u32 bone_at, u32 offset) {
    if (object == 0) return;
    guest_frame_of<point_frame> frame(ctx);
    const long_vector v = frame->point();
    const bone_record b(ctx, bone_at);
    // The offset is added along the world axes. The carried object follows the bone's position,
    // but the bone's rotation does not turn the offset.
    for (u32 i = 0; i < 3; ++i) v.set_v(i, b.world().t(i) + (s16)guest_read16(ctx, offset + 2 * i));
    call<object_set_position>(ctx, object, v, 1u);
}

// True when the zone of stop table entry `i` exists and holds the point.
bool in_stop_zone(guest_context& ctx, s32 i, u32 point) {
    const u32 z = call<zone_find_by_id>(ctx, zone_id(ctx, i), 1u, 0u);
    return z != 0 && call<zone_contains_point>(ctx, point, z) != 0;
}

void panel_press(guest_context& ctx, u32 message) {
    // The click sounds on each press, even when the mover then ignores the message.
    call<sound_play>(ctx, tovak4c_image.address(panel_click_sound), 0u, 0u, 0u, 0);
    call<object_send_message>(ctx, panel_target, message, 0u);
}

}  // namespace

// Sets the mover up in an order that matters: the model resource is applied first, then the three
// bones get their rest translations, and only then are their rotations saved as the rest poses the
// swing builds on. Last, the stop kept by stop_mover_release decides where the mover stands.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xd8b4, stop_mover_create, () -> void) {
    charge(ctx, 160);
    const game_object o(ctx, current_object(ctx));
    const stop_mover_block p = block_of(ctx, o);
    const u32 skeleton = model_instance(ctx, o.model_instance()).skeleton();
    const u32 entry = call<archive_entry_address>(ctx, mover_model_entry);
    call<model_resource_apply>(ctx, skeleton, resource_table(ctx, entry).records(), 0u);
    p.set_swing_angle(0);
    const u32 offsets = skeleton_file(ctx, skeleton_record(ctx, skeleton).source()).bones();
    // These are addresses inside the skeleton file, not copies. The block keeps them and the push
    // reads through them in each frame, so the file's data must outlive the mover.
    const u32 rest_4 = offsets + 4 * bone_offset_entry::record_size, rest_3 = offsets + 3 * bone_offset_entry::record_size;
    const u32 templ = tovak4c_image.address(mover_particles);
    struct bone_setup {
        u32 index, flags, rest_rotation, rest_translation;
    };
    // The order 1, 4, 3 is shared with stop_mover_update: the bone words, the groups and the rest
    // rotations all use this index, so group 1 belongs to bone 4 and group 2 to bone 3. Bone 1 has
    // no rest translation here and keeps its own.
    const bone_setup bones[3] = {{1, bone_flags_1, p.rest_1_address(), 0},
                                 {4, bone_flags_moved, p.rest_4_address(), rest_4},
                                 {3, bone_flags_moved, p.rest_3_address(), rest_3}};
    for (u32 k = 0; k < 3; ++k) {
        const bone_record b = bone(ctx, skeleton, bones[k].index);
        b.set_flags(b.flags() | bones[k].flags);
        guest_write32(ctx, p.bone_1_address() + 4 * k, b.at);
        if (bones[k].rest_translation != 0) {
            const short_vector r(ctx, bones[k].rest_translation);
            for (u32 i = 0; i < 3; ++i) b.local().set_t(i, r.v(i));
        }
        bone_rest_pose(ctx, b, bones[k].rest_rotation);
        const u32 g = call<particle_group_create>(ctx, templ, b.world().at, 0u);
        p.set_group(k, g);
        // The groups stay hidden until a swing or a push shows them.
        group_show(ctx, g, false);
    }
    p.set_rest_translation_4(rest_4);
    p.set_rest_translation_3(rest_3);
    // Angles count 4096 to a full turn, so the first swing goes from 0 to half a turn.
    p.set_swing_to(2048);
    p.set_push_frame(0), p.set_swing_frame(0), p.set_swing_from(0);
    p.set_carried_a(0), p.set_carried_b(0);
    p.set_loop_sound(-1), p.set_swing_sound(-1);
    p.set_swing_angle((s16)((4096 - table_cosine(ctx, 0)) >> 2));
    const entity_record e(ctx, o.entity());
    const s32 kept = e.state_a_low();
    const s32 i = stop_clamped(kept);
    if (i != kept) log_printf("stop mover %08x: kept stop %d is not 0..2; it starts at %d\n", o.at, kept, i);
    p.set_stop((s16)i);
    const short_vector t = stop_point(ctx, i);
    guest_frame_of<point_frame> frame(ctx);
    const long_vector v = frame->point();
    // Sets the mover back from the stop along its own z axis: with a rotation element of 4096,
    // 4096 * 25 >> 9 = 200, so a stop at x 1000 puts it at 800. The height is 400 units above the
    // stop's.
    v.set_x(t.x() - ((o.rotation(2) * 25) >> 9));
    v.set_y(t.y() - 400);
    v.set_z(t.z() - ((o.rotation(8) * 25) >> 9));
    call<object_set_position>(ctx, o, v, 1u);
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xdd00, stop_mover_update, () -> void) {
    charge(ctx, 200);
    const game_object o(ctx, current_object(ctx));
    const stop_mover_block p = block_of(ctx, o);
    if ((p.flags() & swinging) != 0) {
        const s32 a = p.swing_angle();
        const u32 rests[3] = {p.rest_1_address(), p.rest_4_address(), p.rest_3_address()};
        for (u32 k = 0; k < 3; ++k) {
            const bone_record b(ctx, guest_read32(ctx, p.bone_1_address() + 4 * k));
            // Bone 1 turns one way and bones 4 and 3 the other. The angle used is the one stored
            // earlier; the value computed below reaches the bones on the next swinging frame.
            call<rotation_about_x>(ctx, (u32)(k == 0 ? a : -a), b.local());
            rotation_rest_apply(ctx, b, rests[k]);
        }
        const u16 counter = (u16)(p.swing_frame() + 1);
        p.set_swing_frame(counter);
        const s32 theta = counter * 2048 / swing_frames;
        // Eases the angle with a half cosine wave. For 0 to 2048, frame 15 has theta 512 and gives
        // about 300, frame 30 has cosine 0 and gives 1024, and frame 60 has cosine -4096 and gives
        // 2048. The shift by 13 divides by 8192, the full range of 4096 minus the cosine.
        p.set_swing_angle((s16)(p.swing_from() + (((p.swing_to() - p.swing_from()) * (4096 - table_cosine(ctx, (u32)theta))) >> 13)));
        if (counter >= swing_frames) {
            // A finished swing exchanges its end angles, so the next one runs the other way: 0 to
            // 2048, then 2048 to 0.
            const bool back = p.swing_from() != 0;
            p.set_swing_from(back ? 0 : 2048);
            p.set_swing_to(back ? 2048 : 0);
            p.set_swing_frame(0);
            p.set_flags((u16)(p.flags() & ~swinging));
        }
        for (u32 k = 0; k < 3; ++k) group_show(ctx, p.group(k), true);
        held_sound_start(ctx, p.swing_sound(), tovak4c_image.address(mover_swing_sound), o.position_x_address());
    } else {
        // This must come before the push step below, which shows groups 1 and 2 again when the
        // arms move without a swing.
        for (u32 k = 0; k < 3; ++k) group_show(ctx, p.group(k), false);
        held_sound_stop(ctx, p.swing_sound());
    }
    if ((p.flags() & carrying) != 0) {
        // The object found in the current stop's zone hangs on bone 3, the one from the next zone
        // on bone 4.
        carry_place(ctx, p.carried_a(), p.bone_3(), p.offset_a_address());
        carry_place(ctx, p.carried_b(), p.bone_4(), p.offset_b_address());
    }
    if ((p.flags() & (pushing_out | pulling_in)) != 0) {
        const s32 k = p.push_frame();
        p.set_push_frame((s16)(k + 1));
        if (k < push_frames) {
            const s32 c = table_cosine(ctx, (u32)((k + 1) * 2048 / push_frames));
            // Both formulas ease over 30 frames between 4096 and 5290, about 1.29 times the rest
            // length. Pushing out ends at 4096 + (597 * 8192 >> 12) = 5290; pulling in ends at
            // 5290 - 1194 = 4096. At frame 15 both give 4693. Pushing out wins if both flags are
            // set.
            const s16 g = (p.flags() & pushing_out) != 0 ? (s16)(4096 + ((597 * (4096 - c)) >> 12))
                                                          : (s16)(5290 + ((-1194 * (4096 - c)) >> 13));
            bone_translation_scale(ctx, p.bone_4(), p.rest_translation_4(), g);
            bone_translation_scale(ctx, p.bone_3(), p.rest_translation_3(), g);
            group_show(ctx, p.group(1), true);
            group_show(ctx, p.group(2), true);
        } else {
            // The frame after the last step only ends the push; the bones keep their final
            // translations.
            p.set_push_frame(0);
            p.set_flags((u16)(p.flags() & ~(pushing_out | pulling_in)));
            group_show(ctx, p.group(1), false);
            group_show(ctx, p.group(2), false);
        }
    }
    const u32 state = call<drive_state_query>(ctx);
    if ((state & loop_running) != 0) {
        held_sound_start(ctx, p.loop_sound(), tovak4c_image.address(mover_loop_sound), o.position_x_address());
    } else if (p.loop_sound() != -1) {
        // The test against -1 lets the end sound play once, when the loop stops, and not in each
        // idle frame after it. It relies on held_sound_stop putting -1 back.
        call<sound_play>(ctx, tovak4c_image.address(mover_loop_end_sound), 0u, o.position_x_address(), 0u, 0);
        held_sound_stop(ctx, p.loop_sound());
    }
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xe5c4, stop_mover_release, () -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const stop_mover_block p = block_of(ctx, o);
    // stop_mover_create reads this value back, so the mover reappears at the stop it had.
    entity_record(ctx, o.entity()).set_state_a((u32)(s32)p.stop());
    held_sound_stop(ctx, p.loop_sound());
    held_sound_stop(ctx, p.swing_sound());
}

// Messages 0 and 1 step one stop forward or back, 2 picks up the pair, and 3 asks which stop zones
// hold the object whose id is the argument. Only 3 works without a live mover, since that answer
// comes from the zones.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xe63c, stop_mover_message, (u32 entity, u32 object, u32 message, u32 argument) -> u32) {
    charge(ctx, 30);
    (void)entity;
    const game_object o(ctx, object);
    if (message == 3) {
        u32 r = call<stop_mover_zone_mask>(ctx, argument);
        // The object must be tested first, because both busy checks read through it. An object in
        // zone 1 while the mover slides gives 0x80000002.
        if (object != 0 && (is_moving(ctx, o) || (block_of(ctx, o).flags() & pair_picked) != 0)) r |= busy;
        return r;
    }
    if (message > 2 || object == 0) return 0;
    const stop_mover_block p = block_of(ctx, o);
    // A slide must end before the next command counts, and once the pair is picked both steps and
    // further picks are refused while that flag stays set.
    if (is_moving(ctx, o) || (p.flags() & pair_picked) != 0) return 0;
    const s32 i = stop_clamped(p.stop());
    if (message == 2) {
        if (call<stop_mover_pick_pair>(ctx, p) == 1) p.set_flags((u16)(p.flags() | pair_picked));
        return 0;
    }
    const s32 to = message == 0 ? i + 1 : i - 1;
    // The stops do not wrap around: forward from 2 and back from 0 do nothing.
    if (to < 0 || to > 2) return 0;
    const short_vector from = stop_point(ctx, i), next = stop_point(ctx, to);
    const motion_record mr(ctx, o.motion());
    // Adds the distance between the two stops to the present position, so the setback given at
    // creation is kept: at 800 for a stop at 1000, a next stop at 1600 gives 1400. The height does
    // not change, whatever the table says.
    mr.set_target(0, (s16)((s16)o.position_x() + next.x() - from.x()));
    mr.set_target(1, (s16)o.position_y());
    mr.set_target(2, (s16)((s16)o.position_z() + next.z() - from.z()));
    mr.set_commands(mr.commands() | moving);
    // The stop changes as the slide begins, so until the mover arrives it names the destination,
    // and a release on the way keeps that one.
    p.set_stop((s16)to);
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xecf8, stop_mover_pick_pair, (stop_mover_block block) -> u32) {
    charge(ctx, 40);
    const s32 i = stop_clamped(block.stop());
    const u32 zone_a = call<zone_find_by_id>(ctx, zone_id(ctx, i), 1u, 0u);
    const u32 zone_b = call<zone_find_by_id>(ctx, zone_id(ctx, i + 1), 1u, 0u);
    u32 a = 0, b = 0;
    const u32 sentinel = object_list.address;
    // The object list is a ring, and reaching the sentinel again ends the walk. After a broken
    // link, the objects found up to then still count.
    u32 at = game_object(ctx, sentinel).next();
    for (u32 steps = 0; at != sentinel; ++steps) {
        if (at == 0 || steps >= object_walk_limit) {
            log_printf("stop mover: object list %s after %u objects\n", at == 0 ? "ends in a null link" : "does not close",
                       steps);
            break;
        }
        charge(ctx, 10);
        const game_object o(ctx, at);
        const entity_record e(ctx, o.entity());
        if (e.type() == pair_type && (e.variant() == pair_variants[0] || e.variant() == pair_variants[1])) {
            // An object inside both zones counts only for the first. If several objects fit the
            // same zone, the last one in the list is taken.
            if (zone_a != 0 && call<zone_contains_point>(ctx, o.position_x_address(), zone_a) != 0)
                a = at;
            else if (zone_b != 0 && call<zone_contains_point>(ctx, o.position_x_address(), zone_b) != 0)
                b = at;
        }
        at = o.next();
    }
    // It is both or none: with one missing, both slots are cleared and neither object is sent a
    // message.
    if (a == 0 || b == 0) {
        block.set_carried_a(0), block.set_carried_b(0);
        return 0;
    }
    block.set_carried_a(a), block.set_carried_b(b);
    call<object_send_message>(ctx, entity_record(ctx, game_object(ctx, a).entity()).id(), 2u, 0u);
    call<object_send_message>(ctx, entity_record(ctx, game_object(ctx, b).entity()).id(), 2u, 0u);
    return 1;
}

GUEST_OVERLAY_FUNCTION(tovak4c, 0xef9c, stop_mover_zone_mask, (u32 id) -> u32) {
    charge(ctx, 30);
    guest_frame_of<point_frame> frame(ctx);
    frame->set_kind(0);
    const u32 found = call<object_lookup>(ctx, id, 0u, frame->kind_address());
    if (found == 0) return 0;  // nothing by that id stands in any zone
    const long_vector v = frame->point();
    if (frame->kind() != 0) {
        // A nonzero kind means that the lookup found a live game object; with 0 the result is read
        // as an entity record. Either way the position comes from the record that was found.
        for (u32 k = 0; k < 3; ++k) v.set_v(k, game_object(ctx, found).position(k));
    } else {
        for (u32 k = 0; k < 3; ++k) v.set_v(k, entity_record(ctx, found).position(k));
    }
    // Bit n stands for stop n, so a point inside zones 0 and 2 answers 5, and 0 means it is in
    // none.
    u32 mask = 0;
    for (s32 stop = 0; stop < 3; ++stop)
        if (in_stop_zone(ctx, stop, v.at)) mask |= 1u << stop;
    return mask;
}

// One message a frame, the first pressed button's.
GUEST_OVERLAY_FUNCTION(tovak4c, 0xf12c, stop_panel_update, () -> void) {
    charge(ctx, 20);
    const stop_panel_block p(ctx, game_object(ctx, current_object(ctx)).private_block());
    constexpr u32 messages[3] = {1, 0, 2};  // back, forward, pick
    const interact_point buttons[3] = {p.button_0(), p.button_1(), p.button_2()};
    // When several buttons are used in the same frame, the lowest index wins.
    for (u32 k = 0; k < 3; ++k)
        if ((buttons[k].flags() & interact_bits::used) != 0) {
            panel_press(ctx, messages[k]);
            return;
        }
}
