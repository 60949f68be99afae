// Level 4c's item conveyor, once a frame: the texture scroll, the first
// frame's spacing from the items the level placed on the belt, the scan that
// deletes, moves, stops and carries, and the spawner.
#include <algorithm>

#include "game/kernel/heap.h"
#include "game/library/maths.h"
#include "game/declarations/main/animation/animation_decl.h"
#include "game/declarations/main/objects/objects_decl.h"
#include "game/overlays/area4/tovak4c/tovak4c_conveyor.h"
#include "game/declarations/overlays/texture_scroll/texture_scroll_decl.h"
#include "game/records/entity_record.h"
#include "game/records/long_vector.h"
#include "game/records/particle_group.h"
#include "game/records/zone.h"
#include "runtime/core/guest_arith.h"
#include "runtime/core/log.h"

using namespace item_conveyor;

namespace {

constexpr u32 first_frame = 0x400;    // flags A: not yet drawn
constexpr u32 item_stuck = 0x40000;   // flags C of an item that may not move
constexpr u32 group_off = 0x200000;
// Loaded into the pause when an item enters the stop zone; the update then returns early for 82
// running frames.
constexpr s32 pause_frames = 82;
constexpr u32 arrived_message = 4;
constexpr u32 child_limit = 0xffff;   // the layout counts in 16 bits

// Three words from offset 16 fill the frame to its end at 28.
struct position_frame : guest_record {
    static constexpr u32 record_size = 16 + 12;
    GUEST_ARRAY(s32, v, 16, 3);
    using guest_record::guest_record;
};

// The spawn zone's centre; a conveyor without one spawns at the origin.
s32 spawn_centre(guest_context& ctx, const item_conveyor_block& b, u32 i) {
    return b.zone(spawn_zone) != 0 ? zone(ctx, b.zone(spawn_zone)).centre(i) : 0;
}

// The belt's direction: the x and z of the belt zone's third rotation row.
s32 belt_row(guest_context& ctx, const item_conveyor_block& b, u32 i) {
    return b.zone(belt_zone) != 0 ? zone(ctx, b.zone(belt_zone)).rotation(6 + i) : 0;
}

// Moves an object one frame along the belt and leaves its height alone. Five times a row entry
// shifted by 10 equals twenty times it shifted by 12, so 4096 moves it 20 units and -4096 moves it
// -20. The layout derives its speed from the same factor of 20; change both together.
void belt_step(guest_context& ctx, const item_conveyor_block& b, const game_object& x) {
    guest_frame_of<position_frame> frame(ctx);
    const s32 u = belt_row(ctx, b, 0), w = belt_row(ctx, b, 2);
    frame->set_v(0, (s32)((u32)x.position_x() + (u32)((s32)(5u * (u32)u) >> 10)));
    frame->set_v(1, x.position_y());
    frame->set_v(2, (s32)((u32)x.position_z() + (u32)((s32)(5u * (u32)w) >> 10)));
    call<object_set_position>(ctx, x, long_vector(ctx, frame->v_address(0)), 0u);
}

// Unsigned, so that large differences wrap instead of overflowing a signed product.
u32 square_sum(s32 a, s32 b) { return (u32)a * (u32)a + (u32)b * (u32)b; }

// The link is read before its node is freed. Zero is accepted, and so is a chain cut short by a
// failed allocation.
void free_chain(guest_context& ctx, u32 node) {
    while (node != 0) {
        const u32 next = item_conveyor_node(ctx, node).next();
        call<heap_free>(ctx, node);
        node = next;
    }
}

// A division by zero reports the processor's break and goes on with its quotient.
s32 divide(guest_context& ctx, s32 a, s32 b) {
    // The layout gets here with a zero divisor when exactly one item was placed, since n - 1 is 0,
    // and when the belt has no zone and so no speed.
    if (b == 0) guest_break(ctx, item_conveyor_update::address());
    return guest_sdiv(a, b).quot;
}

// Lists and detaches the placed items and sets the spawn spacing from their
// distances to the spawn zone. All blocks are taken before anything changes,
// so a failed allocation leaves the conveyor as it was for the next frame.
void layout(guest_context& ctx, const game_object& o, const item_conveyor_block& b) {
    u32 n = 0;
    // The placed items hang in one chain from the conveyor, each linking to the next through its
    // own child link.
    for (u32 x = o.child_link(); x != 0 && n < child_limit; x = game_object(ctx, x).child_link()) ++n;
    // The chain gets one node more than there are items, three for two items, so stepping to the
    // next node after the last item still lands on a real one.
    const u32 head = call<heap_alloc_zeroed>(ctx, item_conveyor_node::record_size,
                                             tovak4c_image.address(tovak4c_data::conveyor_tags[0]));
    bool complete = head != 0;
    for (u32 node = head, i = 0; complete && i < n; ++i) {
        const u32 next = call<heap_alloc_zeroed>(ctx, item_conveyor_node::record_size,
                                                 tovak4c_image.address(tovak4c_data::conveyor_tags[1]));
        // A failed allocation writes 0 here, which keeps the chain properly ended for free_chain.
        item_conveyor_node(ctx, node).set_next(next);
        node = next;
        complete = next != 0;
    }
    const u32 distances =
        complete ? call<heap_alloc>(ctx, 4 * n, tovak4c_image.address(tovak4c_data::conveyor_tags[2])) : 0;
    // With no items a zero address for the distances is not a failure, as nothing is stored there.
    if (!complete || (distances == 0 && n != 0)) {
        log_printf("item conveyor %08x: no memory for its layout, tried again next frame\n", o.at);
        free_chain(ctx, head);
        return;
    }

    game_object x = o;
    u32 node = head;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 10);
        // The link must be read before it is cleared below, or the rest of the chain would be
        // lost.
        const u32 child = x.child_link();
        const item_conveyor_node list(ctx, node);
        list.set_object(child);
        node = list.next();
        x.set_child_link(0);
        x.set_parent(0);
        x = game_object(ctx, child);
    }
    // The loop clears the link of the object it leaves, so the last item remains to be detached.
    // With no items this is the conveyor itself.
    x.set_child_link(0);
    x.set_parent(0);

    // The last item of the chain is the model for all later spawns; with no items the conveyor's
    // own entity and height serve instead.
    const entity_record e(ctx, x.entity());
    b.set_item_yaw((u16)(e.angle(1) << 4));
    // Kept relative to the spawn zone's centre, to which spawn adds it back.
    b.set_item_height((s16)((u32)x.position_y() - (u32)spawn_centre(ctx, b, 1)));
    b.set_item_variant(e.variant());
    node = head;
    for (u32 i = 0; i < n; ++i) {
        charge(ctx, 12);
        const item_conveyor_node list(ctx, node);
        const game_object y(ctx, list.object());
        // Distances are taken in the x and z plane only; height plays no part.
        const s32 dx = (s32)((u32)y.position_x() - (u32)spawn_centre(ctx, b, 0));
        const s32 dz = (s32)((u32)y.position_z() - (u32)spawn_centre(ctx, b, 2));
        guest_write32(ctx, distances + 4 * i, call<fixed_sqrt>(ctx, (s32)square_sum(dx, dz)));
        node = list.next();
    }
    // The nearest distance goes to m and the span from nearest to farthest to s: 100, 500 and 900
    // give m = 100 and s = 800.
    s32 m = 0x7fffffff, s = 0;
    for (u32 i = 0; i < n; ++i) m = std::min(m, (s32)guest_read32(ctx, distances + 4 * i));
    for (u32 i = 0; i < n; ++i) {
        const s32 d = (s32)((u32)(s32)guest_read32(ctx, distances + 4 * i) - (u32)m);
        guest_write32(ctx, distances + 4 * i, (u32)d);
        s = std::max(s, d);
    }
    // The mean gap with 8 fractional bits: a span of 800 over three items gives 204800 / 2 =
    // 102400, which is 400 units.
    const s32 f = divide(ctx, (s32)((u32)s << 8), (s32)n - 1);
    const s32 v = (s32)call<fixed_sqrt>(ctx, (s32)square_sum(belt_row(ctx, b, 0), belt_row(ctx, b, 2)));
    // Units moved per frame, as in belt_step: a row of length 4096 gives 20.
    const s32 speed = (s32)((u32)v * 20u) >> 12;
    // Frames the belt needs to cover one gap: 102400 / 20 = 5120, shifted down to 20.
    b.set_spawn_interval(divide(ctx, f, speed) >> 8);
    // The nearest item has already covered m of its gap, so the first wait is shorter: (102400 -
    // 25600) / 20 = 3840, shifted down to 15 frames.
    b.set_spawn_countdown(divide(ctx, (s32)((u32)f - ((u32)m << 8)), speed) >> 8);
    free_chain(ctx, head);
    if (distances != 0) call<heap_free>(ctx, distances);
}

