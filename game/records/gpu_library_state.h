// The GPU library's state record, its routine table and the entries of its
// operation queue.
#pragma once
#include "game/records/display_env.h"
#include "game/records/draw_env.h"
#include "game/records/guest_record.h"

struct gpu_library_state : guest_record {
    static constexpr u32 record_size = 136;
    GUEST_FIELD(u32, routine_table, 0);         // address of the gpu_routine_table
    GUEST_FIELD(u32, debug_print, 4);           // printf-style trace routine
    GUEST_FIELD(u8, gpu_type, 8);               // 0, 1 or 2
    GUEST_FIELD(u8, queue_enabled, 9);          // 0: every operation runs at once
    GUEST_FIELD(u8, debug_level, 10);
    GUEST_FIELD(u8, display_reverse, 11);
    GUEST_FIELD(s16, vram_width, 12);
    GUEST_FIELD(s16, vram_height, 14);
    GUEST_FIELD(u32, drawing_pending, 16);
    GUEST_FIELD(u32, drawing_done_routine, 20);
    GUEST_SUBRECORD(draw_env, current_draw_env, 24);
    GUEST_SUBRECORD(display_env, current_display_env, 116);
    using guest_record::guest_record;
    // The part a full reset clears: everything from gpu_type on.
    static constexpr u32 reset_offset = 8, reset_bytes = 128;
};

// Low-level routines of the library, one guest code address a slot.
struct gpu_routine_table : guest_record {
    static constexpr u32 record_size = 64;
    GUEST_FIELD(u32, queue_call, 8);
    GUEST_FIELD(u32, hw_fill, 12);
    GUEST_FIELD(u32, hw_gp1_write, 16);
    GUEST_FIELD(u32, hw_draw_chain, 24);
    GUEST_FIELD(u32, hw_upload, 32);
    GUEST_FIELD(u32, hw_ot_clear, 44);
    GUEST_FIELD(u32, hw_reset, 52);
    GUEST_FIELD(u32, hw_sync, 60);
    using guest_record::guest_record;
};

// One queued operation: routine(param, extra), param pointing at the copy
// of the caller's block when a size was given.
struct gpu_queue_entry : guest_record {
    static constexpr u32 record_size = 96;
    GUEST_FIELD(u32, routine, 0);
    GUEST_FIELD(u32, param, 4);
    GUEST_FIELD(u32, extra, 8);
    GUEST_ARRAY(u32, param_copy, 12, 21);
    using guest_record::guest_record;
};
