// `segment_chain`: one flexible strip of the segmented body (32 heap bytes),
// with its point, velocity and optional weight arrays. Chains of an object
// are linked through +0.
#pragma once
#include "game/records/guest_record.h"

namespace segment_chain_bits {
constexpr u16 extra_point = 0x1;   // one more point, fixed at the second end, after point n
constexpr u16 weighted = 0x2;      // the chain has a weight array
constexpr u16 gusts = 0x4;         // gusts at a random point
constexpr u16 strong_gusts = 0x8;  // eight times stronger, twice as often
constexpr u16 cut = 0x10;          // the link at the cut index is broken
constexpr u16 first_held = 0x20;   // point 0 stays in place
constexpr u16 last_held = 0x40;    // point n stays in place
constexpr u16 collides = 0x100;    // moves are tested against the level geometry
constexpr u16 collides_b = 0x200;  // no effect without `collides`
constexpr u16 settles = 0x400;     // a slow bounce puts a point at rest
constexpr u16 far = 0x800;         // not moved or drawn (kept by the body's update)
constexpr u16 suspended = 0x1000;  // not moved or drawn (set by other code)
constexpr u16 drifts = 0x2000;     // the level's drift offset pushes the chain
constexpr u16 idle = far | suspended;
}  // namespace segment_chain_bits

// One point: s16 x, y, z and its flags.
struct segment_point : guest_record {
    static constexpr u32 record_size = 8;
    static constexpr u16 at_rest = 0x1;  // no longer moves
    GUEST_ARRAY(s16, v, 0, 3);
    GUEST_FIELD(u16, flags, 6);
    using guest_record::guest_record;
};

// One point's velocity, in eighths of a position unit per frame.
struct segment_velocity : guest_record {
    static constexpr u32 record_size = 16;
    GUEST_ARRAY(s32, v, 0, 3);
    using guest_record::guest_record;
};

struct segment_chain : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u32, next, 0);        // next chain of the object, 0 last
    GUEST_FIELD(u32, points, 4);      // segment_point array
    GUEST_FIELD(u32, velocities, 8);  // segment_velocity array
    GUEST_FIELD(s16, segments, 12);   // n
    GUEST_FIELD(u16, flags, 14);      // segment_chain_bits::
    GUEST_FIELD(s16, cut_index, 16);  // with `cut`: the link from this point to the next is broken
    GUEST_FIELD(s16, rest_length, 18);
    GUEST_FIELD(u16, gust_timer, 20); // steps until the next gust is chosen
    GUEST_FIELD(u32, weights, 24);    // s16 per point with `weighted`, else 0
    GUEST_FIELD(u32, entry, 28);      // segment_chain_entry
    using guest_record::guest_record;
    segment_point point(u32 i) const { return segment_point(*ctx, points() + segment_point::record_size * i); }
    segment_velocity velocity(u32 i) const {
        return segment_velocity(*ctx, velocities() + segment_velocity::record_size * i);
    }
};