// Compares addresses only and reads nothing from the object asked about, so a stale address can be
// passed; 0 is never found.
bool listed(guest_context& ctx, u32 object) {
    const u32 sentinel = object_list(ctx).at;
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next())
        if (at == object) return true;
    return false;
}

// The item held in the stop zone learns that the pause is over; one that has
// left the object list since is skipped.
void tell_held(guest_context& ctx, const item_conveyor_block& b) {
    if (listed(ctx, b.held()))
        call<object_send_message>(ctx, entity_record(ctx, game_object(ctx, b.held()).entity()).id(), arrived_message,
                                  0u);
    else
        log_printf("item conveyor: held item %08x is gone, no message\n", b.held());
    // Cleared in both cases so that the message goes out once. The held address stays, which keeps
    // the same item from being stopped again.
    b.set_flags((u16)(b.flags() & ~item_conveyor_bits::holding));
}

void spawn(guest_context& ctx, const item_conveyor_block& b) {
    // The template must be filled before the spawn call that uses it. Positions are cut to 16
    // bits.
    call<spawn_template_set>(ctx, item_type, (u8)b.item_variant(), (s16)spawn_centre(ctx, b, 0),
                             (s16)((u32)spawn_centre(ctx, b, 1) + (u32)(s32)b.item_height()),
                             (s16)spawn_centre(ctx, b, 2), b.item_yaw());
    call<object_spawn_from_template>(ctx, 0u);
    if (b.spawn_group() != 0) {
        const particle_group g(ctx, b.spawn_group());
        g.set_life(1);
        g.set_flags(g.flags() & ~group_off);
    }
    // After a reload of 20, twenty running frames count down to 0 and the one after them spawns.
    b.set_spawn_countdown(b.spawn_interval());
}

}  // namespace

