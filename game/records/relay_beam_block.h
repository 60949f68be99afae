// `relay_beam_block`: the relay beam emitter's private block, its three
// segments, the on/off word, the segments' retrace flags and its sound.
#pragma once
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"
#include "game/records/relay_beam_segment.h"

struct relay_beam_block : guest_record {
    static constexpr u32 segment_count = 3;
    static constexpr u32 record_size = 408;
    GUEST_FIELD(u32, actor_word, 0);  // address of the actor record's word +152
    relay_beam_segment segment(u32 k) const {
        return relay_beam_segment(*ctx, at + 4 + relay_beam_segment::record_size * k);
    }
    GUEST_FIELD(u32, on, 388);                 // 1 switched on, 0 off
    GUEST_ARRAY(u32, retrace, 392, 3);         // 1: query the walls on the segment's next trace
    GUEST_HELD_SOUND(sound, 404);              // the emitter sound's handle, -1 none
    using guest_record::guest_record;
};
static_assert(4 + relay_beam_segment::record_size * relay_beam_block::segment_count == 388);
