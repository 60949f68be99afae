// `game_flow`: the top-level state machine's record (one, at a fixed address).
#pragma once
#include "game/records/guest_record.h"
#include "game/records/stick_state.h"

// Flags (+0).
namespace game_flow_bits {
constexpr u32 vibration = 0x1;         // controller vibration enabled
constexpr u32 input_a = 0x2;           // used by the input code
constexpr u32 analog_locked = 0x2;     // the analog mode was requested and accepted
constexpr u32 common_loaded = 0x4;     // common archive entry 7 is loaded
constexpr u32 textures_loaded = 0x8;   // set once by system_init
constexpr u32 input_b = 0x10;
constexpr u32 four_way_stick = 0x10;   // the stick stands in for one direction button at a time
}  // namespace game_flow_bits

// States (+12).
namespace game_state {
constexpr s32 quit = 0, title = 1, level_load = 2, session = 3, unused = 4, game_over = 5,
              front_end = 6, load_saved = 7, demo_b = 8, demo_a = 9;
}

// Session exit codes (+16) that the game writes.
namespace exit_code {
constexpr s32 none = 0, leave = 1, completed = 2, restart = 4, dead = 5, load_saved = 6;
}

// Music carry-over (+98).
namespace music_carry {
constexpr u16 keep = 0x1;  // keep the stream running across the end of a session
constexpr u16 kept = 0x2;  // the stream was kept
}

// Controller mode flags (+34).
namespace pad_mode_bits {
constexpr u16 digital = 0x4, analog = 0x40, actuators = 0x100;
}

struct game_flow_record : guest_record {
    static constexpr u32 record_size = 104;
    GUEST_FIELD(u32, flags, 0);
    GUEST_FIELD(s32, previous_state, 8);
    GUEST_FIELD(s32, state, 12);
    GUEST_FIELD(s32, exit_code, 16);
    GUEST_FIELD(s32, world_mode, 24);  // 0 play, 1 world frozen, other: fixed part only
    GUEST_FIELD(s32, language, 28);
    GUEST_FIELD(u16, pad_index, 32);
    // Controller input of the frame, filled by the input code.
    GUEST_FIELD(u16, pad_mode, 34);         // pad_mode_bits::
    GUEST_FIELD(s32, control_yaw, 36);      // the yaw the stick and d-pad are measured from
    GUEST_FIELD(s32, idle_frames, 40);      // frames in a row without a button held
    GUEST_SUBRECORD(stick_state, left_stick, 44);
    GUEST_SUBRECORD(stick_state, right_stick, 68);
    GUEST_FIELD(u16, stick_magnitude, 48);
    GUEST_FIELD(u16, stick_angle, 50);      // 12-bit
    GUEST_FIELD(s16, music_request, 92);  // -1 none; bit 15 forces the change
    GUEST_FIELD(s16, music_queued, 94);
    GUEST_FIELD(s16, music_last, 96);
    GUEST_FIELD(u16, music_carry, 98);
    GUEST_FIELD(u32, word_100, 100);
    using guest_record::guest_record;
};
