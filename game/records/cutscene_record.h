// The in-engine cutscene's records: its definition (game data), the running
// record with its sixteen channels, and the keys of its time-sorted stream.
#pragma once
#include "game/records/gte_matrix.h"
#include "game/records/guest_record.h"
#include "game/records/held_sound.h"

// Flags of a definition (+4) and of the running record (+84).
namespace cutscene_bits {
constexpr u32 objects_run = 0x1;          // objects are not suspended
constexpr u32 camera_from_game = 0x2;     // start from the game camera's eye and look-at
constexpr u32 music_command_6 = 0x8;
constexpr u32 music_paused = 0x10;
constexpr u32 player_to_safe = 0x20;      // put the player back at its character record's position
constexpr u32 no_letterbox = 0x40;
constexpr u32 no_player_action = 0x80;
constexpr u32 keep_weapon = 0x100;
constexpr u32 hud_visible = 0x200;
constexpr u32 deferred_begin = 0x400;
constexpr u32 fade_at_begin = 0x800;
constexpr u32 fade_at_finish = 0x1000;
constexpr u32 fade_at_end = 0x2000;
constexpr u32 hold_motion = 0x10000;      // motion channels take no new key
constexpr u32 wait_signal = 0x20000;
constexpr u32 wait_stream = 0x40000;
constexpr u32 finishing = 0x80000;
constexpr u32 place_camera = 0x100000;
constexpr u32 no_skip = 0x400000;
constexpr u32 skipped = 0x800000;
constexpr u32 played = 0x1000000;         // on the definition once freed
constexpr u32 captions = 0x2000000;
constexpr u32 no_skip_prompt = 0x4000000;
constexpr u32 transition = 0x8000000;
constexpr u32 transition_start = 0x10000000;
constexpr u32 transition_c = 0x20000000;
constexpr u32 ended = 0x40000000;
}  // namespace cutscene_bits

struct cutscene_definition : guest_record {
    static constexpr u32 record_size = 52;
    GUEST_FIELD(u32, camera_mode, 0);
    GUEST_FIELD(u32, flags, 4);
    GUEST_FIELD(u32, keys, 8);
    GUEST_ARRAY(s16, look_at, 16, 3);
    GUEST_ARRAY(s16, eye, 24, 3);
    GUEST_FIELD(u32, render_a, 32);     // channel 2 start values (low halves)
    GUEST_FIELD(u32, render_b, 36);
    GUEST_FIELD(u32, start_routine, 40);
    GUEST_FIELD(u32, frame_routine, 44);
    GUEST_FIELD(u32, end_routine, 48);
    using guest_record::guest_record;
};

// One sequence channel: x, y, z and an angle in 16.16, moving to a key's target.
// The four control points of a path segment, as three tables of four s16:
// x, y, z.
struct curve_controls : guest_record {
    static constexpr u32 record_size = 24;
    GUEST_ARRAY(s16, value, 0, 12);  // value(4 * axis + point)
    using guest_record::guest_record;
};

struct cutscene_channel : guest_record {
    static constexpr u32 record_size = 48;
    GUEST_ARRAY(s32, value, 0, 4);      // x, y, z, angle
    GUEST_ARRAY(s16, whole, 2, 7);      // integer parts at whole(0), whole(2), whole(4), whole(6)
    GUEST_ARRAY(s32, change, 16, 4);    // path key: +16 item, +20 progress
    GUEST_FIELD(u32, path_item, 16);
    GUEST_FIELD(s32, progress, 20);
    GUEST_FIELD(s16, progress_segment, 22);
    GUEST_FIELD(s32, curve, 32);
    GUEST_FIELD(s16, duration, 36);
    GUEST_FIELD(u16, frames_done, 38);
    GUEST_FIELD(u32, key_flags, 40);
    GUEST_FIELD(u32, key, 44);
    using guest_record::guest_record;
    s16 integer(u32 i) const { return whole(2 * i); }
};

constexpr u32 cutscene_channel_count = 16;
constexpr u32 cutscene_event_channel = 15;
constexpr u32 cutscene_end_channel = 16;
constexpr u32 cutscene_actor_slots = 12;

struct cutscene_record : guest_record {
    static constexpr u32 record_size = 948;
    GUEST_FIELD(u32, main_camera, 0);
    GUEST_FIELD(u32, camera, 4);
    GUEST_SUBRECORD(gte_matrix, frame, 8);
    GUEST_ARRAY(s16, frame_rotation, 8, 9);
    GUEST_ARRAY(s32, frame_translation, 28, 3);
    GUEST_FIELD(u32, focus, 80);
    GUEST_FIELD(u32, flags, 84);
    GUEST_FIELD(u32, definition, 88);
    GUEST_FIELD(s32, signal, 92);
    GUEST_FIELD(s32, time, 96);
    GUEST_ARRAY(u32, actors, 868, 12);
    GUEST_FIELD(u32, marked_actors, 916);
    GUEST_HELD_SOUND(sound, 920);
    GUEST_ARRAY(s32, listener, 924, 3);
    GUEST_FIELD(u32, first_voice, 940);
    GUEST_FIELD(u32, stream_was_playing, 944);
    using guest_record::guest_record;
    u32 area_address() const { return at + 40; }
    u32 camera_area_address() const { return at + 72; }
    cutscene_channel channel(u32 n) const { return cutscene_channel(*ctx, at + 100 + 48 * n); }
    bool has(u32 bits) const { return (flags() & bits) != 0; }
    void set_bits(u32 bits) const { set_flags(flags() | bits); }
    void clear_bits(u32 bits) const { set_flags(flags() & ~bits); }
};

// A key of the stream; its size is its own (+10).
struct cutscene_key : guest_record {
    static constexpr u32 record_size = 44;
    GUEST_FIELD(u32, channel, 0);
    GUEST_FIELD(u32, flags, 4);          // bit 0 path key
    GUEST_FIELD(s16, time, 8);
    GUEST_FIELD(s16, size, 10);
    GUEST_FIELD(u32, code, 12);          // motion: ease curve; event: event code
    GUEST_ARRAY(s16, target, 16, 4);     // x, y, z, angle; path key: target(0) is the path id
    GUEST_ARRAY(u32, argument, 16, 7);   // event arguments 1..7 at argument(0..6)
    using guest_record::guest_record;
};
constexpr u32 cutscene_key_path = 0x1;

// The behaviour data of a cutscene actor.
struct cutscene_actor_data : guest_record {
    static constexpr u32 record_size = 8;
    GUEST_FIELD(u32, animation, 0);      // 0xffff none
    GUEST_FIELD(u32, event_bits, 4);     // ORed into the motion event word
    using guest_record::guest_record;
};
