// Level 4b's cable lift: a lift that runs along a three-segment track with a
// carried model on a second track below it, joined by the level cable
// (object 71's element), which it stretches between the two points every
// time it is placed. Its entity bit 0x10 sends it to the start, a clear bit
// to the far end; it waits 120 frames before leaving the start and plays a
// travel loop per segment and a stop sound on arriving at the start.
//
// A carried model that cannot be made leaves its words 0 and the release
// skips them (logged); without a cable the lift runs and places itself alone.
#include <algorithm>

#include "game/kernel/archive.h"
#include "game/kernel/draw_lists.h"
#include "game/kernel/model_instances.h"
#include "game/kernel/render_views.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/game_flow/game_flow_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/declarations/main/sound/sound.h"
#include "game/declarations/main/world/world.h"
#include "game/overlays/area4/tovak4b/tovak4b.h"
#include "game/declarations/overlays/segmented_body/segment_chain.h"
#include "game/records/cable_lift_block.h"
#include "runtime/core/log.h"

namespace {

using namespace tovak4b_data;

constexpr u32 start_bit = 0x10;
// A position holds the segment number above its low 12 bits and the fraction along that segment in
// those 12 bits. The far end is therefore fraction 0xfff of segment 2, which keeps segment + 1
// within key 3. At 40 per update a full run takes 308 updates, the last one shortened by the
// clamp.
constexpr s32 far_end = 0x2fff, step = 40, start_delay = 120;
constexpr s32 cable_id = 71;
constexpr u32 cable_find = 1;
constexpr u32 carried_model = 578;
constexpr u32 cable_other_end = 3;  // the vertex record's point at +24
constexpr u32 message_to_start = 0, message_to_end = 1;

struct place_frame : guest_record {
    static constexpr u32 record_size = 16 + long_vector::record_size;
    GUEST_SUBRECORD(long_vector, point, 16);
    using guest_record::guest_record;
};

cable_lift_block block_of(guest_context& ctx, const game_object& o) { return cable_lift_block(ctx, o.private_block()); }

s32 target_of(guest_context& ctx, const game_object& o) {
    return (entity_record(ctx, o.entity()).flags() & start_bit) != 0 ? 0 : far_end;
}

// A point on a track: key[segment] plus the fraction of the way to the next key.
s32 lift_track_point(guest_context& ctx, u32 track, u32 segment, s32 fraction, u32 axis) {
    const short_vector a(ctx, tovak4b_image.address(track + short_vector::record_size * segment));
    const short_vector b(ctx, tovak4b_image.address(track + short_vector::record_size * (segment + 1)));
    // Halfway from 100 to 300, fraction 0x800 adds 200 * 2048 >> 12 = 100 and gives 200. The shift
    // rounds down for falling tracks too: a difference of -100 at fraction 1 gives -1.
    return a.v(axis) + (((s32)b.v(axis) - a.v(axis)) * fraction >> 12);
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4b, 0x8f6c, cable_lift_create, () -> void) {
    charge(ctx, 40);
    const game_object o(ctx, current_object(ctx));
    const cable_lift_block b = block_of(ctx, o);
    // Starting on the target itself means the lift appears already parked at the end its entity
    // bit selects, with no travel on load.
    b.set_position(target_of(ctx, o));
    // Both handles must be -1 before cable_lift_place runs, because it takes any other end sound
    // in segment 0 as an arrival and plays the stop sound.
    b.set_middle_sound(-1);
    b.set_end_sound(-1);
    b.set_cable(call<object_send_message>(ctx, cable_id, cable_find, 0u));
    if (b.cable() != 0) {
        const segment_chain cable(ctx, b.cable());
        // The chain is suspended while no lift drives it; the release sets this bit again.
        cable.set_flags((u16)(cable.flags() & ~segment_chain_bits::suspended));
    }
    // Only the nine rotation elements are copied here. The place call that follows fills in the
    // translation, so the matrix is complete before the model is created with it.
    for (u32 i = 0; i < 9; ++i) b.carried().set_m(i, o.placement().m(i));
    call<cable_lift_place>(ctx, o, 0u);
    b.set_skeleton(call<model_instance_create>(ctx, call<archive_entry_address>(ctx, carried_model), 0u,
                                               b.carried().at));
    if (b.skeleton() == 0) {
        log_printf("cable lift %08x: its carried model could not be made\n", o.at);
        return;
    }
    b.set_view_item(call<view_item_create>(ctx, b.skeleton(), main_view(ctx), 0u));
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x9070, cable_lift_update, () -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const cable_lift_block b = block_of(ctx, o);
    const s32 target = target_of(ctx, o);
    u32 moved = 0;
    // The delay holds the lift whatever its target. A delay of 120 is used up over 120 updates and
    // the first step comes on the one after.
    if (b.delay() != 0) {
        b.set_delay(b.delay() - 1);
    } else if (b.position() < target) {
        // The target is either 0 or far_end, so a lift below its target is heading for far_end and
        // clamping there cannot overshoot. The branch below mirrors this with 0.
        b.set_position(std::min(b.position() + step, far_end));
        moved = 1;
    } else if (b.position() > target) {
        b.set_position(std::max(b.position() - step, 0));
        moved = 1;
    }
    // The call is also needed when nothing moved, since the unmoved case is what ends the travel
    // loops.
    call<cable_lift_place>(ctx, o, moved);
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x9124, cable_lift_release, () -> void) {
    charge(ctx, 16);
    const game_object o(ctx, current_object(ctx));
    const cable_lift_block b = block_of(ctx, o);
    // The view item was created from the skeleton, so it goes first. Each word is tested because
    // creation may have stopped after either step.
    if (b.view_item() != 0) call<view_item_destroy>(ctx, b.view_item_address(), main_view(ctx));
    if (b.skeleton() != 0) call<draw_node_free>(ctx, b.skeleton_address(), 1u);
    if (b.cable() != 0) {
        const segment_chain cable(ctx, b.cable());
        cable.set_flags((u16)(cable.flags() | segment_chain_bits::suspended));
    }
    held_sound_stop(ctx, b.middle_sound());
    held_sound_stop(ctx, b.end_sound());
}

// The request is kept in the entity record, so it takes effect even when object is 0: a lift
// created later reads the bit and starts at that end. Other messages change nothing, and the
// result is 0 in every case.
GUEST_OVERLAY_FUNCTION(tovak4b, 0x91c0, cable_lift_message, (entity_record entity, u32 object, u32 message) -> u32) {
    charge(ctx, 10);
    if (message != message_to_start && message != message_to_end) return 0;
    if (message == message_to_start) entity.set_flags(entity.flags() | start_bit);
    else entity.set_flags(entity.flags() & ~start_bit);
    if (object != 0) {
        const cable_lift_block b = block_of(ctx, game_object(ctx, object));
        // Either message arms the wait while the lift stands at the start, and repeating one there
        // restarts the count at 120.
        if (b.position() == 0) b.set_delay(start_delay);
    }
    return 0;
}

GUEST_OVERLAY_FUNCTION(tovak4b, 0x9228, cable_lift_place, (game_object o, u32 moved) -> void) {
    charge(ctx, 60);
    const cable_lift_block b = block_of(ctx, o);
    // Position 0x1800 gives segment 1 and fraction 0x800, the middle of the second segment.
    const u32 segment = (u32)b.position() >> 12 & 3;
    const s32 fraction = b.position() & 0xfff;
    // Segment 1 uses the middle loop and segments 0 and 2 share the end loop. The other loop is
    // stopped first, so a change of segment swaps them.
    if (moved != 0 && segment == 1) {
        held_sound_stop(ctx, b.end_sound());
        held_sound_start(ctx, b.middle_sound(), tovak4b_image.address(lift_middle_sound));
    } else if (moved != 0) {
        held_sound_stop(ctx, b.middle_sound());
        held_sound_start(ctx, b.end_sound(), tovak4b_image.address(lift_end_sound));
    } else {
        // The last moving update reaches position 0 with the end loop started, so the next unmoved
        // one finds its handle set and plays the stop sound. The test has to precede the two
        // stops. The far end is segment 2 and stays silent.
        if (segment == 0 && b.end_sound() != -1)
            call<sound_play>(ctx, tovak4b_image.address(lift_stop_sound), 0u, 0u, 0u, 0);
        held_sound_stop(ctx, b.middle_sound());
        held_sound_stop(ctx, b.end_sound());
    }
    s32 p1[3], p2[3];
    for (u32 i = 0; i < 3; ++i) {
        p1[i] = lift_track_point(ctx, lift_track, segment, fraction, i);
        p2[i] = lift_track_point(ctx, carried_track, segment, fraction, i);
    }
    guest_frame_of<place_frame> frame(ctx);
    const long_vector point = frame->point();
    for (u32 i = 0; i < 3; ++i) point.set_v(i, p1[i]);
    call<object_set_position>(ctx, o, point, 1u);
    for (u32 i = 0; i < 3; ++i) b.carried().set_t(i, p2[i]);
    call<floor_under_point_find>(ctx, o.at, 0u);
    u32 sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        // Unsigned arithmetic makes overflow wrap instead of being undefined, and a negative
        // difference still squares correctly: -5 gives 25.
        const u32 d = (u32)p1[i] - (u32)p2[i];
        sum += d * d;
    }
    // The cable's ends are points 0 and 3, three gaps apart, so each gap gets a third of the
    // distance: 900 becomes 300.
    const u32 length = call<fixed_sqrt>(ctx, (s32)sum) / 3;
    if (b.cable() == 0) return;
    const segment_chain cable(ctx, b.cable());
    cable.set_rest_length((s16)length);
    if (cable.points() == 0) return;
    const segment_point near_end(ctx, cable.points());
    const segment_point far_end_point(ctx, cable.points() + segment_point::record_size * cable_other_end);
    // Point 0 follows the carried model and point 3 the lift.
    for (u32 i = 0; i < 3; ++i) {
        near_end.set_v(i, (s16)p2[i]);
        far_end_point.set_v(i, (s16)p1[i]);
    }
}
