// `part_set` (object +140, component 0x2): a 20-byte header and then one
// 120-byte `anim_part` per animation channel. The first (part 0) plays the base
// animation of the whole body, further parts overlay bone subsets.
#pragma once
#include "game/records/guest_record.h"

constexpr u32 part_set_frozen = 0x1;  // header flags: no stepping, no requests applied

struct part_set : guest_record {
    static constexpr u32 record_size = 20;
    GUEST_FIELD(u16, flags, 0);
    GUEST_FIELD(u16, value_a, 4);      // 4096 at creation; written and waited on by commands
    GUEST_FIELD(u16, value_b, 6);
    GUEST_FIELD(u32, animations, 8);   // {id, anim_record} pairs ended by id -1 (or a table by variant)
    GUEST_FIELD(u32, part_count, 12);
    GUEST_FIELD(u32, first_part, 16);  // header + 20
    using guest_record::guest_record;
    bool frozen() const { return (flags() & part_set_frozen) != 0; }
};

constexpr u32 anim_part_size = 120;

// Part flags (+0). The low 16 bits come from the animation record.
namespace part_bits {
constexpr u32 once_hold = 0x1;        // play once, hold the last frame, bones back to part 0
constexpr u32 once_clear = 0x2;       // play once and clear request slot 0
constexpr u32 commands = 0x4;         // driven by the command stream
constexpr u32 reported = 0x200;       // reported to the player's private block
constexpr u32 stopped = 0x10000;
constexpr u32 passed_end = 0x20000;
constexpr u32 stream_ended = 0x40000;
constexpr u32 playing = 0x80000;
constexpr u32 pending = 0x100000;
constexpr u32 condition = 0x200000;
}  // namespace part_bits

struct anim_part : guest_record {
    static constexpr u32 record_size = anim_part_size;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(u32, track, 4);            // track_entry
    GUEST_FIELD(u8, kind, 8);
    GUEST_FIELD(u8, priority, 9);
    GUEST_FIELD(u16, anim_id, 10);         // 0xffff none
    GUEST_FIELD(u32, record, 12);          // anim_record
    GUEST_FIELD(s32, length, 16);          // frame count << 12
    GUEST_FIELD(s32, end, 20);             // last exact key frame << 12
    GUEST_FIELD(s32, position, 24);        // 20.12 frames
    GUEST_FIELD(s32, rate, 28);
    GUEST_FIELD(s32, base_rate, 32);
    GUEST_FIELD(u32, previous_track, 36);
    GUEST_FIELD(u16, request_id, 40);
    GUEST_FIELD(u16, previous_id, 42);     // 0xffff: the restart mark on part 0
    GUEST_FIELD(u32, pending_track, 44);
    GUEST_FIELD(u32, pending_takeover, 48);
    GUEST_FIELD(u32, pending_transition, 52);
    GUEST_FIELD(u32, pending_master, 56);
    GUEST_FIELD(u16, pending_id, 60);
    GUEST_FIELD(u16, motion_frames, 62);   // part 0 only
    GUEST_FIELD(u32, motion_bits, 64);
    GUEST_FIELD(u32, wait_function, 68);
    GUEST_FIELD(s32, hold_target, 72);     // 0 = no hold
    GUEST_FIELD(s32, hold_position, 76);
    GUEST_FIELD(u8, wait_kind, 80);        // 0 none, 1..6
    GUEST_FIELD(s8, wait_operand, 81);
    GUEST_FIELD(u16, block_start, 82);
    GUEST_FIELD(u16, wait_counter, 84);
    GUEST_FIELD(u16, command_index, 86);
    GUEST_FIELD(u32, command, 88);         // current anim_command
    GUEST_FIELD(u32, stream, 92);          // first anim_command
    GUEST_FIELD(u32, callback, 96);
    GUEST_FIELD(u32, callback_argument, 100);
    GUEST_ARRAY(u8, loop_counter, 104, 4);
    GUEST_ARRAY(u8, loop_start, 108, 4);
    GUEST_ARRAY(s8, variable, 112, 8);
    GUEST_FIELD(u8, play_state, 116);      // 16 finished
    GUEST_ARRAY(u32, word, 0, anim_part_size / 4);  // the whole part, as the set-up clears and copies it
    using guest_record::guest_record;
    bool has(u32 bits) const { return (flags() & bits) != 0; }
    bool plays() const { return has(part_bits::playing); }
    bool is_stopped() const { return has(part_bits::stopped); }
};
