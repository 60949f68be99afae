// `track_record` (object +172, component 0x200): an object track, a 32-byte
// header and then 8 bytes per point (`track_point`).
#pragma once
#include "game/records/guest_record.h"

constexpr u32 track_entry_size = 8;
constexpr u32 track_record_active = 0x100;  // set at creation: finished

// Track flags (+12).
namespace track_bits {
constexpr u32 reset_marks = 0x10250;   // ORed in by the reset
constexpr u32 link_curves = 0x20;      // segments are the Bezier curves of type-2 entries
constexpr u32 from_start = 0x40;       // the next segment starts at the start position
constexpr u32 levelling = 0x80;        // ended: pitch and roll ease back to 0
constexpr u32 finished = 0x100;
constexpr u32 straight = 0x400;
constexpr u32 spline = 0x800;
constexpr u32 loop = 0x1000;
constexpr u32 snap = 0x2000;           // the first frame puts the target on the current point
constexpr u32 nearest_start = 0x4000;  // start at the point nearest the object
constexpr u32 not_started = 0x10000;
constexpr u32 segment_begun = 0x20000;
}  // namespace track_bits

// One point of a track, or of a source list given to object_track_append (a
// negative value marks its last entry).
struct track_point : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_ARRAY(s16, pos, 0, 3);
    GUEST_FIELD(s16, value, 6);
    using guest_record::guest_record;
};

struct track_record : guest_record {
    static constexpr u32 record_size = 32;
    GUEST_FIELD(u16, count, 0);      // points (link curves: entries of the index list)
    GUEST_FIELD(u16, segment, 2);    // the point (or list index) being approached
    GUEST_FIELD(s32, progress, 4);   // within the segment: 0..255 link curves, 0..4095 spline
    GUEST_FIELD(s32, step, 8);       // added to the progress each frame; spline: 0 = compute
    GUEST_FIELD(u32, flags, 12);     // track_bits::
    GUEST_FIELD(s16, current, 16);   // -1 at creation; the value of the point whose segment began last
    GUEST_ARRAY(s16, start, 20, 3);  // the object's position at the reset
    GUEST_FIELD(u32, entries, 28);   // the points after the header (link curves: u16 entry indices)
    using guest_record::guest_record;
    track_point point(u32 i) const { return track_point(*ctx, entries() + track_entry_size * i); }
};