GUEST_OVERLAY_FUNCTION(tovak4c, 0x10404, item_conveyor_update, () -> void) {
    charge(ctx, 30);
    const game_object o(ctx, current_object(ctx));
    const item_conveyor_block b = block_of(o);
    if ((b.flags() & item_conveyor_bits::scrolls) != 0) {
        // The scroll is updated even when the belt stands, with 0 for not moving. It sees the
        // pause before this frame's decrement, so texture and items stand still for the same
        // frames.
        const bool moving = (b.flags() & item_conveyor_bits::running) != 0 && b.pause() == 0;
        call<texture_scroll_update_tovak4c>(ctx, b.scroll(), moving ? 1u : 0u);
    }
    // Done ahead of the running test, so a conveyor that starts out stopped is laid out too.
    if ((o.flags_a() & first_frame) != 0) layout(ctx, o, b);
    const u16 flags = b.flags();
    // The blocked bit describes one scan only; a stopped or paused conveyor therefore reads as not
    // blocked.
    b.set_flags((u16)(flags & ~item_conveyor_bits::blocked));
    if ((flags & item_conveyor_bits::running) == 0) return;
    // A pause halts the whole scan and the spawn countdown, so the spacing between items survives
    // it.
    if (b.pause() != 0) {
        b.set_pause(b.pause() - 1);
        return;
    }
    const bool stops = entity_record(ctx, o.entity()).variant() == 0;
    const u32 sentinel = object_list(ctx).at;
    for (u32 at = object_list(ctx).next(); at != sentinel && at != 0; at = game_object(ctx, at).next()) {
        charge(ctx, 16);
        // Tested at every list entry: a hold set earlier in this scan is told at the very next
        // entry, while one set at the last entry waits for the first scan after the pause.
        if ((b.flags() & item_conveyor_bits::holding) != 0) tell_held(ctx, b);
        const game_object x(ctx, at);
        if (is_item(b, x)) {
            // The item is only posted for deletion here, and still moves below if it is also on
            // the belt.
            if (inside(b, end_zone, x)) post_delete(o, x);
            if (inside(b, belt_zone, x)) {
                // A stuck item stays where it is and marks the conveyor blocked, but the others
                // keep moving.
                if ((x.flags_c() & item_stuck) != 0)
                    b.set_flags((u16)(b.flags() | item_conveyor_bits::blocked));
                else
                    belt_step(ctx, b, x);
            }
            // The held item may still stand in the zone when the belt resumes; without the address
            // test it would start a new pause each time. The rest of this scan still runs after
            // the pause is set.
            if (stops && b.held() != at && inside(b, stop_zone, x)) {
                b.set_pause(pause_frames);
                b.set_held(at);
                b.set_flags((u16)(b.flags() | item_conveyor_bits::holding));
            }
        } else if ((flags & item_conveyor_bits::carries) != 0 && movable(x) && inside(b, carry_zone, x)) {
            // Objects that are not this conveyor's items move at belt speed too, but they are not
            // deleted, stopped or reported as blocking.
            belt_step(ctx, b, x);
        }
    }
    const s32 countdown = b.spawn_countdown();
    // Stored before the spawn, which replaces it with the full interval. The test uses the value
    // from before the decrement.
    b.set_spawn_countdown((s32)((u32)countdown - 1u));
    if (countdown == 0) spawn(ctx, b);
}
